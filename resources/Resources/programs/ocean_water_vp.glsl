#version 330 core
// The ocean: three bump layers drifting with time, the light scattered between the camera
// and the water, and the point of the highlight that follows the camera.

#include "scattering_common.glsl"

uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec3 cameraPosition;
uniform vec4 lightPosition;
uniform float bumpTile;
uniform vec4 bumpDispl1;
uniform vec4 bumpDispl2;
uniform vec4 bumpDispl3;
uniform float time;
uniform vec3 sun_position;  // the camera's highlight point (world space)

in vec4 vertex;
in vec3 normal;
in vec2 uv0;

out vec3 oWorldPos;
out vec2 oUv;
out vec2 oBumpUv1;
out vec2 oBumpUv2;
out vec2 oBumpUv3;
out vec3 oToHighlight;
out vec3 oInscatter;
out vec3 oAttenuation;

// The tiles of a bump layer across and down the map, `scale` times bumpTile. The map is twice
// as wide as high: square waves need twice the tiles across. Across, a whole number, so that
// the waves meet themselves at the date line, where the map's u runs from 1 back to 0.
vec2 WaveTiles(float scale)
{
    return vec2(max(floor(2.0 * bumpTile * scale + 0.5), 1.0), bumpTile * scale);
}

void main()
{
    gl_Position = worldViewProj * vertex;
    vec3 worldPos = (world * vertex).xyz;
    vec3 camera = cameraPosition;
    vec3 light = normalize(lightPosition.xyz - lightPosition.w * worldPos);
    oWorldPos = worldPos;
    oUv = uv0;
    oBumpUv1 = uv0 * WaveTiles(1.0) + bumpDispl1.xy * time;
    oBumpUv2 = uv0 * WaveTiles(1.37) + bumpDispl2.xy * time;
    oBumpUv3 = uv0 * WaveTiles(0.71) + bumpDispl3.xy * time;
    oToHighlight = sun_position - worldPos;
    ObjectScattering(worldPos, camera, light, oInscatter, oAttenuation);
}
