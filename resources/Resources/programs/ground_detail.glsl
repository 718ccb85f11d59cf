// The ground up close, shared by the land and the ocean programs (after sphere_map.glsl):
// the coast from its signed distance field, the detail of the ground by its cover, and the
// streets and buildings that shape the towns' lights.
//
// detailParams: (ground detail, coast from the field, town detail, night glow's bloom), each
// faded in by the view scale; 0, 0, 0, 1 from afar, where nothing here is sampled.
// detailShown: (the coast field is bound, the detail textures are bound), 0 or 1.
// detailTiles: tiles across the map of the fine and the coarse ground detail (u, v each);
// townTiles: those of the towns' pattern.
uniform vec4 detailParams;
uniform vec2 detailShown;
uniform vec4 detailTiles;
uniform vec2 townTiles;
uniform sampler2D coastMap;
uniform sampler2D detailMap1;
uniform sampler2D detailMap2;

// The field holds the distance in its own pixels, COAST_BAND each side, as 128 + d / band * 127.
#define COAST_BAND 4.0

float CoastWeight()
{
    return clamp(detailParams.y, 0.0, 1.0) * detailShown.x;
}

// Signed distance from the coast in field pixels, positive over land.
float CoastDistance(vec2 uv, vec2 gradientX, vec2 gradientY)
{
    float f = textureGrad(coastMap, uv, gradientX, gradientY).r;
    return (f * 255.0 - 128.0) / 127.0 * COAST_BAND;
}

// The way inland across the field at uv (a unit step in uv, or zero far from the coast).
vec2 CoastInland(vec2 uv, float distance, vec2 gradientX, vec2 gradientY)
{
    vec2 texel = 1.0 / vec2(textureSize(coastMap, 0));
    float east = CoastDistance(uv + vec2(texel.x, 0.0), gradientX, gradientY) - distance;
    float north = CoastDistance(uv - vec2(0.0, texel.y), gradientX, gradientY) - distance;
    vec2 g = vec2(east, -north);
    return dot(g, g) > 1e-6 ? normalize(g) * texel : vec2(0.0);
}

// Water (1) or land (0) at the coast of the field, smoothed over one pixel of the screen.
float CoastWater(float distance)
{
    float w = max(fwidth(distance), 1e-4);
    return clamp(0.5 - distance / w, 0.0, 1.0);
}

// The share of each cover that the day colour shows: (desert, grassland, savanna) and
// (forest, snow, rock), summing to 1.
void GroundCovers(vec3 c, out vec3 covers1, out vec3 covers2)
{
    float l = dot(c, vec3(0.299, 0.587, 0.114));
    float top = max(c.r, max(c.g, c.b));
    float saturation = (top - min(c.r, min(c.g, c.b))) / max(top, 1e-3);
    float grey = 1.0 - smoothstep(0.08, 0.22, saturation);
    float snow = smoothstep(0.5, 0.75, l) * grey;
    float green = smoothstep(-0.01, 0.05, c.g - c.r);
    float dry = smoothstep(0.02, 0.1, c.r - c.g);
    float forest = green * (1.0 - smoothstep(0.12, 0.24, l));
    float grassland = green * smoothstep(0.12, 0.24, l);
    float desert = dry * smoothstep(0.3, 0.45, l);
    float savanna = (1.0 - green) * (1.0 - desert) * (1.0 - grey) * 0.8;
    float rock = grey * (1.0 - snow);
    covers1 = vec3(desert, grassland * (1.0 - grey), savanna);
    covers2 = vec3(forest * (1.0 - grey), snow, rock);
    float sum = covers1.x + covers1.y + covers1.z + covers2.x + covers2.y + covers2.z;
    covers1 /= max(sum, 1e-3);
    covers2 /= max(sum, 1e-3);
}

// The detail's brightness factor for the ground of colour c at uv (1 on average).
float GroundDetail(vec3 c, vec2 uv)
{
    vec3 covers1, covers2;
    GroundCovers(c, covers1, covers2);
    // 128 of 255 is the ground's own brightness.
    const float unit = 255.0 / 128.0;
    vec2 fine = uv * detailTiles.xy;
    vec2 coarse = uv * detailTiles.zw;
    float f = dot(texture(detailMap1, fine).rgb, covers1) + dot(texture(detailMap2, fine).rgb, covers2);
    float k = dot(texture(detailMap1, coarse).rgb, covers1) + dot(texture(detailMap2, coarse).rgb, covers2);
    return clamp(f * unit, 0.2, 2.0) * clamp(mix(1.0, k * unit, 0.7), 0.3, 1.8);
}

// The towns' lights up close: the streets bright, the buildings dimmer, (1 on average over
// a town).
float TownPattern(vec2 uv)
{
    vec2 t = uv * townTiles;
    float streets = texture(detailMap2, t).a;
    float buildings = texture(detailMap1, t * 3.0).a;
    return streets * 2.2 + buildings * 0.5;
}
