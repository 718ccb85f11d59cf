#version 330 core

// Black with the darkening as alpha: (0, 0, 0, 1 - brightness).
uniform vec4 vertexColor;

in vec2 oUv;

out vec4 fragColour;

void main()
{
    fragColour = vertexColor;
}
