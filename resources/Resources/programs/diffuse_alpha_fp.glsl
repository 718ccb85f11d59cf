#version 330 core

uniform sampler2D diffuseMap;
uniform float alphaFactor;
#ifdef USE_SECOND_TC
uniform sampler2D secondMap;
in vec2 oUv1;
#endif

in vec2 oUv0;

out vec4 fragColour;

void main()
{
    vec4 colour = texture(diffuseMap, oUv0);
#ifdef USE_SECOND_TC
    colour.rgb *= texture(secondMap, oUv1).rgb;
#endif
    fragColour = vec4(colour.rgb, colour.a * alphaFactor);
}
