#version 330 core

// The constellation stars: sprites like the star field's, of a fixed size per star (the
// position's w, from its magnitude) times starSize / 20 pixels, on the far plane.
uniform mat4 worldViewProj;
uniform vec4 viewportSize;  // width, height, 1 / width, 1 / height
uniform float starSize;

in vec4 vertex;
in vec4 colour;
in vec2 uv0;  // corner of the quad

out vec2 oUv;
out vec4 oColour;

void main()
{
    vec4 p = worldViewProj * vec4(vertex.xyz, 1.0);
    float size = vertex.w * starSize / 20.0;
    p.xy += (uv0 * 2.0 - 1.0) * size * viewportSize.zw * p.w;
    p.z = p.w;
    gl_Position = p;
    oUv = uv0;
    oColour = colour;
}
