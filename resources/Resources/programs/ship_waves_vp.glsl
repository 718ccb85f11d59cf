#version 330 core

uniform mat4 worldViewProj;
uniform float texture_scroll_v;

in vec4 vertex;
in vec2 uv0;

out vec2 oUv;

void main()
{
    gl_Position = worldViewProj * vertex;
    oUv = vec2(uv0.x, uv0.y + texture_scroll_v);
}
