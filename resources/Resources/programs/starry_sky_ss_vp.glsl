#version 330 core

// The stars of the catalogue as screen-space sprites. The four vertices of a star all hold
// its centre; the corner (uv0) moves each of them by half the sprite's size in pixels. The
// size and the brightness grow with the square of the star's place between the visibility
// limit (magnitude minVisibleMagn: the size minScale, faint) and the brightest star
// (magnAmplitude magnitudes brighter: the size minScale + scaleAmplitude, full light), so
// that the many faint stars stay small and dim; stars beyond the limit vanish. Each star twinkles at its own two
// rates (uv1) from the two phases; twinkleAmbient is the share of its light that stays.
// The sky lies beyond the far clip distance: the sprites are put on the far plane.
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

out vec2 oUv;
out vec4 oColour;

void main()
{
    vec4 p = worldViewProj * vec4(vertex.xyz, 1.0);
    float t = (minVisibleMagn - uv2.x) / max(magnAmplitude, 0.0001);
    float visible = step(0.0, t);
    t = clamp(t, 0.0, 1.0);
    float t2 = t * t;
    float size = (minScale + scaleAmplitude * t2) * visible;

    // A phase of its own for each star, from where it stands.
    float own = fract(sin(dot(vertex.xyz / 300000000.0, vec3(12.9898, 78.233, 37.719))) * 43758.547) * 6.2831853;
    float wave = 0.5 + 0.5 * sin(4.0 * (uv1.x * time1 + uv1.y * time2) + own);
    float twinkle = twinkleAmbient + (1.0 - twinkleAmbient) * wave;

    p.xy += (uv0 * 2.0 - 1.0) * size * viewportSize.zw * p.w;
    p.z = p.w;
    gl_Position = p;
    oUv = uv0;
    oColour = vec4(colour.rgb, colour.a * (0.12 + 0.88 * t2) * twinkle * alpha * visible);
}
