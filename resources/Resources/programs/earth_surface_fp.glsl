#version 330 core
#extension GL_ARB_shader_stencil_export : enable
// The globe's surfaces lit by the sun: the day colour under the sunlight and the day
// ambient, a soft terminator, the night side in the night ambient with the night lights
// (and light maps) fading in across the terminator, bump from the normal map, a thin haze
// towards the limb and fog. Switches:
//   BUMP         a normal map in bumpMap (x east, y north)
//   NIGHTLIGHTS  night lights in nightMap
//   LIGHTMAP     light maps in lightMap
//   DIFFUSE_ALPHA  alpha from the day colour's alpha
//   ALPHA_MAP    alpha from alphaMap (the water mask)
//   SPECULAR     a sun glint where alphaMap shows water
//   DETAIL       the ground up close (ground_detail.glsl): the coast of the distance field,
//                the detail by land cover, the towns' streets in the night lights. The
//                software GL runs every branch of a program for every fragment, taken or
//                not: from afar, where the detail is 0, the globe draws the variant without.
//   OCEAN_MARK   where the ocean over this point draws nothing (its own test: the water
//                mask in waterMask and up close the coast's field, at the ocean's level of
//                the maps), the stencil's inland bit is set: the value the stencil test
//                writes comes from here. Only for a GL with the stencil export.

#ifndef BUMP
#define BUMP 0
#endif
#ifndef NIGHTLIGHTS
#define NIGHTLIGHTS 0
#endif
#ifndef LIGHTMAP
#define LIGHTMAP 0
#endif
#ifndef DIFFUSE_ALPHA
#define DIFFUSE_ALPHA 0
#endif
#ifndef ALPHA_MAP
#define ALPHA_MAP 0
#endif
#ifndef SPECULAR
#define SPECULAR 0
#endif
#ifndef DETAIL
#define DETAIL 0
#endif
#ifndef OCEAN_MARK
#define OCEAN_MARK 0
#endif
// The stencil bit of the pixels where the ocean draws nothing (CInlandOceanMask::kInlandBit),
// and the water below which the ocean throws its fragment away.
#define OCEAN_INLAND_BIT 2
#define OCEAN_DRY 0.002

// The scene: the sun as light 0 (its direction towards the sun in w = 0), the camera, the
// fade-in as the ambient light, the fog colour.
uniform vec4 lightPosition;
uniform vec3 cameraPosition;
uniform vec4 sceneAmbient;
uniform vec4 fogColour;

// The lighting effect.
uniform vec3 v3LightCol;
uniform vec4 v4AmbientColor;
uniform vec4 v4DayAmbientColor;
uniform vec4 v4FogNightAmbientColor;
uniform vec3 v3AngleContortionColor;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
uniform vec4 v4NightLightParams;

// The surface effects: (light-map factor, night-lights factor, opacity, -) and the
// relief's smoothing towards the horizon.
uniform vec4 v4LightmapParams;
uniform vec4 smoothingParams;

// The material.
uniform float bumpFactor;
uniform float mipmapBias;
uniform vec3 nightLightColour;
uniform vec4 hazeColour;
uniform vec4 specularParams;
uniform vec4 waterColour;

uniform sampler2D diffuseMap;
uniform sampler2D bumpMap;
uniform sampler2D nightMap;
uniform sampler2D lightMap;
uniform sampler2D alphaMap;
uniform sampler2D waterMask;

in vec3 oWorldPos;
in vec3 oNormal;
in vec2 oUv;
in float oFog;

out vec4 fragColour;

#include "sphere_map.glsl"
#if DETAIL
#include "ground_detail.glsl"
#endif

// The maps' screen gradients at this point, shortened along the longitude towards the poles
// and scaled by the mipmap bias (a bias of b moves the level by b); main sets them first.
vec2 mapGradientX = vec2(0.0);
vec2 mapGradientY = vec2(0.0);

vec4 MapTexture(sampler2D map)
{
    return textureGrad(map, oUv, mapGradientX, mapGradientY);
}

void main()
{
    vec3 up = normalize(oWorldPos);
    SphereMapGradients(oUv, up, mapGradientX, mapGradientY);
    mapGradientX *= exp2(mipmapBias);
    mapGradientY *= exp2(mipmapBias);
    vec3 n = normalize(oNormal);
    vec3 toLight = normalize(lightPosition.xyz - oWorldPos * lightPosition.w);
    vec3 toEye = normalize(cameraPosition - oWorldPos);
    vec4 day = MapTexture(diffuseMap);
#if DETAIL
    // Up close the coast is the distance field's: land within a few pixels of it takes the
    // day colour from further inland, where the day map's coarse texels hold no sea. (The
    // ocean's mark below reads the same distance.)
    vec2 coastTexel = CoastTexel(oUv);
    float coastDistance = CoastValue(coastTexel);
    float coast = CoastWeight(mapGradientX, mapGradientY);
    if (coast > 0.0) {
        if (coastDistance > -COAST_BAND && coastDistance < 3.0) {
            vec2 inland = CoastInland(coastTexel, coastDistance);
            vec4 inlandDay = textureGrad(diffuseMap, oUv + inland * (3.0 - max(coastDistance, 0.0)), mapGradientX, mapGradientY);
            day = mix(day, inlandDay, coast);
        }
    }
    float groundDetail = clamp(detailParams.x, 0.0, 1.0) * detailShown.y;
    if (groundDetail > 0.0) day.rgb *= mix(1.0, GroundDetail(day.rgb, oUv), groundDetail);
#endif
    // A little more colour than the map gives.
    day.rgb = max(mix(vec3(dot(day.rgb, vec3(0.299, 0.587, 0.114))), day.rgb, 1.2), 0.0);
#if SPECULAR
    // Open water: the day map's dark sea lifted towards a deep ocean blue.
    float water = MapTexture(alphaMap).r;
    day.rgb = mix(day.rgb, day.rgb * 1.6 + waterColour.rgb, water * waterColour.a);
#endif

    // Day and night across the terminator, on the globe's own curve.
    float sunHeight = dot(up, toLight) + fTerminatorOffset;
    float clarity = max(fTerminatorClarity, 0.01);
    float dayLight = smoothstep(-0.12, 0.18, sunHeight * clarity);

#if BUMP
    // The tangent frame of the sphere: east and north at this point.
    vec3 east = vec3(-up.y, up.x, 0.0);
    east = dot(east, east) > 1e-8 ? normalize(east) : vec3(1.0, 0.0, 0.0);
    vec3 north = cross(up, east);
    vec3 relief = MapTexture(bumpMap).xyz * 2.0 - 1.0;
    // Flatter towards the horizon where the smoothing angles ask for it.
    float towardsHorizon = 1.0;
    if (smoothingParams.x > smoothingParams.y) {
        float c = dot(up, normalize(cameraPosition));
        towardsHorizon = clamp((c - smoothingParams.y) / (smoothingParams.x - smoothingParams.y), 0.0, 1.0);
    }
    relief.z *= max(bumpFactor, 1e-4) / max(towardsHorizon, 1e-4);
    relief = normalize(relief);
    n = normalize(relief.x * east + relief.y * north + relief.z * n);
#endif

    // Sunlight: a slightly wrapped Lambert term on the relief, fading out across the
    // terminator.
    float sunlight = clamp((dot(n, toLight) + 0.1) / 1.1, 0.0, 1.0) * dayLight;
    // Low sun reddens the light a little near the terminator.
    vec3 sunColour = v3LightCol * mix(vec3(1.0, 0.62, 0.42), vec3(1.0), smoothstep(0.0, 0.35, sunHeight));

    vec3 colour = day.rgb * (sunColour * sunlight + v4DayAmbientColor.rgb * v4DayAmbientColor.a * dayLight);
    // The night side in faint moonlight, so that its shapes do not vanish in black: the
    // ground's own colours, paler, in the night ambient, brighter where the ground faces
    // the viewer, so that the night half still reads as a globe.
    float facing = clamp(dot(n, toEye), 0.0, 1.0);
    vec3 moonlit = mix(vec3(dot(day.rgb, vec3(0.299, 0.587, 0.114))), day.rgb, 0.7) + 0.02;
    colour += moonlit * v4AmbientColor.rgb * v4AmbientColor.a * (0.45 + 0.55 * facing) * (1.0 - dayLight);

#if SPECULAR
    vec3 halfway = normalize(toLight + toEye);
    // A tight glint of the sun on the water with a broad, faint sheen around it.
    float toHalfway = max(dot(n, halfway), 0.0);
    float glint = pow(toHalfway, specularParams.y) * specularParams.x + pow(toHalfway, specularParams.w) * specularParams.z;
    colour += sunColour * glint * water * dayLight;
#endif

    // Night lights on the dark side: they come on past the borderline and reach full
    // strength over its width.
    float night = 1.0 - dayLight;
    float width = max(v4NightLightParams.y, 1e-3);
    float dark = clamp((v4NightLightParams.x - sunHeight) / width, 0.0, 1.0);
    dark = pow(dark, max(v4NightLightParams.z, 0.1)) * night;
#if NIGHTLIGHTS
    float towns = MapTexture(nightMap).r;
    // Dim glow swells into bright cores.
    float bloom = 1.0;
    float townDetail = 0.0;
#if DETAIL
    // Up close the glow breaks up into the lights of streets and buildings, and the cores
    // swell less.
    townDetail = clamp(detailParams.z, 0.0, 1.0) * detailShown.y;
    bloom = mix(1.0, clamp(detailParams.w, 0.0, 1.0), townDetail);
#endif
    vec3 glow = nightLightColour * (towns * 0.8 + towns * towns * 1.8 * bloom);
#if DETAIL
    if (townDetail > 0.0) glow *= mix(1.0, TownPattern(oUv), townDetail);
#endif
    colour += glow * dark * clamp(v4LightmapParams.y, 0.0, 1.0);
#endif
#if LIGHTMAP
    colour += MapTexture(lightMap).rgb * dark * clamp(v4LightmapParams.x, 0.0, 1.0);
#endif

    // A thin haze of air over the day side towards the limb.
    float rim = 1.0 - clamp(dot(up, toEye), 0.0, 1.0);
    colour = mix(colour, hazeColour.rgb * (0.35 + 0.65 * dayLight) * dayLight, hazeColour.a * rim * rim * rim);

    float alpha = 1.0;
#if DIFFUSE_ALPHA
    alpha = day.a;
#endif
#if ALPHA_MAP
    // A sharp coast: the land below shows where the mask is not clearly water.
    alpha *= smoothstep(0.2, 0.8, MapTexture(alphaMap).r);
#endif

    // Fog: towards the fog colour by day and the night sky's colour by night.
    vec3 fog = mix(v4FogNightAmbientColor.rgb, fogColour.rgb, dayLight);
    colour = mix(fog, colour, oFog);
    fragColour = vec4(colour * sceneAmbient.rgb, alpha);
#if OCEAN_MARK
    // The ocean's own water here as its program reads it, from a level of the mask one step
    // coarser and a pixel further out along the field's coast: the ocean's sphere lies over
    // other triangles, and where its texture coordinates come out a little otherwise it
    // still finds no water.
    vec2 oceanGradientX, oceanGradientY;
    SphereMapGradients(oUv, up, oceanGradientX, oceanGradientY);
    float oceanWater = textureGrad(waterMask, oUv, 2.0 * oceanGradientX, 2.0 * oceanGradientY).r;
#if DETAIL
    float oceanCoast = CoastWeight(oceanGradientX, oceanGradientY);
    if (oceanCoast > 0.0) {
        float coastWater = CoastWater(coastDistance - 1.5 * max(fwidth(coastDistance), 1e-4));
        oceanWater = max(oceanWater, mix(oceanWater, coastWater, oceanCoast));
    }
#endif
    gl_FragStencilRefARB = oceanWater <= OCEAN_DRY ? OCEAN_INLAND_BIT : 0;
#endif
}
