#version 330 core

// The Milky Way map on the space sphere: a faint glow behind the stars, dark between its
// lanes (the map's light squared), its colours muted: the stars in front of it stay what the
// eye is drawn to.
uniform sampler2D diffuseMap;
uniform float brightness;

in vec2 oUv;

out vec4 fragColour;

void main()
{
    vec3 sky = texture(diffuseMap, oUv).rgb;
    sky = sky * sky * (0.9 * brightness);
    sky = mix(vec3(dot(sky, vec3(0.299, 0.587, 0.114))), sky, 0.6);
    fragColour = vec4(sky, 1.0);
}
