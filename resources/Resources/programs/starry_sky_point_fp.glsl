#version 330 core

// A star as a sharp point: a round core of the star's colour, a pixel or so across (its
// overexposed middle a little paler), with a faint glow around the brightest stars; alpha
// carries the light. The fragment's place within the GL point (gl_PointCoord, 0 to 1
// across its side of oSize pixels) gives its distance from the star's centre.
in vec4 oColour;
flat in vec4 oShape;  // the core's sigma (pixels), its overexposure, the glow's strength and reach (pixels)
flat in float oSize;  // the point's side in pixels

out vec4 fragColour;

void main()
{
    vec2 offset = (gl_PointCoord - 0.5) * oSize;
    float r2 = dot(offset, offset);
    float core = oShape.y * exp(-0.5 * r2 / (oShape.x * oShape.x));
    float glow = oShape.z * exp(-sqrt(r2) / oShape.w);
    float light = oColour.a * (core + glow);
    vec3 colour = mix(oColour.rgb, vec3(1.0), 0.35 * clamp(light - 1.0, 0.0, 1.0));
    fragColour = vec4(colour, min(light, 1.0));
}
