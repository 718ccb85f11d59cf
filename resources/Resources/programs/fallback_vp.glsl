#version 330 core

// The position, and the normal in view space (zero for a mesh without normals).
uniform mat4 worldViewProj;
uniform mat4 worldView;

in vec4 vertex;
in vec3 normal;

out vec3 oViewNormal;

void main()
{
    gl_Position = worldViewProj * vertex;
    oViewNormal = mat3(worldView) * normal;
}
