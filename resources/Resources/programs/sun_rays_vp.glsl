#version 330 core

// A ray on the far plane; its texture is the column fTexOffsetX of a strip of four.
uniform mat4 worldViewProj;
uniform float fTexOffsetX;

in vec4 vertex;
in vec2 uv0;

out vec2 oUv;

void main()
{
    gl_Position = worldViewProj * vertex;
    gl_Position.z = gl_Position.w;
    oUv = vec2(fTexOffsetX + uv0.x * 0.25, uv0.y);
}
