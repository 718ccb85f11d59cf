#version 330 core

// A planet lit by the sun from its local -Y side, with a soft terminator.
uniform sampler2D diffuseMap;

in vec2 oUv;
in vec3 oNormal;

out vec4 fragColour;

void main()
{
    vec4 colour = texture(diffuseMap, oUv);
    float light = dot(normalize(oNormal), vec3(0.0, -1.0, 0.0));
    float lit = smoothstep(-0.08, 0.35, light) * (0.35 + 0.65 * max(light, 0.0));
    fragColour = vec4(colour.rgb * (0.015 + lit), colour.a);
}
