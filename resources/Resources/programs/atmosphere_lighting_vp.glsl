#version 330 core
// The simple atmosphere: a shell just above the globe, stretched by the height factor.

uniform mat4 viewProj;
uniform mat4 world;
uniform vec3 v3AngleContortion;  // (sin a, cos a, 1 - cos a) of the globe's apparent half angle
uniform vec4 heightParameters;   // (R, height factor, 0, 0)

in vec4 vertex;
in vec3 normal;

out vec3 oWorldPos;
out vec3 oNormal;
out float oContortion;

void main()
{
    vec3 worldPos = (world * vertex).xyz;
    float radius = length(worldPos);
    float r = heightParameters.x;
    if (radius > 0.0 && r > 0.0) worldPos *= (r + (radius - r) * heightParameters.y) / radius;
    oWorldPos = worldPos;
    oNormal = normalize(mat3(world) * normal);
    oContortion = v3AngleContortion.z;
    gl_Position = viewProj * vec4(worldPos, 1.0);
}
