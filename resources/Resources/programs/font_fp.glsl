#version 330 core

// The glyph from the atlas in the text's colour.
uniform sampler2D atlas;

in vec2 oUv;
in vec4 oColour;

out vec4 fragColour;

void main()
{
    fragColour = texture(atlas, oUv) * oColour;
}
