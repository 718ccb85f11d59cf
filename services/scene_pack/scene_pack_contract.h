// What the content pipeline writes into the scene packs and the renderer looks for in them:
// the packs' file names, the names of their objects, the globe's radius, the bits of the
// vertex format and of the texture addressing. Both sides include this header, so that a
// rename on one side is a build error on the other rather than a missing object at run time.
#pragma once

#include <cstdint>

namespace pack {

// ---- the globe -------------------------------------------------------------------------

// The Earth's radius in scene units; the packs are built at this size and the scene's
// "EarthRadius" value defaults to it.
constexpr float kEarthRadius = 18600.0f;

// ---- pack files ------------------------------------------------------------------------

constexpr char kEarthPack[] = "Earth.SSS";
constexpr char kCloudsPack[] = "clouds.SSS";
constexpr char kAtmospherePack[] = "atmosphere.SSS";
constexpr char kSunPack[] = "sun.SSS";
constexpr char kSpacePack[] = "space.SSS";
constexpr char kLowSpacePack[] = "space_low.SSS";
constexpr char kPlanetsPack[] = "planets.SSS";

// ---- objects ---------------------------------------------------------------------------

// "Earth.SSS": land tiles "Continent_<S|N><latitude>_<W|E><longitude>", the polar ice, the
// rivers' shell and the ocean sphere.
constexpr char kContinentPrefix[] = "Continent_";
// The cells across the blocks whose corners (and their quarters') the land's tiles hold
// along the coasts, for the renderer's coarse levels to draw such blocks whole. Its coarsest
// level merges blocks of twice as many cells where their four corners are among them.
constexpr int kLandBlockCells = 4;
constexpr char kContinentTileFormat[] = "Continent_%c%02d_%c%03d";
constexpr char kPolarContinent[] = "Continent_Arctica";
constexpr char kRivers[] = "Earth_rivers";
constexpr char kOcean[] = "Ocean";
// Beside "Earth.SSS": the shallow water, which the ocean's water shades by, in two channels:
// red the shelves' shallowness, green the reefs' clear shallow water.
constexpr char kOceanDepthTexture[] = "Ocean_depth.dds";
// Beside "Earth.SSS": the water mask, 255 over the sea, which the ocean's water is blended
// by, the polar ice too, and which the land's tiles read to mark where the ocean draws
// nothing.
constexpr char kWaterMaskTexture[] = "Ocean_Poles_alpha.dds";
// Beside "Earth.SSS": the coast's signed distance field (128 on the coast, more over land),
// which the ocean and the land draw the coast from up close, and the two tiling textures of
// the ground's detail up close (desert, grassland, savanna, buildings; forest, snow, rock,
// streets). The field is kept only where it holds a coast: its blocks of kCoastFieldBlock
// pixels square that do are tiles of the first texture, each with a border of
// kCoastTileBorder of its neighbours' pixels round it; the index holds a pixel per block of
// the whole field, its tile's column in red and its row in green. Blocks of one value share
// a tile. (ground_detail.glsl reads them with the same sizes.)
constexpr char kCoastFieldTexture[] = "Earth_coast.png";
constexpr char kCoastIndexTexture[] = "Earth_coast_index.png";
constexpr int kCoastFieldBlock = 16;
constexpr int kCoastTileBorder = 2;
constexpr const char* kGroundDetailTextures[2] = {"Earth_detail1.png", "Earth_detail2.png"};
// "clouds.SSS": the unit-radius template of the cloud shells.
constexpr char kCloudsTemplate[] = "Clouds_layers";
// "atmosphere.SSS": the shell just above the globe.
constexpr char kAtmosphereShell[] = "bb2_Atmosphere01";
// "sun.SSS": the billboard and, as its children, the rays numbered from 01.
constexpr char kSunBillboard[] = "bb2_Sun01";
constexpr char kSunRayFormat[] = "Sunray01_%02i";
// "space.SSS" and "space_low.SSS": the inward spheres of the sky.
constexpr const char* kSpaceSpheres[] = {"Space01", "Space02", "Space03"};
constexpr char kLowSpaceSphere[] = "Space_low01";
// "planets.SSS": "PLANET_" and the body's name ("Moon", "Mars", ...).
constexpr char kPlanetPrefix[] = "PLANET_";

// ---- materials -------------------------------------------------------------------------

// Texture-map types of a pack material, which choose the template the renderer clones.
constexpr char kMapDiffuse[] = "Diffuse";
constexpr char kMapDiffuseAlpha[] = "DiffuseAlpha";
constexpr char kMapAlpha[] = "Alpha";
constexpr char kMapBump[] = "Bump";

// A texture map's addressing: two bits for U from bit 2, two bits for V from bit 4.
enum TAddressMode : uint32_t { kAddressWrap = 0, kAddressMirror = 1, kAddressClamp = 2, kAddressBorder = 3 };
constexpr int kAddressUShift = 2;
constexpr int kAddressVShift = 4;
constexpr uint32_t AddressModes(TAddressMode u, TAddressMode v) {
  return (static_cast<uint32_t>(u) << kAddressUShift) | (static_cast<uint32_t>(v) << kAddressVShift);
}
constexpr TAddressMode AddressModeU(uint32_t modes) { return static_cast<TAddressMode>((modes >> kAddressUShift) & 3); }
constexpr TAddressMode AddressModeV(uint32_t modes) { return static_cast<TAddressMode>((modes >> kAddressVShift) & 3); }

// ---- vertex records --------------------------------------------------------------------

// Flexible-vertex-format bits of a mesh's vertex records, in the order the fields follow
// each other: position (or position and blend weights), normal, colour, texture sets.
constexpr uint32_t kFvfXyz = 0x002;
constexpr uint32_t kFvfBlendMask = 0x004 | 0x008 | 0x1000;
constexpr uint32_t kFvfBones = 0x100c;
constexpr uint32_t kFvfNormal = 0x010;
constexpr uint32_t kFvfDiffuse = 0x040;
constexpr uint32_t kFvfTexCountMask = 0xF00;
constexpr int kFvfTexCountShift = 8;
constexpr uint32_t kFvfTex1 = 1u << kFvfTexCountShift;
// Position, normal and one texture set: 32-byte records.
constexpr uint32_t kFvfPositionNormalUv = kFvfXyz | kFvfNormal | kFvfTex1;

static_assert(kFvfPositionNormalUv == 0x112, "the packs' plain vertex format");
static_assert(AddressModes(kAddressClamp, kAddressClamp) == 0x28, "clamped in U and V");

}  // namespace pack
