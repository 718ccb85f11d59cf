// The scene packs of the globe, the sky and the solar system: spheres and quads built
// in code, in the globe frame of the scene (north pole on +Z, latitude 0 and longitude 0
// on -Y, longitude +90 degrees on +X), with equirectangular texture coordinates
// (u = (longitude + 180) / 360, v = (90 - latitude) / 180).
#pragma once

#include "content/converters/image.h"
#include "engine/scene_pack/scene_pack.pb.h"
#include "services/scene_pack/scene_pack_contract.h"

#include <functional>
#include <string>

namespace content {

// A sphere of `radius` as one mesh (position, normal, one texture set; 32-byte records)
// with `slices` x `stacks` quads. Inward-facing spheres wind their triangles the other
// way and carry normals towards the centre.
ScenePack::Mesh MakeSphereMesh(float radius, int slices, int stacks, bool inward, const std::string& material);
// The columns `first` to `last` (0 to `slices`; column `slices` lies on column 0) of the
// same sphere, as one mesh, with u(column) as the texture's u of each column. With
// `quadShown`, only the quads it takes (by the column and the row of their north-west
// corner, from `first` and from the north pole) get their two triangles; the vertices stay.
ScenePack::Mesh MakeSphereBand(float radius, int slices, int stacks, int first, int last, bool inward,
                               const std::string& material, const std::function<float(int)>& u,
                               const std::function<bool(int, int)>& quadShown = nullptr);

// The land of "Earth.SSS" is cut into tiles of this many degrees, each made of cells of
// kCellDegrees; the caps poleward of 90 - kPolarDegrees are the polar ice.
constexpr int kTileDegrees = 30;
constexpr double kCellDegrees = 0.5;
constexpr int kPolarDegrees = 30;

// The ocean sphere of "Earth.SSS" lies 0.0002 radii (3.7 units) above the land. Between
// its vertices its flat faces sink below that height, most at the middle of a face's
// longest edge, by the radius times 1 - cos(half the edge's angle): with this many slices
// (and half as many stacks) 2.8 units on the diagonals of the quads at the equator, clear
// of the land, and its outline round the globe keeps within a pixel of the circle.
constexpr int kOceanSlices = 256;

// "Earth.SSS": the land, where the water mask (255 water, 0 land; any size) shows it,
// as "Continent_<S|N><latitude>_<W|E><longitude>" tiles (day colour and normal map; the
// tile's south-west corner in the name) and "Continent_Arctica" (the polar caps, blended
// by the water mask); "Earth_rivers", a coarse shell over the land; and "Ocean", the
// sphere just above the land with `oceanSlices` slices, blended by the water mask. The
// ocean leaves out each quad that lies wholly where `oceanDry` (any size, 255 where the
// ocean draws nothing: OceanDryMap in earth_maps.h; empty for the whole sphere) is dry,
// one pixel round it included for the texture's filter, and that the land's cells cover
// wholly: there it would only be shaded to be discarded. Its vertices all stay.
ScenePack::Scene MakeEarthPack(const TImage& water, int oceanSlices, const TImage& oceanDry = TImage());
// "clouds.SSS": "Clouds_layers", the unit-radius template of the cloud shells scaled to the globe.
ScenePack::Scene MakeCloudsPack(int slices);
// "atmosphere.SSS": "bb2_Atmosphere01", a shell just above the globe.
ScenePack::Scene MakeAtmospherePack(int slices);
// "sun.SSS": the billboard "bb2_Sun01" in its local XZ plane and the rays "Sunray01_NN" around it.
ScenePack::Scene MakeSunPack();
// The columns of the sphere of the sky: 22 to each of its three parts.
constexpr int kSpaceSlices = 66;
// "space.SSS": "Space01" to "Space03", the three parts of one inward sphere of the sky, each
// a third of it from pole to pole with its own third of the sky map (content/converters/
// sky_parts.h). "space_low.SSS": "Space_low01", the whole inward sphere with "Milkyway_low.dds".
ScenePack::Scene MakeSpacePack(bool low);
// "planets.SSS": "PLANET_Moon" and the eight planets; Saturn and Uranus carry a ring.
ScenePack::Scene MakePlanetsPack();

}  // namespace content
