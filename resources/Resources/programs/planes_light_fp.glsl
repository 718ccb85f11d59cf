#version 330 core

uniform sampler2D diffuseMap;
uniform float baseAlpha;

in vec2 oUv;
in float oVisibility;
in float oShade;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(diffuseMap, oUv);
    fragColour = vec4(texel.rgb * oShade, texel.a * oVisibility * baseAlpha);
}
