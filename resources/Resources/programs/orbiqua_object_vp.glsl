#version 330 core
// The objects standing on and flying over the globe (wonders, airplanes, ships, pole
// markers): world position, normal and tangent frame for the fragment program, and the
// light the air scatters between the camera and the object.

#include "scattering_common.glsl"

#ifndef BUMP
#define BUMP 0
#endif

uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec3 cameraPosition;
uniform vec4 lightPosition;

in vec4 vertex;
in vec3 normal;
in vec2 uv0;
#if BUMP
in vec3 tangent;
in vec3 binormal;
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
    gl_Position = worldViewProj * vertex;
    vec3 worldPos = (world * vertex).xyz;
    vec3 worldNormal = mat3(world) * normal;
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
