#version 330 core

uniform mat4 worldViewProj;
uniform vec4 cameraPosition;
// x: min, y: max, z: scale, w: power
uniform vec4 alpha_params;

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
    oColour = vec4(colour.rgb, colour.a * step(0.0001, alpha_params.y * a));
}
