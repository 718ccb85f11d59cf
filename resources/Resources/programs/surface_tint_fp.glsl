#version 330 core

uniform vec3 tint;
uniform vec4 surfaceColour;
uniform int surfaceMode;

in vec2 oUv;
in float oFog;

out vec4 fragColour;

void main()
{
    vec3 colour = surfaceColour.rgb * tint;
    if (surfaceMode == 1) colour = vec3(1.0) - colour;
    fragColour = vec4(colour * oFog, surfaceColour.a);
}
