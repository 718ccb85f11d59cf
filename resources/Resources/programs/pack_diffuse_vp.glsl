#version 330 core

// A pack material's plain look: its diffuse map.
uniform mat4 worldViewProj;

in vec4 vertex;
in vec2 uv0;

out vec2 oUv;

void main()
{
    gl_Position = worldViewProj * vertex;
    oUv = uv0;
}
