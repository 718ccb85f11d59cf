#version 330 core
// The globe's mask for the sky writes no colour: the pass turns colour writes off.

out vec4 fragColour;

void main()
{
    fragColour = vec4(0.0);
}
