#version 330 core

// A star sprite: the vertex colour over the sprite's soft point (its alpha). Drawn
// additively (ADDITIVE) the colour is weighted by the alpha, else blended by it.
uniform sampler2D spriteMap;

in vec2 oUv;
in vec4 oColour;

out vec4 fragColour;

void main()
{
    vec4 texel = texture(spriteMap, oUv);
    float a = oColour.a * texel.a;
#ifdef ADDITIVE
    fragColour = vec4(oColour.rgb * texel.rgb * a, 1.0);
#else
    fragColour = vec4(oColour.rgb * texel.rgb, a);
#endif
}
