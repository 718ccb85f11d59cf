#version 330 core

// A flare quad in pixels: turned and scaled about its centre, moved to "position" (pixels
// from the viewport's top left corner), drawn over everything.
uniform mat4 m4Rotation;
uniform vec3 position;
uniform vec4 viewportSize;  // width, height, 1 / width, 1 / height

in vec4 vertex;
in vec2 uv0;

out vec2 oUv;

void main()
{
    vec4 corner = m4Rotation * vec4(vertex.xy, 0.0, 1.0);
    vec2 pixel = position.xy + corner.xy;
    gl_Position = vec4(pixel.x * viewportSize.z * 2.0 - 1.0, 1.0 - pixel.y * viewportSize.w * 2.0, 0.0, 1.0);
    oUv = uv0;
}
