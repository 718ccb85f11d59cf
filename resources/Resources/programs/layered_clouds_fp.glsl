#version 330 core
// A shell of the cloud cover. The cloud map's density is split into levels, one above the
// other at the stack's spacing: level c shows the clouds denser than its own threshold, so
// the cover is thin at the edges of the clouds and thick at their cores. A shell draws one
// or more consecutive levels: along the line of sight through the pixel it finds where the
// line crosses each level's sphere, reads the map there, and lays the levels over one
// another as separate shells blended in turn would be. The relief of the density map
// shades the clouds on the day side; the sunlight fades across the terminator as it does
// on the ground, and the night side takes the night ambient colour.
//
// The levels are worked out in two rounds: first each level's crossing and its read of the
// map, from the shell's lowest level up (the lowest read serves the relief too), kept as
// three numbers per level; then their shares of the colour, one after the other in the
// order they are laid over one another. A software rasteriser keeps a table indexed by a
// value that varies by fragment in memory (the second round picks its numbers by
// comparisons instead), and runs both sides of every branch, so a clear fragment leaves
// only at the end.
//
// Switches for the views where the map's texels are not much larger than the pixels:
//   PAIRED (0)  two levels one above the other read the map within a pixel of each other:
//               each pair reads it once, between the two (two reads of the map fewer)
//   FLAT (0)    where a texel of the map is smaller than a pixel, the relief's slope over a
//               texel beside the lowest level's read is lost in the map's smaller levels:
//               the clouds are drawn without it (two reads fewer)

#ifndef PAIRED
#define PAIRED 0
#endif
#ifndef FLAT
#define FLAT 0
#endif

#include "pi.glsl"
#include "sphere_map.glsl"

uniform vec4 lightPosition;
uniform vec3 v3LightCol;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
uniform int channel;            // the density level of the shell's first level
uniform float bumpFactor;       // 1 / bump strength
uniform vec4 diffuseColor;      // the shell's colour and opacity
uniform vec4 dayAmbientColor;
uniform vec4 nightAmbientColor;
uniform vec4 fogParameters;     // (start, end, start 2, end 2) of the fog at the first level
uniform sampler2D diffuseMap;
uniform vec3 cameraPosition;    // world space
uniform vec4 heightParameters;  // (globe radius, height factor, 0, 0), from the scattering effect
uniform float shellSide;        // 1 where the shell shows its levels' outer sides, -1 their inner sides
uniform float stackBase;        // the radius of the stack's lowest level
uniform float shellSpacing;     // the radial distance from one level to the next
uniform float shellLift;        // the shell's first level over the stack's lowest
uniform float shellLevels;      // how many levels the shell draws

in vec3 oWorldPos;
in vec3 oInscatter;             // the air in front of the shell's first level
in vec3 oAttenuation;
in vec3 oLastInscatter;         // ... and in front of its last
in vec3 oLastAttenuation;
in vec3 oFogColour;

out vec4 fragColour;

const int kMaxLevels = 4;

// Where the line of sight from the camera (at `b` = camera . dir and `cameraSquared` from
// the centre) crosses the sphere of `radius` on the side the shell shows: entering it for
// the outer side, leaving it for the inner one. A line that misses the sphere stands at
// its deepest point `deepest`, and the sphere is not seen there.
float Crossing(float b, float cameraSquared, float radius, float deepest, out bool seen)
{
    seen = false;
    float det = b * b - (cameraSquared - radius * radius);
    if (det < 0.0) return deepest;
    float root = sqrt(det);
    float crossing = shellSide > 0.0 ? -b - root : -b + root;
    if (crossing <= 0.0 || (shellSide > 0.0 && cameraSquared <= radius * radius)) return deepest;
    seen = true;
    return crossing;
}

// The map's screen gradients, which main sets before the first read.
vec2 gradientX = vec2(0.0);
vec2 gradientY = vec2(0.0);

float Density(vec2 uv)
{
    return textureGrad(diffuseMap, uv, gradientX, gradientY).r;
}

// The map's coordinates of the globe's point under `p`: u along the longitude, v from the
// north pole, as the globe's meshes lay them.
vec2 MapUv(vec3 p)
{
    vec3 n = normalize(p);
    return vec2(atan(n.x, -n.y) * INV_TWO_PI + 0.5, acos(clamp(n.z, -1.0, 1.0)) * INV_PI);
}

// A difference of map coordinates the short way round the date line.
vec2 Wrapped(vec2 d)
{
    return vec2(d.x - floor(d.x + 0.5), d.y);
}

// The difference of the map's coordinates from the globe's point under `from` to the one
// under `to`, for points a few degrees apart at most: the longitude and the angle from the
// pole change along the chord between them at rates that are worked out at its midpoint,
// which is exact to the third order in the chord's length and costs no inverse
// trigonometry. (Along a straight chord x dy - y dx is constant, and the rest of each rate
// varies smoothly.) The difference in u goes the short way round the date line.
vec2 MapOffset(vec3 from, vec3 to)
{
    vec3 d = to - from;
    vec3 m = 0.5 * (from + to);
    float circleSquared = max(dot(m.xy, m.xy), 1e-20);
    float circle = sqrt(circleSquared);
    float centreSquared = max(dot(m, m), 1e-20);
    // One division for the three: a software rasteriser divides at full precision, slowly.
    float both = 1.0 / (circleSquared * centreSquared);
    float longitude = (m.x * d.y - m.y * d.x) * centreSquared * both;
    float fromPole = (m.z * dot(m.xy, d.xy) - circleSquared * d.z) * circle * both;
    return vec2(clamp(longitude * INV_TWO_PI, -0.5, 0.5), fromPole * INV_PI);
}

// Component `k` of `v`, chosen by comparisons: an index that varies by fragment would make
// a software rasteriser keep the vector in memory.
float Component(vec4 v, int k)
{
    return k == 0 ? v.x : (k == 1 ? v.y : (k == 2 ? v.z : v.w));
}

// smoothstep from `edge` over the width whose reciprocal is `perWidth`.
float Ramp(float edge, float perWidth, float x)
{
    float t = clamp((x - edge) * perWidth, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

void main()
{
    vec3 camera = cameraPosition;
    vec3 ray = oWorldPos - camera;
    vec3 dir = ray * (1.0 / max(length(ray), 1e-3));
    float b = dot(camera, dir);
    float cameraSquared = dot(camera, camera);
    // The point of the line of sight nearest the globe's centre: its deepest.
    float deepest = max(-b, 0.0);
    int count = clamp(int(shellLevels + 0.5), 1, kMaxLevels);
    float firstLevel = shellSpacing != 0.0 ? shellLift / shellSpacing : 0.0;
    float firstRadius = stackBase + shellLift;

    // The globe hides whatever the line of sight reaches beyond it.
    float globeRadius = heightParameters.x;
    float globeT = 1e30;
    float globeC = cameraSquared - globeRadius * globeRadius;
    if (globeRadius > 0.0 && globeC > 0.0 && b < 0.0 && b * b > globeC) globeT = -b - sqrt(b * b - globeC);

    // Seen at a slant, one level's clouds stand off the next one's on the screen: the line
    // of sight crosses the next level down a long way further on. Where that is more than
    // a pixel, the stack shows as a pile of sheets, each edge repeated in fine parallel
    // steps. Each level then reads the map nearer to where the line of sight crosses the
    // stack's lowest level, so that one level's copy of a cloud stands a pixel off the next
    // one's: the copies run into one soft edge, as a cloud's would. Seen from steeply
    // above, where the levels stand less than a pixel apart, each reads its own crossing.
    float baseT = deepest;
    {
        float det = b * b - (cameraSquared - stackBase * stackBase);
        if (det >= 0.0) {
            float root = sqrt(det);
            float crossing = shellSide > 0.0 ? -b - root : -b + root;
            if (crossing > 0.0) baseT = crossing;
        }
    }
    vec3 basePoint = camera + dir * baseT;
    vec2 baseUv = MapUv(basePoint);
    // Before any fragment leaves: the gradients need their neighbours.
    vec2 dx = Wrapped(dFdx(baseUv));
    vec2 dy = Wrapped(dFdy(baseUv));
    vec3 baseUp = normalize(basePoint);
    float circle = clamp(length(baseUp.xy), 0.0, 1.0);
    gradientX = dx * vec2(circle, 1.0);
    gradientY = dy * vec2(circle, 1.0);
    // Map offsets to pixels on the screen, through the inverse of the screen's gradients.
    float jacobian = dx.x * dy.y - dx.y * dy.x;
    mat2 toPixels = abs(jacobian) > 1e-20 ? inverse(mat2(dx, dy)) : mat2(1e10);
    // How far the line of sight passes from the globe's centre, and how much that changes
    // from one pixel to the next: a level's outline against the sky fades over a pixel
    // rather than cutting its clouds off in steps.
    float miss = sqrt(max(cameraSquared - b * b, 0.0));
    float missStep = max(fwidth(miss), 1e-3);
    // Each level a little offset, so that the edges of the stack do not coincide; no more
    // than a pixel from the next level, for the same reason.
    vec2 offset = vec2(0.0007, -0.0004);
    vec2 levelOffset = offset / max(1.0, length(toPixels * offset));
    float perMissStep = 1.0 / missStep;

    // Each level's crossing and its read of the map, from the shell's lowest level up. The
    // lowest read doubles as the relief's own at the base (below): where the shell's lowest
    // level is the stack's, it reads the map just where the line of sight crosses the base.
    vec4 levelT = vec4(deepest);
    vec4 levelCover = vec4(0.0);
    vec4 levelSeen = vec4(0.0);
    vec2 lowestUv = baseUv;
    float lowestDensity = 0.0;
    float pairDensity = 0.0;
    for (int k = 0; k < kMaxLevels; ++k) {
        if (k >= count) break;
        float radius = stackBase + shellLift + float(k) * shellSpacing;
        bool seen;
        float t = Crossing(b, cameraSquared, radius, deepest, seen);
        seen = seen && t < globeT;
        vec3 point = camera + dir * t;
        float height = firstLevel + float(k);
        vec2 apart = MapOffset(basePoint, point);
        float pixels = length(toPixels * apart);
        vec2 uv = baseUv + apart * min(1.0, height / max(pixels, 1e-6));
        int level = (channel + k) & 3;
        uv += levelOffset * float(level);
#if PAIRED
        if ((k & 1) == 0) pairDensity = Density(uv + 0.5 * levelOffset);
        float density = pairDensity;
#else
        float density = Density(uv);
#endif
        if (k == 0) {
            lowestUv = uv;
            lowestDensity = density;
        }
        // The level's clouds: those denser than its threshold, where its sphere is seen.
        float threshold = 0.12 + 0.13 * float(level);
        float outline = clamp((radius - miss) * perMissStep, 0.0, 1.0);
        levelT[k] = t;
        levelSeen[k] = seen ? 1.0 : 0.0;
        levelCover[k] = seen ? Ramp(threshold, 1.0 / 0.35, density) * outline : 0.0;
    }

    // The relief shows only in sunlight: where a level is lit. Forward differences over one
    // texel (two reads beside the lowest level's), doubled to the slope of the differences
    // across two. The levels read the map within pixels of one another: one relief serves
    // them all. (A level in the dark takes none of the day's colour that the relief shades.)
    vec3 toLight = normalize(lightPosition.xyz - basePoint * lightPosition.w);
#if !FLAT
    float relief;
    {
        vec3 east = vec3(-baseUp.y, baseUp.x, 0.0);
        east = dot(east, east) > 1e-8 ? normalize(east) : vec3(1.0, 0.0, 0.0);
        vec3 north = cross(baseUp, east);
        vec2 texel = vec2(1.0) / vec2(textureSize(diffuseMap, 0));
        float ddx = 2.0 * (Density(lowestUv + vec2(texel.x, 0.0)) - lowestDensity);
        float ddy = 2.0 * (lowestDensity - Density(lowestUv + vec2(0.0, texel.y)));
        vec3 n = normalize(baseUp * max(bumpFactor, 1e-3) * 0.15 - east * ddx - north * ddy);
        relief = clamp(0.55 + 0.45 * dot(n, toLight), 0.0, 1.0);
    }
#else
    float relief = clamp(0.55 + 0.45 * dot(baseUp, toLight), 0.0, 1.0);
#endif
    vec3 lightColour = min(v3LightCol, vec3(1.5));
    vec3 dayTint = dayAmbientColor.rgb * mix(vec3(0.8), lightColour, 0.5) * mix(0.7, 1.05, relief);
    float perRange = 1.0 / max(fogParameters.y - fogParameters.x, 1.0);
    float cameraHeight = sqrt(cameraSquared);
    // The air in front of each level lies between what lies in front of the first and of
    // the last, by where the line of sight crosses it.
    bool unused;
    float firstT = Crossing(b, cameraSquared, firstRadius, deepest, unused);
    float lastT = Crossing(b, cameraSquared, firstRadius + float(count - 1) * shellSpacing, deepest, unused);
    float span = lastT - firstT;
    float perSpan = abs(span) > 1e-3 ? 1.0 / span : 0.0;
    float clarity = max(fTerminatorClarity, 0.01);
    // The light the air in front of the first and of the last level scatters towards the
    // camera; between them it changes little, and each level takes its share of the two.
    vec3 firstAir = vec3(1.0) - exp(-oInscatter);
    vec3 lastAir = vec3(1.0) - exp(-oLastInscatter);

    // The levels from the farthest to the nearest, each over the ones behind it: the
    // outer sides are seen from above, the highest nearest; the inner sides from below
    // or beyond the globe, the lowest nearest.
    vec3 colour = vec3(0.0);
    float alpha = 0.0;
    float densest = 0.0;
    bool any = false;
    for (int i = 0; i < kMaxLevels; ++i) {
        if (i >= count) break;
        int k = (shellSide > 0.0) == (shellSpacing >= 0.0) ? i : count - 1 - i;
        float t = Component(levelT, k);
        any = any || Component(levelSeen, k) > 0.5;
        vec3 point = camera + dir * t;
        float cover = Component(levelCover, k);
        densest = max(densest, cover);
        if (cover <= 0.0) continue;

        // The level's light: day and night meet where they meet on the ground below, and the
        // low sun lights the cloud tops more and more weakly towards the terminator.
        // A level's clouds are seen where the line of sight crosses its sphere: the point lies
        // at its radius.
        float perRadius = 1.0 / max(firstRadius + float(k) * shellSpacing, 1.0);
        vec3 up = point * perRadius;
        float sunHeight = dot(up, toLight) + fTerminatorOffset;
        float dayLight = Ramp(-0.12, 1.0 / 0.3, sunHeight * clarity);
        float sunlight = clamp((sunHeight + 0.1) * (1.0 / 0.7), 0.0, 1.0);
        vec3 level = diffuseColor.rgb * dayTint * sunlight * dayLight;
        float share = clamp((t - firstT) * perSpan, 0.0, 1.0);
        vec3 air = mix(firstAir, lastAir, share);
        vec3 attenuation = mix(oAttenuation, oLastAttenuation, share);
        // The night side's faint light does not come through the air from the sun: the
        // attenuation, which does, leaves it alone, so that night clouds are not black holes
        // in the moonlit ground and sea. Towards the limb it fades out: seen edge-on the
        // stack would gather it into a pale rim around the night side of the globe. It is
        // gone where the line of sight grazes the level more flatly than it does over the
        // globe's limb, with nothing but space behind.
        float facing = abs(dot(up, dir));
        float globeShare = globeRadius * perRadius;
        float limbFacing = sqrt(max(1.0 - globeShare * globeShare, 0.0));
        float edgeOn = Ramp(limbFacing, 1.0 / 0.2, facing);
        vec3 night = diffuseColor.rgb * nightAmbientColor.rgb * (1.0 - dayLight) * edgeOn;
        // The air in front of the cloud and the haze behind it are sunlit only where the
        // ground below is: past the terminator they fade as the ground's own haze does.
        float airLight = dayLight * (0.35 + 0.65 * dayLight);
        level = level * attenuation + night + air * airLight;
        // The fog range: towards the far side of the shell the clouds thin out into the
        // colour of the horizon. The range runs from the camera's height over the level.
        float shift = abs(cameraHeight - (firstRadius + float(k) * shellSpacing)) - abs(cameraHeight - firstRadius);
        float fog = clamp((fogParameters.y + shift - t) * perRange, 0.0, 1.0);
        level = mix(oFogColour * airLight, level, fog);
        float levelAlpha = cover * diffuseColor.a * mix(0.35, 1.0, fog);
        colour = level * levelAlpha + colour * (1.0 - levelAlpha);
        alpha = levelAlpha + alpha * (1.0 - levelAlpha);
    }
    if (!any || densest <= 0.001 || alpha <= 0.0) discard;
    // Blended as one layer over what lies behind: the colour over the opacity of them all.
    fragColour = vec4(colour / alpha, alpha);
}
