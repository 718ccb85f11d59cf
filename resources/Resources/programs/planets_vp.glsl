#version 330 core

// A planet on the sky sphere. The body is turned so that its local -Y side faces the sun,
// so it is lit in its own frame. It lies beyond the far clip distance and is put on the far
// plane; a ringed planet keeps a thin depth range of its own there, so that the body and its
// rings hide each other.
uniform mat4 worldViewProj;
#ifdef DEPTH_WITHIN_BODY
uniform mat4 worldView;
#endif

in vec4 vertex;
in vec3 normal;
in vec2 uv0;

out vec2 oUv;
out vec3 oNormal;

void main()
{
    vec4 p = worldViewProj * vertex;
#ifdef DEPTH_WITHIN_BODY
    vec3 centre = (worldView * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
    vec3 here = (worldView * vertex).xyz;
    float extent = max(length(here - centre), 1e-3);
    float nearer = clamp((length(here) - length(centre)) / extent, -1.0, 1.0);
    p.z = (0.9995 + 0.0004 * nearer) * p.w;
#else
    p.z = p.w;
#endif
    gl_Position = p;
    oUv = uv0;
    oNormal = normal;
}
