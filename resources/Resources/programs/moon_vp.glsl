#version 330 core

// The Moon on the sky sphere, put on the far plane (it lies beyond the far clip distance).
// Its normal goes to the fragment program in world space, where the sun's direction lights
// it: seen from the Earth it shows the phase of the day.
uniform mat4 worldViewProj;
uniform mat4 world;
uniform vec3 moonPos;       // the Moon's centre in the scene
uniform vec3 sunDirection;  // from the globe's centre towards the sun, unit length

in vec4 vertex;
in vec3 normal;
in vec2 uv0;

out vec2 oUv;
out vec3 oNormal;
out vec3 oSun;
out float oLimb;

void main()
{
    vec4 p = worldViewProj * vertex;
    p.z = p.w;
    gl_Position = p;
    // The map's centre (the near side) lies on the mesh's local -Y, but the Moon turns its
    // local +Y to the Earth: the map is read half a turn round.
    oUv = uv0 + vec2(0.5, 0.0);
    oNormal = normalize(mat3(world) * normal);
    // The sun lies about 400 times farther than the Moon: its light reaches the Moon along
    // the direction from the globe.
    oSun = normalize(sunDirection);
    // How squarely the surface faces the Earth (the Moon's limb darkens a little).
    oLimb = max(dot(oNormal, normalize(-moonPos)), 0.0);
}
