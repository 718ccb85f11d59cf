#version 330 core

// Wide lines on the sky. A segment from A to B is a quad of four vertices: B and A with the
// segment's direction d as their normal, then A and B with -d. Each vertex moves sideways on
// screen, across the segment's projected direction, by half the line width; the sign of the
// normal picks the side. What the sky draws lies past the far clip distance, so it is put on
// the far plane.
uniform mat4 worldViewProj;
uniform vec4 viewportSize;  // width, height, 1 / width, 1 / height
uniform float line_width;   // pixels
uniform vec4 color;
uniform float alpha;

in vec4 vertex;
in vec3 normal;

out vec4 oColour;

void main()
{
    vec4 p = worldViewProj * vertex;
    vec4 d = worldViewProj * vec4(normal, 0.0);
    // The direction in which the projected point moves along the segment, in pixels.
    vec2 along = (d.xy * p.w - p.xy * d.w) * viewportSize.xy;
    float len = length(along);
    vec2 side = len > 0.0 ? vec2(-along.y, along.x) / len : vec2(0.0);
    // Half the width on each side: line_width / 2 pixels are line_width / size in clip units.
    p.xy += side * line_width * viewportSize.zw * p.w;
    p.z = p.w;
    gl_Position = p;
    oColour = vec4(color.rgb, color.a * alpha);
}
