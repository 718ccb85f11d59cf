#version 330 core

#define FOG_NONE 0
#define FOG_EXP 1
#define FOG_EXP2 2
#define FOG_LINEAR 3
#ifndef FOG_MODE
#define FOG_MODE FOG_NONE
#endif

uniform mat4 worldViewProj;
uniform mat4 worldView;
// x: density, y: start, z: end, w: 1 / (end - start)
uniform vec4 fogParams;

in vec4 vertex;
in vec2 uv0;

out vec2 oUv;
out float oFog;

void main()
{
    gl_Position = worldViewProj * vertex;
    oUv = uv0;
    float depth = length((worldView * vertex).xyz);
#if FOG_MODE == FOG_EXP
    oFog = exp(-fogParams.x * depth);
#elif FOG_MODE == FOG_EXP2
    oFog = exp(-(fogParams.x * depth) * (fogParams.x * depth));
#elif FOG_MODE == FOG_LINEAR
    oFog = (fogParams.z - depth) * fogParams.w;
#else
    // No fog; the parameters stay declared so that the fog mode can be switched.
    oFog = fogParams.x < 0.0 ? 0.0 : 1.0;
#endif
    oFog = clamp(oFog, 0.0, 1.0);
}
