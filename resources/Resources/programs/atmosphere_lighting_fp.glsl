#version 330 core
// The simple atmosphere: a glow towards the shell's rim, in the sunlight on the day side
// (orange where the sun stands low) and in the night ambient on the night side.

uniform vec4 lightPosition;
uniform vec3 cameraPosition;
uniform vec3 v3LightCol;
uniform vec4 v4AmbientColor;
uniform vec4 v4DayAmbientColor;
uniform vec3 v3AngleContortionColor;
uniform float fTerminatorOffset;
uniform float fTerminatorClarity;
uniform float alpha;
uniform vec4 skyColour;

in vec3 oWorldPos;
in vec3 oNormal;
in float oContortion;

out vec4 fragColour;

void main()
{
    vec3 up = normalize(oWorldPos);
    vec3 toLight = normalize(lightPosition.xyz - oWorldPos * lightPosition.w);
    vec3 toEye = normalize(cameraPosition - oWorldPos);
    float sunHeight = dot(up, toLight) + fTerminatorOffset;
    float dayLight = smoothstep(-0.2, 0.25, sunHeight * max(fTerminatorClarity, 0.01));
    // Brightest where the line of sight grazes the shell; a far camera sees a thinner rim.
    float grazing = 1.0 - abs(dot(normalize(oNormal), toEye));
    float rim = pow(grazing, 2.0 + 6.0 * (1.0 - clamp(oContortion + v3AngleContortionColor.z, 0.0, 1.0)));
    // Where the sun stands low the air glows orange instead of blue, as along the terminator
    // seen from orbit.
    vec3 sky = mix(vec3(1.0, 0.5, 0.22), skyColour.rgb, smoothstep(0.0, 0.35, sunHeight));
    vec3 colour = sky * (v3LightCol * dayLight + v4DayAmbientColor.rgb * v4DayAmbientColor.a * dayLight)
                  + skyColour.rgb * v4AmbientColor.rgb * v4AmbientColor.a * (1.0 - dayLight);
    fragColour = vec4(colour, clamp(rim * alpha * skyColour.a, 0.0, 1.0));
}
