#version 330 core

// The Moon lit by the sun, with a faint earthshine ("ambient") on the night side and a tuned
// contrast of the lit side ("power").
uniform sampler2D diffuseMap;
uniform vec3 ambient;
uniform float power;

in vec2 oUv;
in vec3 oNormal;
in vec3 oSun;
in float oLimb;

out vec4 fragColour;

void main()
{
    vec3 albedo = texture(diffuseMap, oUv).rgb;
    float light = dot(normalize(oNormal), oSun);
    // A narrow terminator: the Moon has no atmosphere.
    float lit = smoothstep(-0.02, 0.12, light) * pow(max(light, 0.0), max(power, 0.01) * 0.5);
    float limb = 0.82 + 0.18 * sqrt(oLimb);
    vec3 colour = albedo * (ambient + vec3(1.0, 0.98, 0.94) * 1.25 * lit) * limb;
    fragColour = vec4(colour, 1.0);
}
