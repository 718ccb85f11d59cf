#version 330 core

#ifndef MatDiffMixType
#define MatDiffMixType 0
#endif

uniform sampler2D diffuseMap;
uniform vec4 tint;

in vec2 oUv;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(diffuseMap, oUv);
#if MatDiffMixType == 3
    fragColour = vec4(tint.rgb + texel.rgb, texel.a);
#else
    fragColour = tint * texel;
#endif
}
