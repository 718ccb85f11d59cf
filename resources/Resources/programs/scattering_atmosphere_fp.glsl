#version 330 core
// The scattering atmosphere: the phase functions of the light scattered along the line of
// sight, with an exposure curve that keeps the rim from burning out.

uniform vec4 lightPosition;  // world space; w = 0: the direction towards the sun
uniform float exposure;

in vec3 oRayleigh;
in vec3 oMie;
in vec3 oDirection;
in float oAlpha;
flat in vec3 oPhase;

out vec4 fragColour;

void main()
{
    // Lines of sight that miss the air add nothing: most of the ring's screen.
    if (oAlpha <= 0.0) discard;
    vec3 light = normalize(lightPosition.xyz);
    float cosine = dot(light, normalize(oDirection));
    float rayleighPhase = 0.75 * (1.0 + cosine * cosine);
    float miePhase = oPhase.x * (1.0 + cosine * cosine) / pow(max(oPhase.z - oPhase.y * cosine, 1e-4), 1.5);
    vec3 colour = oRayleigh * rayleighPhase + oMie * miePhase;
    colour = vec3(1.0) - exp(-exposure * colour);
    fragColour = vec4(colour * oAlpha, oAlpha);
}
