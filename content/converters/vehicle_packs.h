// The airplanes ("planes.SSS") and ships ("ships.SSS") of the scene, made from AC3D models,
// with their lights, wakes, routes, light maps and the contrail texture.
#pragma once

#include "content/converters/image.h"
#include "content/converters/model.h"
#include "engine/scene_pack/scene_pack.pb.h"

#include <map>
#include <string>
#include <vector>

namespace content {

constexpr char kPlanesPack[] = "planes.SSS";
constexpr char kShipsPack[] = "ships.SSS";
constexpr char kContrailTexture[] = "Planes_contrail.dds";

// One airplane model of a group ("Narrow", "Wide", "Regional").
struct TPlaneSource {
  std::string group;
  std::string acPath;
  float length = 30.0f;  // nose to tail in scene units (the scene scales it once more)
};

// The node of the n-th airplane (from 1) of a group: "Plane_<group>_<nn>", the name the
// airplanes take their group from.
std::string PlaneNodeName(const std::string& group, int n);
// The names of an airplane's light nodes, children of its node: the steady port (red) and
// starboard (green) lights, the white strobes at the wingtips and tail, the red beacons on
// top and belly.
std::vector<std::string> PlaneLightNames(const std::string& group, int n);

// The airplane models in the airplanes' frame (nose on +Z, up +Y, centred), each material
// with a "Diffuse" map and an empty "Light" map, and their light nodes.
// `sourceImages`, when set, receives the decoded textures by name (for their light maps).
TModel MakePlanesModel(const std::vector<TPlaneSource>& sources, std::map<std::string, TImage>* sourceImages = nullptr);

struct TShipSource {
  std::string node;  // "Ship01", "Icebreaker01"
  std::string acPath;
  float length = 30.0f;  // bow to stern in scene units
  std::vector<std::string> dropObjects;  // the model's own wake, light cones...
};

// A route of ships: a closed loop of (latitude, longitude) points in degrees.
struct TShipRoute {
  std::string name;  // "Ship_Route_01"
  std::vector<std::pair<double, double>> points;
};

// The ships in their frame (bow on +Y, up +Z, the waterline at z = 0) with a generated
// wake "ShipWaves<nn>" each, and the routes as splines at `radius`, followed along great
// circles in steps of at most `stepDegrees`. Throws std::runtime_error naming a route
// and a place when a point of a route lies on land in `water` (255 water).
ScenePack::Scene MakeShipsPack(const std::vector<TShipSource>& sources, const std::vector<TShipRoute>& routes,
                               const TImage& water, float radius, double stepDegrees = 1.0,
                               std::map<std::string, TImage>* sourceImages = nullptr);
// The routes of the ships of the pipeline: real sea lanes.
std::vector<TShipRoute> DefaultShipRoutes();

// The night light map of a diffuse texture of an airplane or a ship: the small dark marks
// in rows on a light skin (cabin windows, portholes) lit warm, black elsewhere.
TImage MakeWindowLightMap(const TImage& diffuse);
// A ship's wake: white foam strips along v (which the renderer scrolls), fading at the
// sides; also the look of every wake ("ship_waves.png").
TImage MakeWakeImage();
// A soft white strip, see-through at its long edges, repeating along u.
TImage MakeContrailImage(int width, int height);

// The texture names of a model's "Diffuse" maps whose material takes a light map, with
// the name of that light map: "<texture without extension>_Light.dds".
std::vector<std::pair<std::string, std::string>> LightMapNames(const TModel& model);

}  // namespace content
