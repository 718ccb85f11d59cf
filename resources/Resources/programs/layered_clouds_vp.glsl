#version 330 core
// A shell of the cloud cover: the light scattered between the camera and the cloud, the
// horizon fog colour behind it, the distance for the layer's fog range, and the camera and
// the globe's radius for the fragments the globe hides.

#include "scattering_common.glsl"

uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec3 cameraPosition;
uniform vec4 lightPosition;

in vec4 vertex;
in vec3 normal;
in vec2 uv0;

out vec3 oWorldPos;
out vec2 oUv;
out vec3 oInscatter;
out vec3 oAttenuation;
out vec3 oFogColour;
out float oDistance;

void main()
{
    gl_Position = worldViewProj * vertex;
    vec3 worldPos = (world * vertex).xyz;
    vec3 camera = cameraPosition;
    vec3 light = normalize(lightPosition.xyz - lightPosition.w * worldPos);
    oWorldPos = worldPos;
    oUv = uv0;
    ObjectScattering(worldPos, camera, light, oInscatter, oAttenuation);
    oFogColour = FogSectorColour(worldPos, camera);
    oDistance = length(worldPos - camera);
}
