#version 330 core

// Text quads given in pixels of the viewport (x right, y down) mapped to the screen.
uniform vec4 viewportSize;  // width, height, 1 / width, 1 / height
uniform float targetFlipping;  // -1 where the render target is stored upside down, else 1

in vec4 vertex;
in vec4 colour;
in vec2 uv0;

out vec2 oUv;
out vec4 oColour;

void main()
{
    gl_Position = vec4(vertex.x * 2.0 * viewportSize.z - 1.0,
                       (1.0 - vertex.y * 2.0 * viewportSize.w) * targetFlipping, 0.0, 1.0);
    oUv = uv0;
    oColour = colour;
}
