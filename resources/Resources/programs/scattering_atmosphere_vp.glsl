#version 330 core
// The scattering atmosphere: a ring facing the camera around the globe. Each vertex stands
// for a line of sight from the camera; the light scattered along that line inside the
// atmosphere's shell (up to the ground where the line meets it) gives its colour.
//
// The ring's circles are spread over the lines of sight that can meet the air, for the
// camera where it stands: the innermost just inside the globe's outline, the outermost
// where the lines graze the top of the air or, for a camera inside the air, level with the
// camera (the air's light fades out over the last degrees below that; the sky overhead
// stays dark, as from space). The mesh only gives each circle its place in that order (its
// radius between the mesh's innermost and outermost circles) and each point its bearing
// around the ring. The circles are even in the angle from the line to the globe's centre,
// so that they lie evenly on the screen at every distance, and none is spent on empty
// space. Each point stands as far from the camera as the globe's centre: behind the globe
// where the globe covers it.

#include "scattering_common.glsl"

uniform mat4 viewProj;
uniform mat4 world;
uniform vec3 cameraPosition;  // world space
uniform vec4 lightPosition;   // world space; w = 0: the direction towards the sun
uniform vec4 ringMeshRadii;   // (innermost, outermost circle of the mesh, -, -)
uniform float ringMeshSegments;  // the mesh's points per circle

in vec4 vertex;
in vec4 colour;

out vec3 oRayleigh;
out vec3 oMie;
out vec3 oDirection;  // from the vertex towards the camera
out float oAlpha;
flat out vec3 oPhase;  // (gtemp, two_g, g2_add1): the Mie phase's constants

const float kHalfPi = HALF_PI;
const float kFadeAngle = 0.2;  // radians below the camera's level

// The circles of the mesh stand some 100 units apart, far closer on the screen than the
// glow's colour changes; each thin strip between two of them costs the rasteriser its whole
// 4x4 pixel blocks. The circles are taken in groups of `kRingGroup` that share one place, so
// that only the strips between groups have an area (the others give no fragments): the
// ring's place (0 innermost, 1 outermost) for a mesh circle of `radius`.
const float kRingGroup = 4.0;

float RingPlace(float radius)
{
    float extent = max(ringMeshRadii.y - ringMeshRadii.x, 1e-3);
    // The mesh's circles, counted from the outermost (0) to the innermost.
    float steps = max(ceil(extent / 100.0), 1.0);
    float circle = floor((ringMeshRadii.y - radius) * steps / extent + 0.5);
    float groups = max(floor(steps / kRingGroup), 1.0);
    return 1.0 - min(floor(circle / kRingGroup) / groups, 1.0);
}

// The bearing of a mesh point around the ring, the same for every circle of one of the
// mesh's segments (the points of a group must meet exactly: strips that overlap by a
// rounding error would add their light twice).
vec2 RingBearing(vec2 point)
{
    float segment = TWO_PI / ringMeshSegments;
    float index = mod(floor(atan(point.y, point.x) / segment + 0.5) + ringMeshSegments, ringMeshSegments);
    return vec2(cos(index * segment), sin(index * segment));
}

void main()
{
    vec3 camera = cameraPosition;
    float distance = max(length(camera), 1e-3);
    // The angles from the line to the centre: to the globe's outline and to the top of the
    // air's shell (a right angle for a camera inside the air).
    float outline = asin(clamp(heightParameters.x / distance, 0.0, 1.0));
    float airTop = asin(clamp(1.0 / (v4RadiusValues.x * distance), 0.0, 1.0));
    float inner = 0.99 * outline;
    float outer = max(airTop, inner);
    float radius = length(vertex.xz);
    float place = RingPlace(radius);
    vec2 bearing = RingBearing(vertex.xz);
    float angle = mix(inner, outer, place);
    // The ring's own frame: +Y from the camera towards the centre.
    vec3 towards = normalize(mat3(world) * vec3(sin(angle) * bearing.x, cos(angle), sin(angle) * bearing.y));
    vec3 worldPos = camera + towards * distance;
    vec4 p = viewProj * vec4(worldPos, 1.0);
    // Points beyond the far clip distance are put on the far plane.
    p.z = min(p.z, p.w);
    gl_Position = p;

    vec3 light = normalize(lightPosition.xyz - lightPosition.w * worldPos);
    vec3 dir = worldPos - camera;
    oDirection = -dir;
    dir = normalize(dir);

    oRayleigh = vec3(0.0);
    oMie = vec3(0.0);
    oAlpha = 0.0;
    oPhase = vec3(gtemp, two_g, g2_add1);
    float nearT, farT;
    if (IntersectSphere(camera, dir, v4RadiusValues.y, nearT, farT)) {
        float groundNear, groundFar;
        // The ground hides what lies behind it.
        if (IntersectSphere(camera, dir, v4RadiusValues.w, groundNear, groundFar) && groundNear > 0.0) {
            farT = min(farT, groundNear);
        }
        float startT = max(nearT, 0.0);
        if (farT > startT) {
            SkyScattering(camera + dir * startT, dir, farT - startT, light, oRayleigh, oMie);
            oRayleigh *= v3InvWavelengthKrESun;
            oMie *= KmESun;
            oAlpha = colour.a * (1.0 - smoothstep(kHalfPi - kFadeAngle, kHalfPi, angle));
        }
    }
}
