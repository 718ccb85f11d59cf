#version 330 core
// The scattering atmosphere: a flat ring facing the camera around the globe. Each vertex
// stands for the line of sight through it; the light scattered along that line inside the
// atmosphere's shell (up to the ground where the line meets it) gives its colour.

#include "scattering_common.glsl"

uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec3 cameraPosition;  // world space
uniform vec4 lightPosition;   // world space; w = 0: the direction towards the sun

in vec4 vertex;
in vec4 colour;

out vec3 oRayleigh;
out vec3 oMie;
out vec3 oDirection;  // from the vertex towards the camera
out float oAlpha;
flat out vec3 oPhase;  // (gtemp, two_g, g2_add1): the Mie phase's constants

void main()
{
    gl_Position = worldViewProj * vertex;
    vec3 camera = cameraPosition;
    vec3 worldPos = (world * vertex).xyz;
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
            oAlpha = colour.a;
        }
    }
}
