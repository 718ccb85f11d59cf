#version 330 core
// The globe's mask for the sky: the disc that a sphere of `maskRadius` round the object's
// origin covers as the camera sees it. The outline of a sphere seen from a point is the
// circle where the lines of sight touch it: centred on the line to the camera at
// r^2 / d from the centre, of radius r sqrt(1 - r^2 / d^2), for a camera at distance d.
// The mesh is the rim's polygon: its points (z = 1) carry their bearing in x and y (a
// point with z = 0 would stand at the disc's centre). A camera inside the sphere gets no
// disc (every point at the centre).

uniform mat4 worldViewProj;
uniform vec4 cameraPosition;  // in the object's space
uniform float maskRadius;

in vec4 vertex;

void main()
{
    vec3 camera = cameraPosition.xyz;
    float d = length(camera);
    float r = maskRadius;
    vec3 toward = d > 0.0 ? camera / d : vec3(0.0, 0.0, 1.0);
    float share = d > r ? r / d : 1.0;
    vec3 middle = toward * (r * share);
    float spread = r * sqrt(max(1.0 - share * share, 0.0));
    vec3 helper = abs(toward.z) < 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    vec3 across = normalize(cross(helper, toward));
    vec3 up = cross(toward, across);
    vec3 p = middle + spread * vertex.z * (vertex.x * across + vertex.y * up);
    gl_Position = worldViewProj * vec4(p, 1.0);
}
