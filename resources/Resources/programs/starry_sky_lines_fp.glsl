#version 330 core

in vec4 oColour;

out vec4 fragColour;

void main()
{
    fragColour = oColour;
}
