#version 330 core

// The glyph's outline from the outline atlas, in black with the text's alpha.
uniform sampler2D atlas;

in vec2 oUv;
in vec4 oColour;

out vec4 fragColour;

void main()
{
    fragColour = vec4(0.0, 0.0, 0.0, texture(atlas, oUv).a * oColour.a);
}
