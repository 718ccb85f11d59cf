#version 330 core
// White water in the sunlight, a faint grey glimmer by night.

uniform vec4 lightPosition;
uniform vec3 v3LightCol;
uniform vec4 v4AmbientColor;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
uniform float opacity;

uniform sampler2D diffuseMap;

in vec3 oWorldPos;
in vec2 oUv;

out vec4 fragColour;

void main()
{
    vec4 foam = texture(diffuseMap, oUv);
    vec3 up = normalize(oWorldPos);
    vec3 toLight = normalize(lightPosition.xyz - oWorldPos * lightPosition.w);
    float sunHeight = dot(up, toLight) + fTerminatorOffset;
    float dayLight = smoothstep(-0.12, 0.18, sunHeight * max(fTerminatorClarity, 0.01));
    vec3 light = v3LightCol * 0.75 * dayLight + v4AmbientColor.rgb * max(v4AmbientColor.a, 0.08) * (1.0 - dayLight);
    fragColour = vec4(foam.rgb * light, foam.a * 0.8 * clamp(opacity, 0.0, 1.0));
}
