#version 330 core

uniform sampler2D diffuseMap;

in vec2 oUv;

out vec4 fragColour;

void main()
{
    fragColour = texture(diffuseMap, oUv);
}
