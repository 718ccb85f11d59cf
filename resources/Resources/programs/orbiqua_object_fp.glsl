#version 330 core
// The objects on and over the globe lit by the sun: the sunlight on the object's own
// surface (and relief), the day ambient from the sky, the night side in faint moonlight
// with the light maps (lit windows, lamps) glowing once the sun is down, the haze of the
// air between the camera and the object, and the fading of buildings towards the horizon.
// Switches:
//   LIGHTMAP  a light map in lightMap
//   BUMP      a normal map in bumpMap, in the tangent frame of the mesh
//   ALPHA_TEST  leaves and the like: cut out where the map's alpha is under a half, opaque
//               elsewhere

#ifndef LIGHTMAP
#define LIGHTMAP 0
#endif
#ifndef BUMP
#define BUMP 0
#endif
#ifndef ALPHA_TEST
#define ALPHA_TEST 0
#endif

uniform vec4 lightPosition;
uniform vec3 cameraPosition;
uniform vec4 sceneAmbient;
uniform vec4 surfaceDiffuse;

// The lighting effect.
uniform vec3 v3LightCol;
uniform vec4 v4AmbientColor;
uniform vec4 v4DayAmbientColor;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
uniform vec4 v4NightLightParams;

// The height effect: (light-map strength, night-lights strength, building opacity, -).
uniform vec4 v4LightmapParams;
uniform float opacity;
// The surface smoothing effect: cosines of the angles from the camera's direction at which
// buildings start and end to disappear towards the horizon.
uniform vec4 hidingParams;

uniform float bumpFactor;
uniform float baseAlpha;
uniform vec3 lightmapColour;

uniform sampler2D diffuseMap;
uniform sampler2D lightMap;
uniform sampler2D bumpMap;

in vec3 oWorldPos;
in vec3 oNormal;
in vec2 oUv;
#if BUMP
in vec3 oTangent;
in vec3 oBinormal;
#endif
in vec3 oInscatter;
in vec3 oAttenuation;

out vec4 fragColour;

void main()
{
    vec4 base = texture(diffuseMap, oUv) * surfaceDiffuse;
#if ALPHA_TEST
    if (base.a < 0.5) discard;
    base.a = 1.0;
#else
    if (base.a < 0.02) discard;
#endif

    vec3 up = normalize(oWorldPos);
    vec3 toLight = normalize(lightPosition.xyz - oWorldPos * lightPosition.w);
    // The side towards the viewer: a face seen from behind (two-sided leaves, sails) is lit
    // as its other side. The packs wind their faces either way, so the winding cannot say.
    vec3 toEye = normalize(cameraPosition - oWorldPos);
    vec3 n = faceforward(normalize(oNormal), -toEye, normalize(oNormal));
#if BUMP
    vec3 relief = texture(bumpMap, oUv).xyz * 2.0 - 1.0;
    relief.z *= max(bumpFactor, 1e-4);
    relief = normalize(relief);
    n = normalize(relief.x * normalize(oTangent) + relief.y * normalize(oBinormal) + relief.z * n);
#endif

    // Day and night at the object's place on the globe.
    float sunHeight = dot(up, toLight) + fTerminatorOffset;
    float dayLight = smoothstep(-0.12, 0.18, sunHeight * max(fTerminatorClarity, 0.01));
    vec3 sunColour = v3LightCol * mix(vec3(1.0, 0.62, 0.42), vec3(1.0), smoothstep(0.0, 0.35, sunHeight));
    float sunlight = clamp((dot(n, toLight) + 0.15) / 1.15, 0.0, 1.0) * dayLight;
    // The sky lights the sides that face up more than those that face down.
    float sky = 0.6 + 0.4 * dot(n, up);
    vec3 colour = base.rgb * (sunColour * sunlight + v4DayAmbientColor.rgb * max(v4DayAmbientColor.a, 0.25) * sky * dayLight);
    colour += base.rgb * v4AmbientColor.rgb * max(v4AmbientColor.a, 0.08) * sky * (1.0 - dayLight);

#if LIGHTMAP
    // Lit windows come on past the borderline of the night.
    float width = max(v4NightLightParams.y, 1e-3);
    float dark = clamp((v4NightLightParams.x - sunHeight) / width, 0.0, 1.0) * (1.0 - dayLight);
    colour += texture(lightMap, oUv).rgb * lightmapColour * dark * clamp(v4LightmapParams.x, 0.0, 1.0);
#endif

    colour = colour * oAttenuation + oInscatter;

    // Buildings sink out of sight towards the horizon instead of standing out over the limb.
    float c = dot(up, normalize(cameraPosition));
    float hiding = hidingParams.x > hidingParams.y ? smoothstep(hidingParams.y, hidingParams.x, c) : 1.0;
    float alpha = base.a * clamp(opacity, 0.0, 1.0) * hiding * baseAlpha;
    fragColour = vec4(colour * sceneAmbient.rgb, alpha);
}
