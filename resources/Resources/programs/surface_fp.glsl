#version 330 core

#ifndef MatDiffMixType
#define MatDiffMixType 0
#endif

uniform vec4 fogColour;
uniform vec4 surfaceColour;
uniform int surfaceMode;
uniform sampler2D diffuseMap;

in vec2 oUv;
in float oFog;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(diffuseMap, oUv);
    vec4 colour = surfaceColour;
#if MatDiffMixType == 1
    colour.rgb *= texel.rgb;
#elif MatDiffMixType == 2
    colour.rgb = mix(2.0 * colour.rgb * texel.rgb, 1.0 - 2.0 * (1.0 - colour.rgb) * (1.0 - texel.rgb),
                     step(0.5, colour.rgb));
#elif MatDiffMixType == 3
    colour.rgb += texel.rgb;
#elif MatDiffMixType == 4
    colour.rgb = texel.rgb * dot(colour.rgb, vec3(0.299, 0.587, 0.114));
#elif MatDiffMixType == 5
    colour.rgb = 1.0 - (1.0 - colour.rgb) * (1.0 - texel.rgb);
#else
    colour *= texel;
#endif
    if (surfaceMode == 1) colour.rgb = vec3(1.0) - colour.rgb;
    fragColour = vec4(mix(fogColour.rgb, colour.rgb, oFog), colour.a);
}
