#version 330 core

// A deep-space sphere around everything, seen from inside. It lies beyond the far clip
// distance and is put on the far plane.
uniform mat4 worldViewProj;

in vec4 vertex;
in vec2 uv0;

out vec2 oUv;

void main()
{
    vec4 p = worldViewProj * vertex;
    p.z = p.w;
    gl_Position = p;
    // The sky map shows the sky as seen from inside, east to the left: its u runs against
    // the sphere's longitude.
    oUv = vec2(1.0 - uv0.x, uv0.y);
}
