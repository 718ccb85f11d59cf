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
uniform sampler2D coastIndex;
uniform sampler2D detailMap1;
uniform sampler2D detailMap2;

// The field holds the distance in its own pixels, COAST_BAND each side, as 128 + d / band * 127.
#define COAST_BAND 4.0
// The field is kept only where it holds a coast: coastMap holds its blocks of COAST_BLOCK
// pixels that do, each as a tile with a border of COAST_BORDER of its neighbours' pixels
// round it, and coastIndex a pixel per block of the whole field with its tile's column and
// row (red, green; in 255ths). Blocks of one value share a tile. (The content's sizes:
// pack::kCoastFieldBlock, pack::kCoastTileBorder.)
#define COAST_BLOCK 16
#define COAST_BORDER 2.0
#define COAST_TILE (float(COAST_BLOCK) + 2.0 * COAST_BORDER)

// The whole field's size in its pixels.
vec2 CoastFieldSize()
{
    return vec2(textureSize(coastIndex, 0) * COAST_BLOCK);
}

// The field's share of the coast where the map's gradients are these. The field has no
// smaller levels (they would add a third to its memory for views that never need them):
// where a pixel of the screen spans two to four of its pixels (towards the horizon of a low
// view) it fades out, and the water mask, whose pixels are twice as wide there and which
// has its levels, draws the coast.
float CoastWeight(vec2 gradientX, vec2 gradientY)
{
    vec2 size = CoastFieldSize();
    float span = max(length(gradientX * size), length(gradientY * size));
    return clamp(detailParams.y, 0.0, 1.0) * detailShown.x * (1.0 - smoothstep(2.0, 4.0, span));
}

// Where the field's value at uv lies in coastMap (its texture coordinates): in the tile of
// the block under uv.
vec2 CoastTexel(vec2 uv)
{
    ivec2 blocks = textureSize(coastIndex, 0);
    vec2 p = uv * vec2(blocks);
    vec2 cell = floor(p);
    // Columns wrap round the globe; rows end at the poles.
    float column = cell.x - floor(cell.x / float(blocks.x)) * float(blocks.x);
    ivec2 block = ivec2(clamp(int(column), 0, blocks.x - 1), clamp(int(cell.y), 0, blocks.y - 1));
    vec2 tile = floor(texelFetch(coastIndex, block, 0).rg * 255.0 + 0.5);
    return (tile * COAST_TILE + COAST_BORDER + (p - cell) * float(COAST_BLOCK)) / vec2(textureSize(coastMap, 0));
}

// Signed distance from the coast in field pixels, positive over land, at a place of
// CoastTexel (or up to a pixel of the field from one: the tile's border holds the
// neighbours' pixels, so across a block's edge the value is the whole field's).
float CoastValue(vec2 texel)
{
    float f = textureLod(coastMap, texel, 0.0).r;
    return (f * 255.0 - 128.0) / 127.0 * COAST_BAND;
}

float CoastDistance(vec2 uv)
{
    return CoastValue(CoastTexel(uv));
}

// The way inland across the field at the place of CoastTexel `texel`, whose distance is
// `distance` (a unit step in the globe's uv, or zero far from the coast).
vec2 CoastInland(vec2 texel, float distance)
{
    vec2 step = 1.0 / vec2(textureSize(coastMap, 0));
    float east = CoastValue(texel + vec2(step.x, 0.0)) - distance;
    float north = CoastValue(texel - vec2(0.0, step.y)) - distance;
    vec2 g = vec2(east, -north);
    return dot(g, g) > 1e-6 ? normalize(g) / CoastFieldSize() : vec2(0.0);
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
    // Sand is bright: the Sahara, Arabia and the Kalahari lie above 0.5, while the dry
    // savannas of East and southern Africa, as brown, lie below 0.4.
    float desert = dry * smoothstep(0.4, 0.52, l);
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

// A hash of a cell of the plane, in [0, 1).
float CellHash(vec2 cell, uint seed)
{
    uvec2 q = uvec2(ivec2(floor(cell)) + ivec2(1 << 20)) * uvec2(1597334673u, 3812015801u);
    uint n = (q.x ^ q.y ^ seed) * 1597334673u;
    n ^= n >> 16;
    n *= 2246822519u;
    n ^= n >> 13;
    return float(n & 0xffffffu) / 16777216.0;
}

// Smooth value noise over cells of the plane, in [0, 1].
float CellNoise(vec2 p, uint seed)
{
    vec2 i = floor(p);
    vec2 f = p - i;
    f = f * f * (3.0 - 2.0 * f);
    float a = CellHash(i, seed), b = CellHash(i + vec2(1.0, 0.0), seed);
    float c = CellHash(i + vec2(0.0, 1.0), seed), d = CellHash(i + vec2(1.0, 1.0), seed);
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

// Single lights, one at a random place in some of the cells of p, each of its own
// brightness; a light is never narrower than a pixel of the screen (p's cells across).
float TownPoints(vec2 p, uint seed)
{
    vec2 cell = floor(p);
    float h = CellHash(cell, seed);
    vec2 at = cell + 0.2 + 0.6 * vec2(CellHash(cell, seed + 1u), CellHash(cell, seed + 2u));
    float radius = max(0.12, 0.6 * length(fwidth(p)));
    vec2 d = (p - at) / radius;
    // The same light spread wider where the pixels are, so it does not flicker away.
    return step(0.4, h) * (0.5 + h) * exp(-dot(d, d)) * 0.014 / (radius * radius);
}

// The towns' lights up close: bright lights along the streets and scattered points, the
// blocks between them dimmer; about 1 on average over a town. Two street patterns of
// different size and angle take turns by a slow noise, and whole districts brighten and
// darken, so that no tile shows its repeat.
float TownPattern(vec2 uv)
{
    vec2 t = uv * townTiles;
    const mat2 turn = mat2(0.8, 0.6, -0.6, 0.8);
    vec2 t2 = turn * t * 1.37 + vec2(0.31, 0.77);
    float streets1 = texture(detailMap2, t).a;
    float streets2 = texture(detailMap2, t2).a;
    float which = smoothstep(0.3, 0.7, CellNoise(t * 0.6, 11u));
    float streets = mix(streets1, streets2, which);
    float blocks = texture(detailMap1, mix(t, t2, which) * 2.0).a;
    float points = TownPoints(t * 13.0, 23u) + TownPoints(turn * t * 7.3, 37u);
    float district = 0.4 + 1.2 * CellNoise(t * 1.7, 53u);
    return district * (streets * 4.5 + blocks * 0.4 + points * 5.0);
}
