#version 330 core

uniform mat4 worldViewProj;
uniform mat4 world;

in vec4 vertex;
in vec3 normal;

out vec3 oNormal;

void main()
{
    gl_Position = worldViewProj * vertex;
    oNormal = mat3(world) * normal;
}
