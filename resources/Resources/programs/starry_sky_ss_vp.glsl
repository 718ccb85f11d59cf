#version 330 core

// The stars of the catalogue as sharp points on the screen, one GL point per star at its
// place; gl_PointSize makes the point the star's sprite, and the fragment program shapes
// the star within it from gl_PointCoord.
// A star is a small round core of about a pixel, as a star is on a photograph: its light
// grows with the square of the star's place between the visibility limit (magnitude
// minVisibleMagn: faint) and the brightest star (magnAmplitude magnitudes brighter: full
// light), so that the many faint stars stay dim; the brightest stars overexpose a little
// more of their core and wear a faint glow, and so look a little larger. Stars beyond the
// limit vanish: their point is put outside the clip volume and draws nothing. The point is
// only as large as the star's light reaches (down to the last grey level), and never
// larger than minScale + scaleAmplitude times the square of that place, in pixels. Each
// star twinkles at its own two rates (uv0) from the two phases; twinkleAmbient is the
// share of its light that stays. The sky lies beyond the far clip distance: the points are
// put on the far plane.
#include "pi.glsl"
uniform mat4 worldViewProj;
uniform float twinkleAmbient;
uniform float minVisibleMagn;
uniform float magnAmplitude;
uniform float minScale;
uniform float scaleAmplitude;
uniform float time1;
uniform float time2;
uniform float alpha;

in vec4 vertex;
in vec4 colour;
in vec2 uv0;  // twinkle rates
in vec2 uv1;  // magnitude

out vec4 oColour;      // the star's colour; its light in a
flat out vec4 oShape;  // the core's radius (sigma, pixels), its overexposure, the glow's strength and reach (pixels)
flat out float oSize;  // the point's side in pixels

void main()
{
    vec4 p = worldViewProj * vec4(vertex.xyz, 1.0);
    float t = (minVisibleMagn - uv1.x) / max(magnAmplitude, 0.0001);
    float visible = step(0.0, t);
    t = clamp(t, 0.0, 1.0);
    float t2 = t * t;
    float t4 = t2 * t2;

    // A phase of its own for each star, from where it stands.
    float own = fract(sin(dot(vertex.xyz / 300000000.0, vec3(12.9898, 78.233, 37.719))) * 43758.547) * TWO_PI;
    float wave = 0.5 + 0.5 * sin(4.0 * (uv0.x * time1 + uv0.y * time2) + own);
    float twinkle = twinkleAmbient + (1.0 - twinkleAmbient) * wave;
    float light = (0.12 + 0.88 * t2) * twinkle * alpha * visible;

    float sigma = 0.6 + 0.5 * t4;
    float gain = 1.0 + 6.0 * t4;
    float glow = 0.15 * smoothstep(0.6, 1.0, t);
    float reach = 1.0 + 1.5 * t2;
    // Where the light falls under the last grey level, and a pixel more for the edge.
    float core = sigma * sqrt(2.0 * log(max(255.0 * light * gain, 1.0)));
    float halo = reach * log(max(255.0 * light * glow, 1.0));
    float half_ = min(max(core, halo) + 1.0, 0.5 * (minScale + scaleAmplitude * t2));
    bool shown = light * gain >= 1.0 / 255.0;

    p.z = p.w;
    // A star without light leaves the clip volume (before the near plane), so that its
    // point draws no fragment.
    gl_Position = shown ? p : vec4(0.0, 0.0, -2.0, 1.0);
    // A whole number of pixels: llvmpipe spans gl_PointCoord over the size rounded to
    // whole pixels, so that with a fraction the star's light would fall off too soon.
    float side = ceil(2.0 * half_);
    gl_PointSize = side;
    oColour = vec4(colour.rgb, colour.a * light);
    oShape = vec4(sigma, gain, glow, reach);
    oSize = side;
}
