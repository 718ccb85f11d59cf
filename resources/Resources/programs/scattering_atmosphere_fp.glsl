#version 330 core
// The scattering atmosphere: the phase functions of the light scattered along the line of
// sight, with an exposure curve that keeps the rim from burning out and the twilight's
// orange from bleaching.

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
    // Each channel on its own towards white, as bright daylight on the rim turns white; the
    // warm light of the twilight keeps its hue, its brightest channel setting the exposure.
    vec3 rolled = vec3(1.0) - exp(-exposure * colour);
    float top = max(max(colour.r, colour.g), max(colour.b, 1e-6));
    vec3 kept = colour * ((1.0 - exp(-exposure * top)) / top);
    float warm = smoothstep(0.0, 0.5, (colour.r - colour.b) / max(colour.r, 1e-6));
    colour = mix(rolled, kept, warm);
    fragColour = vec4(colour * oAlpha, oAlpha);
}
