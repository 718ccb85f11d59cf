#version 330 core

// The colour, darker where the surface turns away from the camera; full where there is no
// normal to tell.
uniform vec4 colour;

in vec3 oViewNormal;

out vec4 fragColour;

void main()
{
    float shade = 1.0;
    float squared = dot(oViewNormal, oViewNormal);
    if (squared > 1e-12)
        shade = 0.45 + 0.55 * abs(oViewNormal.z) * inversesqrt(squared);
    fragColour = vec4(colour.rgb * shade, colour.a);
}
