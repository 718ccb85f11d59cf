#version 330 core

uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec4 cameraPosition;
uniform mat4 texMatrix;
// x: min, y: max, z: scale, w: power
uniform vec4 alpha_params;

in vec4 vertex;
in vec3 normal;
in vec2 uv0;

out vec2 oUv;
out float oVisibility;
out float oShade;

void main()
{
    gl_Position = worldViewProj * vertex;
    // The livery is chosen by the texture unit's scroll.
    oUv = (texMatrix * vec4(uv0, 0.0, 1.0)).xy;
    vec3 position = (world * vertex).xyz;
    vec3 up = normalize(position);
    float a = clamp((dot(up, normalize(cameraPosition.xyz)) - alpha_params.x) * alpha_params.z, 0.0, 1.0);
    oVisibility = alpha_params.y * pow(a, alpha_params.w);
    // Lit from above the globe's surface, with a floor so the underside stays readable.
    vec3 n = normalize(mat3(world) * normal);
    oShade = 0.55 + 0.45 * max(dot(n, up), 0.0);
}
