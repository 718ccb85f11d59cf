#version 330 core
// A ship's foam and wake: the texture scrolls along v with the ship's speed. With UV1 the
// foam takes the mesh's second texture-coordinate set.

#ifndef UV1
#define UV1 0
#endif

uniform mat4 worldViewProj;
uniform mat4 world;
uniform float texture_scroll_v;

in vec4 vertex;
in vec2 uv0;
#if UV1
in vec2 uv1;
#endif

out vec3 oWorldPos;
out vec2 oUv;

void main()
{
    gl_Position = worldViewProj * vertex;
    oWorldPos = (world * vertex).xyz;
#if UV1
    vec2 uv = uv1;
#else
    vec2 uv = uv0;
#endif
    oUv = vec2(uv.x, uv.y + texture_scroll_v);
}
