#version 330 core
// A shell of the cloud cover: the mesh that carries it, drawn at the radius the shell is
// given so that it covers every level it draws, the light scattered between the camera and
// the shell's first and last levels, the horizon fog colour behind them, and how far the
// line of sight to the point passes outside the globe. Where on the map each level reads
// its clouds the fragment program finds along the line of sight.
//
// The shells facing away from the camera lie mostly behind the globe. The open sea writes
// no depth, so the globe hides them only in the fragment program, and each such fragment
// would still be shaded first: the clip distance cuts the hidden part of every triangle
// off before it is rasterised, and the fragment program keeps the exact test for the thin
// seam along the globe's edge. The scattering is left out at corners whose triangles are
// all cut off or all culled.

#include "scattering_common.glsl"

uniform mat4 world;
uniform mat4 viewProj;
uniform vec3 cameraPosition;
uniform vec4 lightPosition;
uniform float shellSide;        // 1 where the pass draws the levels' outer sides, -1 their inner sides
uniform float cellAngle;        // the angle the largest triangle of the mesh spans, in radians
uniform float carrierRadius;    // the radius of the sphere the mesh is drawn on
uniform float stackBase;        // the radius of the stack's lowest level
uniform float shellSpacing;     // the radial distance from one level to the next
uniform float shellLift;        // the shell's first level over the stack's lowest
uniform float shellLevels;      // how many levels the shell draws

in vec4 vertex;

out vec3 oWorldPos;
out vec3 oInscatter;
out vec3 oAttenuation;
out vec3 oLastInscatter;
out vec3 oLastAttenuation;
out vec3 oFogColour;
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

// Where the line of sight from `camera` along `dir` crosses the sphere of `radius` on the
// side the shell shows (as the fragment program finds it), or its deepest point.
vec3 LevelPoint(vec3 camera, vec3 dir, float radius)
{
    float b = dot(camera, dir);
    float c = dot(camera, camera) - radius * radius;
    float t = max(-b, 0.0);
    float det = b * b - c;
    if (det >= 0.0) {
        float root = sqrt(det);
        float crossing = shellSide > 0.0 ? -b - root : -b + root;
        if (crossing > 0.0 && (shellSide < 0.0 || c > 0.0)) t = crossing;
    }
    return camera + dir * t;
}

void main()
{
    vec3 camera = cameraPosition;
    vec3 up = normalize((world * vertex).xyz);
    vec3 worldPos = up * carrierRadius;
    gl_Position = viewProj * vec4(worldPos, 1.0);
    vec3 light = normalize(lightPosition.xyz - lightPosition.w * worldPos);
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
    float span = cellAngle * carrierRadius;
    float slack = cellAngle * (1.0 + carrierRadius / eyeDistance);
    bool unseen = oClearance < -(span + margin) || rise * shellSide > slack;
    oInscatter = vec3(0.0);
    oAttenuation = vec3(1.0);
    oLastInscatter = vec3(0.0);
    oLastAttenuation = vec3(1.0);
    oFogColour = vec3(0.0);
    if (!unseen) {
        vec3 dir = -toEye / eyeDistance;
        float first = stackBase + shellLift;
        ObjectScattering(LevelPoint(camera, dir, first), camera, light, oInscatter, oAttenuation);
        oLastInscatter = oInscatter;
        oLastAttenuation = oAttenuation;
        if (shellLevels > 1.5) {
            float last = first + (shellLevels - 1.0) * shellSpacing;
            ObjectScattering(LevelPoint(camera, dir, last), camera, light, oLastInscatter, oLastAttenuation);
        }
        oFogColour = FogSectorColour(worldPos, camera);
    }
}
