#version 330 core
// The objects standing on and flying over the globe (wonders, airplanes, ships, pole
// markers): world position, normal and tangent frame for the fragment program, and the
// light the air scatters between the camera and the object.

#include "scattering_common.glsl"

#ifndef BUMP
#define BUMP 0
#endif
#ifndef SKINNING
#define SKINNING 0
#endif

uniform mat4 worldViewProj;
uniform mat4 world;
#if SKINNING
// Three rows of each bone's world matrix.
uniform vec4 worldMatrix3x4Array[240];
uniform mat4 viewProj;
#endif
uniform vec3 cameraPosition;
uniform vec4 lightPosition;

in vec4 vertex;
in vec3 normal;
in vec2 uv0;
#if BUMP
in vec3 tangent;
in vec3 binormal;
#endif
#if SKINNING
in vec4 blendIndices;
in vec4 blendWeights;
#endif

out vec3 oWorldPos;
out vec3 oNormal;
out vec2 oUv;
#if BUMP
out vec3 oTangent;
out vec3 oBinormal;
#endif
out vec3 oInscatter;
out vec3 oAttenuation;

void main()
{
#if SKINNING
    vec3 worldPos = vec3(0.0);
    vec3 worldNormal = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        int bone = int(blendIndices[i]) * 3;
        vec4 r0 = worldMatrix3x4Array[bone];
        vec4 r1 = worldMatrix3x4Array[bone + 1];
        vec4 r2 = worldMatrix3x4Array[bone + 2];
        worldPos += vec3(dot(r0, vertex), dot(r1, vertex), dot(r2, vertex)) * blendWeights[i];
        worldNormal += vec3(dot(r0.xyz, normal), dot(r1.xyz, normal), dot(r2.xyz, normal)) * blendWeights[i];
    }
    gl_Position = viewProj * vec4(worldPos, 1.0);
#else
    gl_Position = worldViewProj * vertex;
    vec3 worldPos = (world * vertex).xyz;
    vec3 worldNormal = mat3(world) * normal;
#endif
    oWorldPos = worldPos;
    oNormal = worldNormal;
    oUv = uv0;
#if BUMP
    oTangent = mat3(world) * tangent;
    oBinormal = mat3(world) * binormal;
#endif
    vec3 light = normalize(lightPosition.xyz - lightPosition.w * worldPos);
    ObjectScattering(worldPos, cameraPosition, light, oInscatter, oAttenuation);
}
