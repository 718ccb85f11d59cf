#version 330 core

// The stars of the catalogue as sharp points on the screen. The four vertices of a star all
// hold its centre; the corner (uv0) moves each of them by half the sprite's size in pixels.
// A star is a small round core of about a pixel, as a star is on a photograph: its light
// grows with the square of the star's place between the visibility limit (magnitude
// minVisibleMagn: faint) and the brightest star (magnAmplitude magnitudes brighter: full
// light), so that the many faint stars stay dim; the brightest stars overexpose a little
// more of their core and wear a faint glow, and so look a little larger. Stars beyond the
// limit vanish. The sprite is only as large as the star's light reaches (down to the last
// grey level), and never larger than minScale + scaleAmplitude times the square of that
// place, in pixels. Each star twinkles at its own two rates (uv1) from the two phases;
// twinkleAmbient is the share of its light that stays. The sky lies beyond the far clip
// distance: the sprites are put on the far plane.
uniform mat4 worldViewProj;
uniform vec4 viewportSize;  // width, height, 1 / width, 1 / height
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
in vec2 uv0;  // corner of the quad
in vec2 uv1;  // twinkle rates
in vec2 uv2;  // magnitude

out vec2 oOffset;      // pixels from the star's centre
out vec4 oColour;      // the star's colour; its light in a
flat out vec4 oShape;  // the core's radius (sigma, pixels), its overexposure, the glow's strength and reach (pixels)

void main()
{
    vec4 p = worldViewProj * vec4(vertex.xyz, 1.0);
    float t = (minVisibleMagn - uv2.x) / max(magnAmplitude, 0.0001);
    float visible = step(0.0, t);
    t = clamp(t, 0.0, 1.0);
    float t2 = t * t;
    float t4 = t2 * t2;

    // A phase of its own for each star, from where it stands.
    float own = fract(sin(dot(vertex.xyz / 300000000.0, vec3(12.9898, 78.233, 37.719))) * 43758.547) * 6.2831853;
    float wave = 0.5 + 0.5 * sin(4.0 * (uv1.x * time1 + uv1.y * time2) + own);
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
    half_ *= step(1.0 / 255.0, light * gain);

    p.xy += (uv0 * 2.0 - 1.0) * half_ * 2.0 * viewportSize.zw * p.w;
    p.z = p.w;
    gl_Position = p;
    oOffset = (uv0 * 2.0 - 1.0) * half_;
    oColour = vec4(colour.rgb, colour.a * light);
    oShape = vec4(sigma, gain, glow, reach);
}
