#version 330 core

// The Milky Way map on the space sphere: kept dark behind the stars, with its bright lanes
// lifted a little.
uniform sampler2D diffuseMap;
uniform float brightness;
uniform float contrast;

in vec2 oUv;

out vec4 fragColour;

void main()
{
    vec3 sky = texture(diffuseMap, oUv).rgb;
    sky = pow(max(sky, vec3(0.0)), vec3(1.0 + 0.6 * contrast)) * 1.6 * brightness;
    fragColour = vec4(sky, 1.0);
}
