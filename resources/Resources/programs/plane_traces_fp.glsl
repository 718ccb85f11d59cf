#version 330 core

uniform sampler2D diffuseMap;
uniform float baseAlpha;

in vec2 oUv;
in vec4 oColour;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(diffuseMap, oUv);
    fragColour = vec4(texel.rgb * oColour.rgb, texel.a * oColour.a * baseAlpha);
}
