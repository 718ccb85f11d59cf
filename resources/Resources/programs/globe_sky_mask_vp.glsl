#version 330 core
// The globe's mask for the sky: a sphere just inside the globe.

uniform mat4 worldViewProj;

in vec4 vertex;

void main()
{
    gl_Position = worldViewProj * vertex;
}
