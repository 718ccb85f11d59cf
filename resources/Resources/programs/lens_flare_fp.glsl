#version 330 core

uniform sampler2D diffuseMap;
uniform float alpha;

in vec2 oUv;

out vec4 fragColour;

void main()
{
    vec4 colour = texture(diffuseMap, oUv);
    fragColour = vec4(colour.rgb, colour.a * alpha);
}
