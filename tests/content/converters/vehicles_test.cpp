/*
 * Checks what turns outside vehicle data into the program's own: boat models, airport and flight
 * lists, airplane node names and generated textures. The zone test follows the whole path, from
 * airport rows to positions, from flights to counts per pair of airports, and from both to joined
 * zones and their text. Expected values come from small inputs built in the tests, so changing an
 * input means working out its totals again. The name and text tests use regular expressions
 * standing for what the airplanes' reader accepts.
 */
#include "content/converters/ac3d_model.h"
#include "content/converters/plane_zones.h"
#include "content/converters/vehicle_packs.h"

#include "support/headless_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace content;

namespace {

// One textured quad (a missing texture: plain grey) and one plain red triangle in a child
// object moved by 10 along x, and an object "Wake" to be left out.
const char kAc3d[] = R"(AC3Db
MATERIAL "white" rgb 1 1 1  amb 0.2 0.2 0.2  emis 0 0 0  spec 0 0 0  shi 10  trans 0
MATERIAL "red" rgb 1 0 0  amb 0.2 0.2 0.2  emis 0 0 0  spec 0 0 0  shi 10  trans 0
OBJECT world
kids 3
OBJECT poly
name "Hull"
texture "hull.png"
numvert 4
0 0 0
1 0 0
1 1 0
0 1 0
numsurf 1
SURF 0x10
mat 0
refs 4
0 0 0
1 1 0
2 1 1
3 0 1
kids 0
OBJECT poly
name "Mast"
loc 10 0 0
numvert 3
0 0 0
1 0 0
0 1 0
numsurf 1
SURF 0x10
mat 1
refs 3
0 0 0
1 0 0
2 0 0
kids 0
OBJECT poly
name "Wake"
numvert 3
0 0 5
1 0 5
0 1 5
numsurf 1
SURF 0x10
mat 0
refs 3
0 0 0
1 0 0
2 0 0
kids 0
)";

// The temporary stream closes at the end of its statement, so the text is on disk before the
// caller opens the returned path.
std::string WriteFixture(const std::string& folder) {
  const std::string path = folder + "/boat.ac";
  std::ofstream(path) << kAc3d;
  return path;
}

}  // namespace

TEST(Ac3dModel, ReadsObjectsTexturesAndColoursIntoOneNode) {
  const std::string folder = test_support::MakeScratchFolder("ac3d-model");
  const std::string path = WriteFixture(folder);
  TAc3dOptions options;
  // The name is given in lower case while the object is called "Wake", so the match must ignore
  // case.
  options.dropObjects = {"wake"};
  const TModel model = ReadAc3dModel(path, "Ship01", options);
  ASSERT_EQ(model.nodes.size(), 1u);
  EXPECT_EQ(model.nodes[0].name, "Ship01");
  std::size_t triangles = 0;
  // Both start far below any vertex, so a model without vertices fails the checks too. If the wake
  // were kept there would be 4 triangles and maxZ would be 5.
  float maxX = -1e9f, maxZ = -1e9f;
  for (const TModelMesh& mesh : model.nodes[0].meshes) {
    triangles += mesh.indices.size() / 3;
    for (const TModelVertex& v : mesh.vertices) {
      maxX = std::max(maxX, v.position[0]);
      maxZ = std::max(maxZ, v.position[2]);
    }
  }
  EXPECT_EQ(triangles, 3u) << "the quad's two triangles and the mast's one; the wake left out";
  EXPECT_FLOAT_EQ(maxX, 11.0f) << "the mast's object moved by its location";
  EXPECT_FLOAT_EQ(maxZ, 0.0f) << "the wake at z = 5 is gone";
  std::set<std::string> materials, textures;
  for (const auto& m : model.materials) materials.insert(m.name);
  for (const auto& t : model.textures) {
    textures.insert(t.name);
    EXPECT_EQ(t.dds.compare(0, 4, "DDS "), 0) << t.name;
  }
  // Names are built from the node's name and the texture's, without its extension. The mast has no
  // texture, so its red comes from the shared colours material, and the missing hull.png still
  // gives a texture.
  EXPECT_EQ(materials, (std::set<std::string>{"Ship01_hull", "Ship01_colours"}));
  EXPECT_EQ(textures, (std::set<std::string>{"Ship01_hull.dds", "Ship01_colours.dds"}));
  // The hull's faces wind clockwise seen from its front (+Z): (b - a) x (c - a) points to -Z.
  for (const TModelMesh& mesh : model.nodes[0].meshes) {
    if (mesh.material != "Ship01_hull") continue;
    const auto& a = mesh.vertices[mesh.indices[0]].position;
    const auto& b = mesh.vertices[mesh.indices[1]].position;
    const auto& c = mesh.vertices[mesh.indices[2]].position;
    // This is the z part of the cross product. The file's own order (0,0), (1,0), (1,1) gives 1 *
    // 1 - 0 * 0 = 1, so the reader has to turn the order round: (0,0), (1,1), (1,0) gives 1 * 0 -
    // 1 * 1 = -1.
    const float z = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    EXPECT_LT(z, 0.0f);
  }
  EXPECT_THROW(ReadAc3dModel(folder + "/none.ac", "X"), std::runtime_error);
  // The object promises 99 vertices, but the file ends after one line of two numbers. The reader
  // must throw and not return a partial model.
  std::ofstream(folder + "/broken.ac") << "AC3Db\nOBJECT poly\nnumvert 99\n1 2\n";
  EXPECT_THROW(ReadAc3dModel(folder + "/broken.ac", "X"), std::runtime_error);
  std::filesystem::remove_all(folder);
}

TEST(PlaneZones, AirportsJoinAndLinkByTheirFlights) {
  // The reader keeps the airports named here. A row starting with 1 opens an airport, and the rows
  // after it belong to that airport until the next such row, so the lines must be fed in order.
  TAirportReader reader({"EGLL", "EGKK", "KJFK", "LFPG", "RJTT"});
  const char* lines[] = {
      "1 83 1 0 EGLL London Heathrow",
      "100 49.99 1 0 0.00 1 3 0 09L 51.47 -0.49 0 0 5 4 1 1 27R 51.48 -0.43 0 0 5 4 1 1",
      "1 202 1 0 EGKK London Gatwick",
      "1302 datum_lat 51.15",
      "1302 datum_lon -0.19",
      "1 13 1 0 KJFK New York Kennedy",
      "100 60 1 0 0 1 3 0 04L 40.62 -73.78 0 0 5 4 1 1 22R 40.65 -73.76 0 0 5 4 1 1",
      "1 392 1 0 LFPG Paris Charles de Gaulle",
      "100 60 1 0 0 1 3 0 09L 49.02 2.52 0 0 5 4 1 1 27R 49.02 2.56 0 0 5 4 1 1",
      "1 21 1 0 RJTT Tokyo Haneda",
      "100 60 1 0 0 1 3 0 16R nonsense 139.7 0 0 5 4 1 1 34L 35.55 139.78 0 0 5 4 1 1",
      "1 10 1 0 XXXX Not Wanted",
      "100 60 1 0 0 1 3 0 01 10 10 0 0 5 4 1 1 19 10.1 10 0 0 5 4 1 1",
  };
  for (const char* line : lines) reader.Line(line);
  const auto airports = reader.Finish();
  EXPECT_EQ(airports.size(), 5u);
  EXPECT_EQ(reader.Skipped(), 1) << "Haneda's end without a number";
  // An airport lies at the mean of its runway ends: (51.47 + 51.48) / 2 = 51.475. Gatwick has no
  // runway row and falls back on its datum, and Haneda is placed by its one readable end.
  EXPECT_NEAR(airports.at("EGLL").lat, 51.475, 1e-6);
  EXPECT_NEAR(airports.at("EGKK").lon, -0.19, 1e-9);
  EXPECT_NEAR(airports.at("RJTT").lat, 35.55, 1e-9);

  TRouteCounts counts;
  std::string reason;
  const std::string traffic = R"(<?xml version="1.0"?><trafficlist>
    <flight><departure><port>EGLL</port></departure><arrival><port>KJFK</port></arrival></flight>
    <flight><departure><port>KJFK</port></departure><arrival><port>EGLL</port></arrival></flight>
    <flight><departure><port>EGKK</port></departure><arrival><port>KJFK</port></arrival></flight>
    <flight><departure><port>EGLL</port></departure><arrival><port>LFPG</port></arrival></flight>
    <flight><departure><port>LFPG</port></departure><arrival><port>RJTT</port></arrival></flight>
    <flight><departure><port>EGLL</port></departure><arrival><port>EGLL</port></arrival></flight>
    </trafficlist>)";
  ASSERT_TRUE(CountTrafficFlights(traffic, counts, reason)) << reason;
  // A flight and its return share one key, so the two directions between Heathrow and Kennedy add
  // up to 2.
  EXPECT_EQ(counts.at({"EGLL", "KJFK"}), 2);
  // Unclosed XML and a wrong root element are both refused. The same counts go into the zones
  // below, so a refused text must leave the earlier flights in place.
  EXPECT_FALSE(CountTrafficFlights("<trafficlist><flight>", counts, reason));
  EXPECT_FALSE(CountTrafficFlights("<other/>", counts, reason));

  // London's two airports make one zone (within 4 degrees); Paris is 3.1 degrees from
  // Heathrow and joins it too.
  const std::vector<TPlaneZone> zones = MakePlaneZones(airports, counts, 40, 4.0, 8);
  // Five airports become three zones: London with Paris, New York, and Tokyo.
  ASSERT_EQ(zones.size(), 3u);
  EXPECT_EQ(zones[0].name, "London Heathrow");
  EXPECT_EQ(zones[0].flights, 2 + 1 + 1 + 1 + 1) << "Heathrow, Gatwick and Paris, flights between them included";
  const std::string text = WritePlaneZones(zones);
  // The airplanes' grammar: header, numbers, links; every link to a zone of the file.
  std::istringstream in(text);
  std::string header, numbers, links;
  int read = 0;
  // A zone is read as three lines together. A cut-off last zone ends the loop early, which the
  // count after it catches.
  while (std::getline(in, header) && std::getline(in, numbers) && std::getline(in, links)) {
    EXPECT_TRUE(std::regex_match(header, std::regex("Z:\t[^\t]+"))) << header;
    EXPECT_TRUE(std::regex_match(numbers, std::regex("-?[0-9.]+\t-?[0-9.]+\t[0-9.]+"))) << numbers;
    // Links are zone indexes from 0, so three zones allow 0 to 2, and the pattern needs at least
    // one link per zone. More zones in the input would need a wider range here.
    EXPECT_TRUE(std::regex_match(links, std::regex("[0-2](\t[0-2])*"))) << links;
    ++read;
  }
  EXPECT_EQ(read, 3);
}

TEST(PlanesPack, NodeNamesGiveTheGroupsAndLightsTheAirplanesLookFor) {
  // The airplanes take their group from "Plane_(.*)_.*", the flashing red and white lights
  // from "bb.*Red.*" and "bb.*White.*", the glow from "bb.*Light.*": every light glows (and
  // so takes the self-lit light material), the port and starboard lights steadily.
  const std::regex group("Plane_(.*)_.*"), red("bb.*Red.*"), white("bb.*White.*"), glow("bb.*Light.*");
  struct TCase {
    const char* Group;
    int Number;
    const char* Node;
  };
  // Numbers are padded to two digits: 1 becomes 01, while 12 stays as it is.
  const TCase cases[] = {{"Narrow", 1, "Plane_Narrow_01"}, {"Wide", 2, "Plane_Wide_02"}, {"Regional", 12, "Plane_Regional_12"}};
  for (const TCase& c : cases) {
    const std::string node = PlaneNodeName(c.Group, c.Number);
    EXPECT_EQ(node, c.Node);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(node, match, group));
    EXPECT_EQ(match[1].str(), c.Group);
    int reds = 0, whites = 0, steady = 0, glows = 0;
    for (const std::string& light : PlaneLightNames(c.Group, c.Number)) {
      EXPECT_EQ(light.rfind("bb2_", 0), 0u) << light;
      EXPECT_FALSE(std::regex_match(light, group)) << light << " would be taken for an airplane";
      const bool r = std::regex_match(light, red), w = std::regex_match(light, white);
      reds += r;
      whites += w;
      // Red and white lights match the glow pattern as well, so the steady ones are those that
      // glow and are neither. The totals must agree: 2 red + 3 white + 2 steady = 7 glowing.
      steady += !r && !w && std::regex_match(light, glow);
      glows += std::regex_match(light, glow);
    }
    EXPECT_EQ(reds, 2) << "beacons on top and belly";
    EXPECT_EQ(whites, 3) << "strobes at the wingtips and tail";
    EXPECT_EQ(steady, 2) << "the port and starboard lights";
    EXPECT_EQ(glows, 7) << "every light glows over the night side";
  }
}

TEST(VehicleTextures, LightMapsLightRowsOfWindowsOnly) {
  // A light skin with a row of small dark windows, a big dark patch (a tyre) and a long
  // dark line (a panel edge).
  TImage skin = MakeImage(256, 256);
  // This fills all the bytes, alpha included. The painting below darkens the first three channels
  // and leaves alpha at 230.
  for (std::size_t i = 0; i < skin.Pixels.size(); ++i) skin.Pixels[i] = 230;
  const auto paint = [&](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        uint8_t* p = skin.At(x, y);
        p[0] = p[1] = p[2] = 20;
      }
    }
  };
  // Thirty windows of 3 x 3 pixels stand 6 apart, from x = 20 to 194. The pixel (21, 51) checked
  // below is the middle of the first.
  for (int x = 20; x < 200; x += 6) paint(x, 50, 3, 3);
  paint(100, 150, 60, 60);
  const TImage light = MakeWindowLightMap(skin);
  EXPECT_GT(light.At(21, 51)[0], 200) << "a window";
  EXPECT_EQ(light.At(130, 180)[0], 0) << "inside the tyre";
  EXPECT_EQ(light.At(10, 10)[0], 0) << "the skin";
  // Channel 3 is alpha, which carries the trail's density. Of the 16 rows, row 8 lies along the
  // middle and row 0 on the edge.
  const TImage contrail = MakeContrailImage(64, 16);
  EXPECT_GT(contrail.At(10, 8)[3], 150) << "dense along the middle";
  EXPECT_LT(contrail.At(10, 0)[3], 40) << "see-through at the edge";
}
