#version 330 core
// The ocean: the day colour of the water under the sun, the night ambient on the night
// side, the sun's highlight on the moving bumps and a second highlight that follows the
// camera, seen through the scattered light; the water mask makes the land transparent.
// The deep sea is a dark blue; over the shelves, where the bottom comes up towards the
// light, the water grows lighter and greener. Over the reefs the water is shallow and
// clear: its colour turns towards the turquoise of light thrown back by the sand and
// corals below. Up close the coast is drawn from the coast's distance field
// (ground_detail.glsl), sharp at any magnification, instead of from the mask's texels.
// Switches: DETAIL (1) reads the coast's field; without it (the variant the globe draws from
// afar, where the coast's detail is 0: the software GL would run the untaken branch for
// every fragment all the same) the coast is the mask's. NIGHT (0) draws the night's light
// alone: the variant of the ocean's parts that lie wholly in the night, where the day's
// light is 0 at every point, and with it the waves, the highlights, the shallows and the
// sunlit air; it reads the day map and the water, nothing else.

#ifndef DETAIL
#define DETAIL 1
#endif
#ifndef NIGHT
#define NIGHT 0
#endif
// The day map's open sea, over the shelves and off the coasts, in shares of the deep
// water's own blue (deepColour): about half of it in every channel.
#define OPEN_SEA 0.5

#include "sphere_map.glsl"
#include "ground_detail.glsl"

uniform vec4 lightPosition;
uniform vec3 cameraPosition;
uniform vec3 v3LightCol;
uniform vec4 v4AmbientColor;
uniform vec4 v4DayAmbientColor;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
uniform vec4 camSpecParams;  // (1 / bump strength, level, power, sun distance)
uniform vec4 sunSpecParams;  // (1 / bump strength, level, power, power)
uniform vec4 camSpecColor;
uniform vec4 sunSpecColor;
uniform vec4 dayAmbient;
uniform vec4 nightAmbient;
uniform sampler2D diffuseMap;
uniform sampler2D alphaMap;
uniform sampler2D bumpMap;
uniform sampler2D depthMap;  // (shelves' shallowness, reefs' shallow water)
uniform vec4 shallowColour;  // (colour, share over a whole reef)
uniform vec4 deepColour;     // (deep water's own blue, share)
uniform vec4 shelfColour;    // (the shelves' water at the coast, share)

in vec3 oWorldPos;
in vec2 oUv;
in vec2 oBumpUv1;
in vec2 oBumpUv2;
in vec2 oBumpUv3;
in vec3 oToHighlight;
in vec3 oInscatter;
in vec3 oAttenuation;

out vec4 fragColour;

// The night side's faint light on the map's own dark sea `nightBase`, brighter where the
// water faces the viewer as on the land. It does not come through the air from the sun: the
// attenuation, which does, leaves it alone.
vec3 NightLight(vec3 nightBase, vec3 up, vec3 toEye)
{
    float facing = clamp(dot(up, toEye), 0.0, 1.0);
    return nightBase * (v4AmbientColor.rgb * v4AmbientColor.a + nightAmbient.rgb) * (0.45 + 0.55 * facing);
}

// The normal of the water surface with the bumps scaled down by `flatness`.
vec3 BumpedNormal(vec3 waves, vec3 up, vec3 east, vec3 north, float flatness)
{
    return normalize(waves.x * east + waves.y * north + waves.z * max(flatness, 1e-3) * up);
}

void main()
{
    vec3 up = normalize(oWorldPos);
    // The maps' own level at the poles, not the whole map's average.
    vec3 base = SphereMapTexture(diffuseMap, oUv, up).rgb;
    float water = SphereMapTexture(alphaMap, oUv, up).r;
    // The day map's colour is the sea's only away from its coast: its coastal texels mix in
    // the land's colour, which would show as pale slivers along the field's finer coast.
    // Near the field's coast no colour brighter than the map's own open sea comes from it
    // (OPEN_SEA of the deep water's blue; the share falls off smoothly with the distance from
    // the coast, so the shallows stay smooth; their light colour is the shelves' and the
    // reefs' own, added below). Held at the deep water's full blue, the coastal texels, all
    // brighter than that, and the map's own darker sea between them showed the texels as
    // a pale band stepping along every coast.
    float nearCoast = 0.0;
#if DETAIL
    vec2 gradientX, gradientY;
    SphereMapGradients(oUv, up, gradientX, gradientY);
    float coast = CoastWeight(gradientX, gradientY);
    if (coast > 0.0) {
        float distance = CoastDistance(oUv);
        nearCoast = smoothstep(-COAST_BAND, -0.5 * COAST_BAND, distance) * coast;
        water = mix(water, CoastWater(distance), coast);
    }
#endif
    if (water <= 0.002) discard;
    // Water beyond the globe's horizon, which the globe itself hides: the ocean draws without
    // the depth test, and its merged cells from afar may still face the camera a little past
    // the horizon.
    if (dot(up, cameraPosition - oWorldPos) < 0.0) discard;
    base = mix(base, min(base, OPEN_SEA * deepColour.rgb), nearCoast);
    vec3 toEye = normalize(cameraPosition - oWorldPos);
#if NIGHT
    fragColour = vec4(NightLight(base, up, toEye), water);
#else
    // The day map's sea is nearly black, darkest over the shelves: the water's own colour,
    // deep blue and over the shelves lighter towards the coast, lifts it.
    // (The night side keeps the map's own dark sea.)
    vec2 shallow = SphereMapTexture(depthMap, oUv, up).rg;
    vec3 sea = mix(deepColour.rgb, shelfColour.rgb, shallow.x * shelfColour.a);
    vec3 nightBase = base;
    base = mix(base, base * 1.6 + sea, deepColour.a);
    float reef = shallow.y * shallowColour.a;
    base = mix(base, shallowColour.rgb, reef);
    vec3 east = vec3(-up.y, up.x, 0.0);
    east = dot(east, east) > 1e-8 ? normalize(east) : vec3(1.0, 0.0, 0.0);
    vec3 north = cross(up, east);
    vec3 waves = texture(bumpMap, oBumpUv1).xyz + texture(bumpMap, oBumpUv2).xyz + texture(bumpMap, oBumpUv3).xyz;
    waves = waves * (2.0 / 3.0) - 1.0;

    vec3 toLight = normalize(lightPosition.xyz - oWorldPos * lightPosition.w);
    float sunHeight = dot(up, toLight) + fTerminatorOffset;
    float dayLight = smoothstep(-0.12, 0.18, sunHeight * max(fTerminatorClarity, 0.01));

    float sunlight = clamp((dot(up, toLight) + 0.1) / 1.1, 0.0, 1.0) * dayLight;
    vec3 colour = base * (v3LightCol * sunlight + v4DayAmbientColor.rgb * v4DayAmbientColor.a * dayLight
                          + dayAmbient.rgb * dayLight);
    vec3 night = NightLight(nightBase, up, toEye) * (1.0 - dayLight);

    // The sun's highlight.
    vec3 sunNormal = BumpedNormal(waves, up, east, north, sunSpecParams.x);
    float sunGlint = pow(max(dot(reflect(-toLight, sunNormal), toEye), 0.0), max(sunSpecParams.z, 1.0));
    colour += sunSpecColor.rgb * sunGlint * sunSpecParams.y * dayLight;
    // The highlight that follows the camera, lit from its own point.
    vec3 camNormal = BumpedNormal(waves, up, east, north, camSpecParams.x);
    vec3 toHighlight = normalize(oToHighlight);
    float camGlint = pow(max(dot(reflect(-toHighlight, camNormal), toEye), 0.0), max(camSpecParams.z, 1.0));
    colour += camSpecColor.rgb * camGlint * camSpecParams.y * dayLight;

    colour = colour * oAttenuation + night + (vec3(1.0) - exp(-oInscatter)) * dayLight;
    fragColour = vec4(colour, water);
#endif
}
