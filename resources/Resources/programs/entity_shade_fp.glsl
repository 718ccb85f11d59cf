#version 330 core

uniform vec4 surfaceColour;
uniform vec3 lightDirection;

in vec3 oNormal;

out vec4 fragColour;

void main()
{
    float light = max(dot(normalize(oNormal), normalize(lightDirection)), 0.0);
    fragColour = vec4(surfaceColour.rgb * (0.35 + 0.65 * light), surfaceColour.a);
}
