#version 330 core

uniform mat4 worldViewProj;
uniform vec4 cameraPosition;
// x: min, y: max, z: scale, w: power
uniform vec4 alpha_params;
// The sun (light 0, its direction in w = 0).
uniform vec4 lightPosition;

in vec4 vertex;
in vec4 colour;
in vec2 uv0;

out vec2 oUv;
out vec4 oColour;

void main()
{
    gl_Position = worldViewProj * vertex;
    oUv = uv0;
    // The vertex alpha holds the fade along the trail and the visibility at its last
    // update; the limb cut-off is applied again for the current camera.
    float a = clamp((dot(normalize(vertex.xyz), normalize(cameraPosition.xyz)) - alpha_params.x) * alpha_params.z,
                    0.0, 1.0);
    // Contrails shine in the sunlight and all but vanish in the night.
    vec3 toLight = normalize(lightPosition.xyz - vertex.xyz * lightPosition.w);
    float day = smoothstep(-0.15, 0.15, dot(normalize(vertex.xyz), toLight));
    oColour = vec4(colour.rgb * mix(0.25, 1.0, day), colour.a * step(0.0001, alpha_params.y * a) * mix(0.12, 1.0, day));
}
