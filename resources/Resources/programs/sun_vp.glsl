#version 330 core

// A sky object: drawn on the far plane, so that it is never clipped and the globe covers it.
uniform mat4 worldViewProj;

in vec4 vertex;
in vec2 uv0;

out vec2 oUv;

void main()
{
    gl_Position = worldViewProj * vertex;
    gl_Position.z = gl_Position.w;
    oUv = uv0;
}
