#version 330 core
// A shell of the cloud cover: the light scattered between the camera and the cloud, the
// horizon fog colour behind it, the distance for the layer's fog range, where on the map
// the layer reads its clouds (it changes slowly across a triangle), and how far the line
// of sight to the point passes outside the globe.
//
// The shells facing away from the camera lie mostly behind the globe. The open sea writes
// no depth, so the globe hides them only in the fragment program, and each such fragment
// would still be shaded first: the clip distance cuts the hidden part of every triangle
// off before it is rasterised, and the fragment program keeps the exact test for the thin
// seam along the globe's edge. The scattering is left out at corners whose triangles are
// all cut off or all culled.

#include "scattering_common.glsl"

uniform mat4 worldViewProj;
uniform mat4 world;
uniform mat4 viewProj;
uniform vec4 viewportSize;      // (width, height, 1 / width, 1 / height) in pixels
uniform vec3 cameraPosition;
uniform vec4 lightPosition;
uniform float shellSide;        // 1 where the pass draws the shell's outer side, -1 its inner side
uniform float cellAngle;        // the angle the largest triangle of the shell spans, in radians
uniform float shellSpacing;     // the radial distance from one shell to the next
uniform float shellLift;        // this shell's height over the stack's lowest
uniform int channel;

in vec4 vertex;
in vec3 normal;
in vec2 uv0;

out vec3 oWorldPos;
out vec2 oUv;
out vec3 oInscatter;
out vec3 oAttenuation;
out vec3 oFogColour;
out float oDistance;
out float oClearance;

// The distance from the globe's surface to the point of the segment from the camera to
// `worldPos` nearest the globe's centre: negative where the globe hides the point. Large
// where there is nothing to hide (no globe radius, or the camera inside the globe).
float Clearance(vec3 worldPos, vec3 camera)
{
    float globeRadius = heightParameters.x;
    float cameraSquared = dot(camera, camera);
    if (globeRadius <= 0.0 || cameraSquared <= globeRadius * globeRadius) return 1e6;
    vec3 ray = worldPos - camera;
    float len = length(ray);
    if (len < 1e-3) return 1e6;
    vec3 dir = ray / len;
    float t = clamp(-dot(camera, dir), 0.0, len);
    return length(camera + dir * t) - globeRadius;
}

// How many pixels apart on the screen `worldPos` and `worldPos` + `step` lie; large when
// either lies behind the camera.
float PixelsApart(vec3 worldPos, vec3 step)
{
    vec4 a = viewProj * vec4(worldPos, 1.0);
    vec4 b = viewProj * vec4(worldPos + step, 1.0);
    if (a.w <= 1e-3 || b.w <= 1e-3) return 1e6;
    return length((b.xy / b.w - a.xy / a.w) * 0.5 * viewportSize.xy);
}

void main()
{
    gl_Position = worldViewProj * vertex;
    vec3 worldPos = (world * vertex).xyz;
    vec3 camera = cameraPosition;
    vec3 light = normalize(lightPosition.xyz - lightPosition.w * worldPos);
    float shellRadius = max(length(worldPos), 1e-3);
    vec3 up = worldPos / shellRadius;
    vec3 toEye = camera - worldPos;
    float eyeDistance = max(length(toEye), 1e-3);
    float rise = -dot(toEye, up) / eyeDistance;  // the line of sight's climb through the shell
    oWorldPos = worldPos;
    oClearance = Clearance(worldPos, camera);
    // Linear across a triangle the clearance errs by a fraction of a unit over the shells'
    // triangles; the margin keeps every visible fragment well clear of the cut.
    float margin = 0.005 * max(heightParameters.x, 0.0);
    gl_ClipDistance[0] = oClearance + margin;

    // The corner's triangles lie within a triangle's span of it: where they are all cut
    // off, or all face the side the pass culls, nothing reads the scattering.
    float span = cellAngle * shellRadius;
    float slack = cellAngle * (1.0 + shellRadius / eyeDistance);
    bool unseen = oClearance < -(span + margin) || rise * shellSide > slack;
    oInscatter = vec3(0.0);
    oAttenuation = vec3(1.0);
    oFogColour = vec3(0.0);
    if (!unseen) {
        ObjectScattering(worldPos, camera, light, oInscatter, oAttenuation);
        oFogColour = FogSectorColour(worldPos, camera);
    }
    oDistance = eyeDistance;

    // Where on the map the layer reads its clouds. The east and north of the map here.
    vec3 east = vec3(-up.y, up.x, 0.0);
    float circle = length(east);
    east = circle > 1e-4 ? east / circle : vec3(1.0, 0.0, 0.0);
    vec3 north = cross(up, east);
    float metresU = 6.2831853 * shellRadius * max(circle, 0.02);
    float metresV = 3.1415927 * shellRadius;
    vec2 uv = uv0;
    // Seen at a slant, one shell's clouds stand off the next one's on the screen: the
    // line of sight crosses the next shell down a long way further on. Where that is more
    // than a pixel, the stack shows as a pile of sheets, each edge repeated in fine
    // parallel steps. Each shell then reads the map nearer to where the line of sight
    // crosses the lowest shell, so that one shell's copy of a cloud stands a pixel off the
    // next one's: the copies run into one soft edge, as a cloud's would. Seen from steeply
    // above, where the shells stand less than a pixel apart, nothing moves.
    if (shellSpacing > 0.0 && shellLift != 0.0) {
        vec3 sight = -toEye / eyeDistance;
        vec3 down = (sight - up * rise) * (-shellSpacing / (rise < 0.0 ? min(rise, -0.05) : max(rise, 0.05)));
        float apart = PixelsApart(worldPos, down);
        if (apart > 1.0) {
            vec3 shift = down * (shellLift / shellSpacing) * (1.0 - 1.0 / apart);
            uv += vec2(dot(shift, east) / metresU, -dot(shift, north) / metresV);
        }
    }
    // Each layer a little offset, so that the edges of the stack do not coincide; no more
    // than a pixel from the next layer, for the same reason.
    vec2 offset = vec2(0.0007, -0.0004);
    vec3 offsetStep = east * (offset.x * 6.2831853 * shellRadius * circle) - north * (offset.y * metresV);
    uv += offset * float(channel) / max(1.0, PixelsApart(worldPos, offsetStep));
    oUv = uv;
}
