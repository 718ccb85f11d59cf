#version 330 core

uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec4 cameraPosition;
uniform mat4 texMatrix;
// x: min, y: max, z: scale, w: power
uniform vec4 alpha_params;
// The sun (light 0, its direction in w = 0).
uniform vec4 lightPosition;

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
    // Lit by the sun on its day side with a floor so the underside stays readable; on the
    // night side only a faint glow of the cabin and the lights show it.
    vec3 n = normalize(mat3(world) * normal);
    vec3 toLight = normalize(lightPosition.xyz - position * lightPosition.w);
    float day = smoothstep(-0.12, 0.18, dot(up, toLight));
    float sun = 0.45 + 0.55 * max(dot(n, toLight), 0.0);
    oShade = mix(0.06 + 0.04 * max(dot(n, up), 0.0), sun, day);
}
