// Sampling of the globe's latitude-longitude maps (u along the longitude, v along the
// latitude). Towards a pole a step in longitude covers less and less ground, so the screen
// gradient of u grows without bound and the automatic mipmap choice falls to the smallest
// levels there: the average of the whole map shows as a disc at each pole. Scaled by the
// radius of the circle of latitude, the gradient asks for the level the ground's own size
// needs. `up` is the unit vector from the globe's centre (the pole on +Z).

void SphereMapGradients(vec2 uv, vec3 up, out vec2 gradientX, out vec2 gradientY)
{
    float circle = clamp(length(up.xy), 0.0, 1.0);
    gradientX = dFdx(uv) * vec2(circle, 1.0);
    gradientY = dFdy(uv) * vec2(circle, 1.0);
}

vec4 SphereMapTexture(sampler2D map, vec2 uv, vec3 up)
{
    vec2 gradientX, gradientY;
    SphereMapGradients(uv, up, gradientX, gradientY);
    return textureGrad(map, uv, gradientX, gradientY);
}
