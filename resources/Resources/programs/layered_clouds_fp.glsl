#version 330 core
// A shell of the cloud cover. The cloud map's density is split across the layers: layer
// channel c shows the clouds denser than its own threshold, so the stack is thin at the
// edges of the clouds and thick at their cores. The relief of the density map shades the
// clouds on the day side; the sunlight fades across the terminator as it does on the
// ground, and the night side takes the night ambient colour.
//
// Most of a shell is clear sky: the density comes first, and a clear fragment leaves
// before any of the rest is worked out.

#include "sphere_map.glsl"

uniform vec4 lightPosition;
uniform vec3 v3LightCol;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
uniform int channel;
uniform float bumpFactor;       // 1 / bump strength
uniform vec4 diffuseColor;      // the layer's colour and opacity
uniform vec4 dayAmbientColor;
uniform vec4 nightAmbientColor;
uniform vec4 fogParameters;     // (start, end, start 2, end 2) of the layer's fog
uniform sampler2D diffuseMap;
uniform vec3 cameraPosition;    // world space
uniform vec4 heightParameters;  // (globe radius, height factor, 0, 0), from the scattering effect

in vec3 oWorldPos;
in vec2 oUv;
in vec3 oInscatter;
in vec3 oAttenuation;
in vec3 oFogColour;
in float oDistance;
in float oClearance;

out vec4 fragColour;

vec2 gradientX;
vec2 gradientY;

float Density(vec2 uv)
{
    return textureGrad(diffuseMap, uv, gradientX, gradientY).r;
}

// Whether the globe stands between the camera and this point of the shell. The open sea
// writes no depth, so without this the far side of the cover would show through it
// wherever no land lies in front. The vertex program's clip distance has cut off what
// lies well behind the globe; the test is needed only near its edge.
bool BehindTheGlobe()
{
    float globeRadius = heightParameters.x;
    if (globeRadius <= 0.0 || oClearance > 0.02 * globeRadius) return false;
    vec3 ray = oWorldPos - cameraPosition;
    float len = length(ray);
    if (len < 1e-3) return false;
    vec3 dir = ray / len;
    float b = dot(cameraPosition, dir);
    float c = dot(cameraPosition, cameraPosition) - globeRadius * globeRadius;
    if (c <= 0.0 || b >= 0.0) return false;  // inside the globe, or looking away from it
    float det = b * b - c;
    if (det <= 0.0) return false;
    return -b - sqrt(det) < len;
}

void main()
{
    vec3 up = normalize(oWorldPos);
    // Before any fragment leaves: the gradients need their neighbours.
    SphereMapGradients(oUv, up, gradientX, gradientY);
    float density = Density(oUv);
    float threshold = 0.12 + 0.13 * float(channel);
    float cover = smoothstep(threshold, threshold + 0.35, density);
    if (cover <= 0.001) discard;
    if (BehindTheGlobe()) discard;

    vec3 toLight = normalize(lightPosition.xyz - oWorldPos * lightPosition.w);
    float sunHeight = dot(up, toLight) + fTerminatorOffset;
    // Day and night meet where they meet on the ground below.
    float dayLight = smoothstep(-0.12, 0.18, sunHeight * max(fTerminatorClarity, 0.01));
    // The low sun lights the cloud tops more and more weakly towards the terminator.
    float sunlight = clamp((sunHeight + 0.1) / 0.7, 0.0, 1.0);

    // The relief shows only in sunlight: the night side reads no more of the map. Forward
    // differences over one texel (two reads beside the one above), doubled to the slope of
    // the differences across two.
    float relief = 0.55;
    if (dayLight * sunlight > 0.0) {
        vec3 east = vec3(-up.y, up.x, 0.0);
        east = dot(east, east) > 1e-8 ? normalize(east) : vec3(1.0, 0.0, 0.0);
        vec3 north = cross(up, east);
        vec2 texel = vec2(1.0) / vec2(textureSize(diffuseMap, 0));
        float dx = 2.0 * (Density(oUv + vec2(texel.x, 0.0)) - density);
        float dy = 2.0 * (density - Density(oUv + vec2(0.0, texel.y)));
        vec3 n = normalize(up * max(bumpFactor, 1e-3) * 0.15 - east * dx - north * dy);
        relief = clamp(0.55 + 0.45 * dot(n, toLight), 0.0, 1.0);
    }
    vec3 lightColour = min(v3LightCol, vec3(1.5));
    vec3 day = dayAmbientColor.rgb * mix(vec3(0.8), lightColour, 0.5) * mix(0.7, 1.05, relief) * sunlight;
    vec3 colour = diffuseColor.rgb * day * dayLight;
    // The night side's faint light does not come through the air from the sun: the
    // attenuation, which does, leaves it alone, so that night clouds are not black holes in
    // the moonlit ground and sea. Towards the limb it fades out: seen edge-on the stack of
    // shells would gather it into a pale rim around the night side of the globe. It is gone
    // where the line of sight grazes the shell more flatly than it does over the globe's
    // limb, with nothing but space behind.
    float facing = abs(dot(up, normalize(cameraPosition - oWorldPos)));
    float globeShare = heightParameters.x / max(length(oWorldPos), 1.0);
    float limbFacing = sqrt(max(1.0 - globeShare * globeShare, 0.0));
    float edgeOn = smoothstep(limbFacing, limbFacing + 0.2, facing);
    vec3 night = diffuseColor.rgb * nightAmbientColor.rgb * (1.0 - dayLight) * edgeOn;
    // The air in front of the cloud and the haze behind it are sunlit only where the
    // ground below is: past the terminator they fade as the ground's own haze does.
    float airLight = dayLight * (0.35 + 0.65 * dayLight);
    colour = colour * oAttenuation + night + (vec3(1.0) - exp(-oInscatter)) * airLight;

    // The layer's fog range: towards the far side of the shell the clouds thin out into
    // the colour of the horizon.
    float range = max(fogParameters.y - fogParameters.x, 1.0);
    float fog = clamp((fogParameters.y - oDistance) / range, 0.0, 1.0);
    colour = mix(oFogColour * airLight, colour, fog);
    float alpha = cover * diffuseColor.a * mix(0.35, 1.0, fog);
    fragColour = vec4(colour, alpha);
}
