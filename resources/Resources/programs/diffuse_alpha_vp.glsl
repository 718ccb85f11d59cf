#version 330 core

uniform mat4 worldViewProj;

in vec4 vertex;
in vec2 uv0;
#ifdef USE_SECOND_TC
in vec2 uv1;
out vec2 oUv1;
#endif

out vec2 oUv0;

void main()
{
    gl_Position = worldViewProj * vertex;
    oUv0 = uv0;
#ifdef USE_SECOND_TC
    oUv1 = uv1;
#endif
}
