// Starts the scene root as the renderer does, in one X window on the built resource archive,
// with or without the wonders layer, and looks at one place of the globe from low over it
// (from the south, tilted), at a fixed time. Prints:
//   setup=1
//   layers=<name>,... loaded=<names of the loaded layers>
//   first_frame_ms=<time from the start of the probe to the end of the first frame>
//   frame <wonders|globe> period_ms=<wall time per frame> cpu_ms=<processor time per frame>
//   fragments_per_frame=<fragment-shader invocations> fragments_per_pixel=<the same per pixel>
//   centre_changed=<pixels of the middle of the view that differ from the reference picture>
//   warning_texture=<1 when the engine made its striped stand-in for a missing texture>
//   map <name> width=<pixels> height=<pixels> levels=<mipmap levels with the top one>
//       for the globe's day map and normal map as they were loaded (the renderer's default
//       texture shrinking on, as the probes' start-up has it)
//   units_without_texture=<count> and a line "unit_without_texture <material> <unit>" for each
//       texture unit of an entity's material that has no texture or whose texture failed
//   beacons_red_in_beacon_frame=, strobes_white_in_beacon_frame=, and the same "in_strobe_frame":
//       the bright red pixels on the followed airplane's red beacons and the bright white ones
//       on its white strobes, in the beacon and the strobe picture (ORBIQUA_PROBE_FLASH_PICTURE)
//   shutdown=1
// and writes the last frame to the given PNG. The scene runs on the probes' stepped timer
// (probe_start.h): the same arguments give the same picture.
// Usage: wonders_probe <resource folder> <picture.png> <wonders 0|1> <latitude> <longitude>
//                      <altitude> [<UTC hour, 2024-03-20> [<frames to time> [all|buildings
//                      [<reference.png>]]]]
// "buildings" leaves the airplanes and the ships out, so that only the wonders differ.
// ORBIQUA_PROBE_VIEW_SCALE=<0..1> sets the view scale instead of the altitude's (the flying
// camera's levels rest at 1, 0.75, 0.5, 0.25 and 0, at other altitudes than these).
#include "scene/airplanes/plane.h"
#include "scene/airplanes/plane_group.h"
#include "scene/airplanes/planes.h"
#include "engine/scene_pack/scene_loader.h"
#include "scene/layers/layer.h"
#include "scene/layers/rirodoz_layer.h"
#include "scene/ships/ship_control.h"
#include "sky/scale/scale_controller.h"
#include "engine/diagnostics/pipeline_statistics.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_picture.h"
#include "tests/scene/tools/probe_start.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreDataStream.h>
#include <OgreImage.h>
#include <OgreLight.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace {

const auto kStart = std::chrono::steady_clock::now();

// The globe's maps whose loaded size the probe reports.
const char* const kGlobeMaps[] = {"Earth_day.dds", "Earth_normal.dds"};

struct WondersEarth : ProbeEarth {
  RirodozLayer* Wonders() const { return m_WondersLayer.get(); }
};

// The unit direction of a place in the globe frame (north pole on +Z, latitude 0 and
// longitude 0 on -Y, longitude +90 on +X).
Ogre::Vector3 PlaceDirection(float latitude, float longitude) {
  const float lat = Ogre::Math::DegreesToRadians(latitude), lon = Ogre::Math::DegreesToRadians(longitude);
  return Ogre::Vector3(std::cos(lat) * std::sin(lon), -std::cos(lat) * std::cos(lon), std::sin(lat));
}

// One frame as the renderer's loop draws it, a frame's step of the timer after the last.
void Frame(WondersEarth& earth) { earth.RenderProbeFrame(); }

// "<material> <unit>" of every texture unit that the entities' materials would draw with the
// engine's stand-in: no texture named, or one that failed to load.
std::set<std::string> UnitsWithoutTexture(Ogre::SceneManager* scene) {
  std::set<std::string> found;
  for (const auto& entry : scene->getMovableObjects("Entity")) {
    auto* entity = static_cast<Ogre::Entity*>(entry.second);
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
      const Ogre::MaterialPtr& material = entity->getSubEntity(i)->getMaterial();
      Ogre::Technique* technique = material ? material->getBestTechnique() : nullptr;
      if (technique == nullptr) continue;
      for (Ogre::Pass* pass : technique->getPasses()) {
        for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
          if (unit->getContentType() != Ogre::TextureUnitState::CONTENT_NAMED) continue;
          if (unit->getNumFrames() > 0 && !unit->getTextureName().empty() && !unit->isTextureLoadFailing()) continue;
          found.insert(material->getName() + " " + unit->getName());
        }
      }
    }
  }
  return found;
}

// Bright red and bright white pixels of a picture on the screen rectangles of some lights
// (the corners of their bounding boxes).
struct TProbeColours {
  int Red = 0, White = 0;
};

TProbeColours ColoursAt(const TProbePicture& picture, const Ogre::Camera& camera,
                        const std::vector<Ogre::Entity*>& lights) {
  TProbeColours colours;
  const Ogre::Matrix4 viewProjection = camera.getProjectionMatrix() * camera.getViewMatrix();
  for (Ogre::Entity* light : lights) {
    const Ogre::AxisAlignedBox box = light->getWorldBoundingBox(true);
    if (box.isNull() || picture.Width == 0) continue;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool behind = false;
    for (const Ogre::Vector3& corner : box.getAllCorners()) {
      const Ogre::Vector4 clip = viewProjection * Ogre::Vector4(corner.x, corner.y, corner.z, 1.0f);
      if (!(clip.w > 0.0f)) behind = true;
      const float x = (clip.x / clip.w * 0.5f + 0.5f) * picture.Width;
      const float y = (0.5f - clip.y / clip.w * 0.5f) * picture.Height;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    if (behind) continue;
    const int left = std::max(0, static_cast<int>(x0)), right = std::min(picture.Width - 1, static_cast<int>(x1));
    const int top = std::max(0, static_cast<int>(y0)), bottom = std::min(picture.Height - 1, static_cast<int>(y1));
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        const uint8_t* p = picture.At(x, y);
        const int lowest = std::min({p[0], p[1], p[2]});
        if (p[0] >= 150 && p[0] >= 1.6f * p[1] && p[0] >= 1.6f * p[2]) ++colours.Red;
        if (lowest >= 200 && p[2] + 20 >= p[0]) ++colours.White;
      }
    }
  }
  return colours;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s folder picture.png wonders latitude longitude altitude [hour [frames [buildings]]]\n",
                 argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string picture = argv[2];
  const bool wonders = std::atoi(argv[3]) != 0;
  const float latitude = static_cast<float>(std::atof(argv[4]));
  const float longitude = static_cast<float>(std::atof(argv[5]));
  const float altitude = static_cast<float>(std::atof(argv[6]));
  const double hour = argc > 7 ? std::atof(argv[7]) : 12.0;
  const int timedFrames = argc > 8 ? std::atoi(argv[8]) : 0;
  const bool buildingsOnly = argc > 9 && std::string(argv[9]) == "buildings";
  const int width = 1280, height = 720;

  // 2024-03-20 at the given hour UTC.
  TProbeProcess process(EquinoxTicks(hour));
  {
    WondersEarth earth;
    earth.Options["ShowRirodoz"] = wonders ? "true" : "false";
    if (!StartInWindow(earth, process.Windows(), folder, 0, 0, width, height)) return 0;
    std::string names, loaded;
    for (const auto& layer : earth.Layers()) {
      names += (names.empty() ? "" : ",") + layer->GetName();
      if (layer->m_bLoaded) loaded += (loaded.empty() ? "" : ",") + layer->GetName();
    }
    std::printf("layers=%s loaded=%s\n", names.c_str(), loaded.c_str());
    // What each layer's packs took to load: the sum of the closed stages of each pack.
    for (const auto& layer : earth.Layers()) {
      if (layer->GetSceneLoader() == nullptr) continue;
      for (const auto& [pack, timings] : layer->GetSceneLoader()->LoadTimings) {
        double seconds = 0.0;
        for (uint64_t k = 0; k < timings.Count && k < 10; ++k) seconds += timings.Stages[k].Duration;
        std::printf("pack %s %s load_ms=%.0f\n", layer->GetName().c_str(), pack.c_str(), seconds * 1000.0);
      }
    }
    // The view scale of a camera this low, as the flying camera would set it (the whole-globe
    // view is 1; the layers fade their objects by it).
    if (ScaleController* scale = earth.Context().scaleController) {
      const char* chosen = std::getenv("ORBIQUA_PROBE_VIEW_SCALE");
      scale->SetLevelMode(false);
      scale->SetScale(chosen != nullptr ? std::clamp(static_cast<float>(std::atof(chosen)), 0.0f, 1.0f)
                                        : std::min(altitude / 20000.0f, 1.0f));
    }
    if (buildingsOnly && earth.Wonders() != nullptr) {
      if (CPlanes* planes = earth.Wonders()->GetPlanes()) planes->groups.clear();
      if (CShipControl* ships = earth.Wonders()->GetShips()) {
        ships->ShowShips(false);
        ships->ships.clear();
        ships->icebreakers.clear();
      }
    }

    // The eye: `altitude` over a point south of the place, looking at the place.
    const float radius = earth.Context().earthSphere.getRadius();
    const Ogre::Vector3 up = PlaceDirection(latitude, longitude);
    const Ogre::Vector3 north = (Ogre::Vector3::UNIT_Z - up * up.z).normalisedCopy();
    const Ogre::Vector3 target = up * radius;
    Ogre::SceneNode* eye = HoldProbeCamera(earth, width, height);
    eye->setPosition(target + up * altitude - north * altitude * 0.9f);
    eye->setFixedYawAxis(true, up);
    eye->lookAt(target, Ogre::Node::TS_WORLD);
    earth.Camera->setNearClipDistance(std::max(altitude * 0.05f, 1.0f));
    earth.Camera->setFarClipDistance(radius * 4.0f);

    Frame(earth);
    std::printf("first_frame_ms=%.0f\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart).count());
    for (int i = 0; i < 5; ++i) Frame(earth);

    if (timedFrames > 0) {
      // The frames first as the renderer draws them, then again counted group by group (the
      // counts wait for each group to finish).
      const auto wallStart = std::chrono::steady_clock::now();
      const double cpuStart = ProbeCpuMs();
      for (int i = 0; i < timedFrames; ++i) Frame(earth);
      const double wall =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
      std::printf("frame %s period_ms=%.2f cpu_ms=%.2f\n", wonders ? "wonders" : "globe", wall / timedFrames,
                  (ProbeCpuMs() - cpuStart) / timedFrames);
      PipelineStatistics statistics;
      const int countedFrames = 3;
      CountFrames(earth.SceneManager, statistics, [&] {
        for (int i = 0; i < countedFrames; ++i) Frame(earth);
      });
      const double pixels = static_cast<double>(width) * height;
      for (const auto& group : statistics.Groups) {
        std::printf("group %u fragments=%.0f vertices=%.0f primitives=%.0f fragments_per_pixel=%.3f\n",
                    static_cast<unsigned>(group.first), static_cast<double>(group.second.Fragments) / countedFrames,
                    static_cast<double>(group.second.Vertices) / countedFrames,
                    static_cast<double>(group.second.Primitives) / countedFrames,
                    static_cast<double>(group.second.Fragments) / countedFrames / pixels);
      }
      const PipelineStatistics::TCounts total = statistics.Total();
      std::printf("fragments_per_frame=%.0f fragments_per_pixel=%.3f vertices_per_frame=%.0f primitives_per_frame=%.0f\n",
                  static_cast<double>(total.Fragments) / countedFrames,
                  static_cast<double>(total.Fragments) / countedFrames / pixels,
                  static_cast<double>(total.Vertices) / countedFrames,
                  static_cast<double>(total.Primitives) / countedFrames);
    }

    if (earth.Wonders() != nullptr && earth.Wonders()->GetPlanes() != nullptr) {
      size_t flying = 0, seen = 0;
      for (const auto& group : earth.Wonders()->GetPlanes()->groups) {
        for (const auto& plane : group->airplanes) {
          if (!plane->flying) continue;
          ++flying;
          if (earth.Camera->isVisible(plane->node->_getWorldAABB())) ++seen;
        }
      }
      std::printf("planes_flying=%zu planes_in_view=%zu\n", flying, seen);
      if (std::getenv("ORBIQUA_PROBE_LIST_PLANES") != nullptr) {
        for (const auto& group : earth.Wonders()->GetPlanes()->groups) {
          for (const auto& plane : group->airplanes) {
            if (!plane->flying) continue;
            const Ogre::Vector3 p = plane->node->_getDerivedPosition();
            std::printf("plane %s lat=%.2f lon=%.2f r=%.0f visible=%d\n", plane->node->getName().c_str(),
                        Ogre::Math::ASin(p.z / p.length()).valueDegrees(), Ogre::Math::ATan2(p.x, -p.y).valueDegrees(),
                        p.length(), plane->entity->isVisible() ? 1 : 0);
          }
        }
      }
    }
    // ORBIQUA_PROBE_FOLLOW_PLANE=<distance>: the last picture looks at an airplane in flight
    // from that far behind and above it: the first one with ORBIQUA_PROBE_PLANE_NIGHT unset,
    // else the first one over the night side. With ORBIQUA_PROBE_FLASH_PICTURE=<picture.png>
    // the camera follows it frame by frame: the last picture is taken while its red beacons
    // are on, the one of the variable later, while its white strobes are on.
    // ORBIQUA_PROBE_LIST_LIGHTS=1 lists the airplane's lights with their materials.
    const char* flashPicture = std::getenv("ORBIQUA_PROBE_FLASH_PICTURE");
    bool flashTaken = false;
    if (const char* follow = std::getenv("ORBIQUA_PROBE_FOLLOW_PLANE")) {
      Ogre::Vector3 toSun = Ogre::Vector3::UNIT_Y;
      if (earth.SceneManager->hasLight("Sun")) toSun = -earth.SceneManager->getLight("Sun")->getDerivedDirection();
      const bool night = std::getenv("ORBIQUA_PROBE_PLANE_NIGHT") != nullptr;
      std::shared_ptr<CPlane> followed;
      if (earth.Wonders() != nullptr && earth.Wonders()->GetPlanes() != nullptr) {
        for (const auto& group : earth.Wonders()->GetPlanes()->groups) {
          for (const auto& plane : group->airplanes) {
            if (!plane->flying) continue;
            const float sunHeight = plane->node->_getDerivedPosition().normalisedCopy().dotProduct(toSun.normalisedCopy());
            if (night && sunHeight > -0.3f) continue;
            followed = plane;
            break;
          }
          if (followed) break;
        }
      }
      const float distance = static_cast<float>(std::atof(follow));
      const auto aim = [&] {
        const Ogre::Vector3 at = followed->node->_getDerivedPosition();
        const Ogre::Vector3 heading = followed->node->_getDerivedOrientation().zAxis();
        eye->setPosition(at - heading * distance + at.normalisedCopy() * distance * 0.6f);
        eye->setFixedYawAxis(true, at.normalisedCopy());
        eye->lookAt(at, Ogre::Node::TS_WORLD);
        earth.Camera->setNearClipDistance(std::max(distance * 0.05f, 1.0f));
      };
      const auto lit = [](const std::vector<Ogre::Entity*>& lights) {
        return std::any_of(lights.begin(), lights.end(), [](Ogre::Entity* light) { return light->isVisible(); });
      };
      const auto report = [&](const char* when) {
        const Ogre::Vector3 p = followed->node->_getDerivedPosition();
        std::printf("plane %s %s lat=%.2f lon=%.2f flash=%.2f red=%d white=%d glow=%d\n", followed->node->getName().c_str(),
                    when, Ogre::Math::ASin(p.z / p.length()).valueDegrees(),
                    Ogre::Math::ATan2(p.x, -p.y).valueDegrees(), std::fmod(followed->flashClock, followed->phaseTime),
                    lit(followed->redLights) ? 1 : 0, lit(followed->whiteLights) ? 1 : 0,
                    lit(followed->glowLights) ? 1 : 0);
      };
      if (followed && std::getenv("ORBIQUA_PROBE_LIST_LIGHTS") != nullptr) {
        for (const auto* list : {&followed->redLights, &followed->whiteLights, &followed->glowLights}) {
          for (Ogre::Entity* light : *list) {
            const Ogre::AxisAlignedBox box = light->getWorldBoundingBox(true);
            std::printf("light %s material=%s queue=%u size=%.1f visible=%d node_visible=%d\n", light->getName().c_str(),
                        light->getNumSubEntities() > 0 ? light->getSubEntity(0)->getMaterialName().c_str() : "-",
                        static_cast<unsigned>(light->getRenderQueueGroup()), box.getSize().length(),
                        light->isVisible() ? 1 : 0, light->getParentSceneNode() ? 1 : 0);
            if (light->getNumSubEntities() > 0) {
              Ogre::Pass* pass = light->getSubEntity(0)->getMaterial()->getBestTechnique()->getPass(0);
              std::printf("  vp=%s fp=%s depth_check=%d depth_write=%d lighting=%d blend=%d/%d units=%u tex=%s\n",
                          pass->getVertexProgramName().c_str(), pass->getFragmentProgramName().c_str(),
                          pass->getDepthCheckEnabled(), pass->getDepthWriteEnabled(), pass->getLightingEnabled(),
                          static_cast<int>(pass->getSourceBlendFactor()), static_cast<int>(pass->getDestBlendFactor()),
                          static_cast<unsigned>(pass->getNumTextureUnitStates()),
                          pass->getNumTextureUnitStates() ? pass->getTextureUnitState(0)->getTextureName().c_str() : "-");
            }
          }
        }
      }
      if (followed) {
        aim();
        Frame(earth);
        if (flashPicture != nullptr) {
          // Frames a tenth of a second of the timer apart until the beacons shine (at most
          // two flash cycles).
          const auto step = [&] {
            aim();
            earth.RenderProbeFrame(100);
          };
          for (int i = 0; i < 60 && !(followed->flying && lit(followed->redLights)); ++i) step();
          report("red");
          const TProbePicture beacons = ReadProbePicture(earth.Windows.front().RenderWindow);
          SaveProbePicture(beacons, picture);
          const TProbeColours redInBeaconFrame = ColoursAt(beacons, *earth.Camera, followed->redLights);
          const TProbeColours whiteInBeaconFrame = ColoursAt(beacons, *earth.Camera, followed->whiteLights);
          for (int i = 0; i < 60 && !(followed->flying && lit(followed->whiteLights)); ++i) step();
          report("white");
          const TProbePicture strobes = ReadProbePicture(earth.Windows.front().RenderWindow);
          SaveProbePicture(strobes, flashPicture);
          const TProbeColours redInStrobeFrame = ColoursAt(strobes, *earth.Camera, followed->redLights);
          const TProbeColours whiteInStrobeFrame = ColoursAt(strobes, *earth.Camera, followed->whiteLights);
          std::printf("beacons_red_in_beacon_frame=%d strobes_white_in_beacon_frame=%d\n", redInBeaconFrame.Red,
                      whiteInBeaconFrame.White);
          std::printf("beacons_red_in_strobe_frame=%d strobes_white_in_strobe_frame=%d\n", redInStrobeFrame.Red,
                      whiteInStrobeFrame.White);
          flashTaken = true;
        } else {
          report("last");
        }
      } else {
        std::printf("plane none\n");
      }
    }
    // ORBIQUA_PROBE_FOLLOW_SHIP=<distance>: the same for the first ship under way.
    if (const char* follow = std::getenv("ORBIQUA_PROBE_FOLLOW_SHIP")) {
      CShipControl* ships = earth.Wonders() != nullptr ? earth.Wonders()->GetShips() : nullptr;
      // A ship on the side of the globe that the hour asks for: by day (before 18 h) one under
      // the sun, else one in the night.
      Ogre::Vector3 toSun = Ogre::Vector3::UNIT_Y;
      if (earth.SceneManager->hasLight("Sun")) toSun = -earth.SceneManager->getLight("Sun")->getDerivedDirection();
      const bool byDay = hour < 18.0;
      for (const auto& ship : ships != nullptr ? ships->ships : std::list<CShipControl::TShip>()) {
        if (!ship.shown || ship.node == nullptr) continue;
        const float sunHeight = ship.node->_getDerivedPosition().normalisedCopy().dotProduct(toSun.normalisedCopy());
        if (byDay ? sunHeight < 0.3f : sunHeight > -0.2f) continue;
        const Ogre::Vector3 at = ship.node->_getDerivedPosition();
        const Ogre::Vector3 bow = ship.node->_getDerivedOrientation().yAxis();
        const float distance = static_cast<float>(std::atof(follow));
        eye->setPosition(at - bow * distance + at.normalisedCopy() * distance * 0.7f);
        eye->setFixedYawAxis(true, at.normalisedCopy());
        eye->lookAt(at, Ogre::Node::TS_WORLD);
        earth.Camera->setNearClipDistance(std::max(distance * 0.05f, 1.0f));
        Frame(earth);
        std::printf("ship %s lat=%.2f lon=%.2f r=%.1f\n", ship.node->getName().c_str(),
                    Ogre::Math::ASin(at.z / at.length()).valueDegrees(), Ogre::Math::ATan2(at.x, -at.y).valueDegrees(),
                    at.length());
        break;
      }
    }
    const TProbePicture shot = ReadProbePicture(earth.Windows.front().RenderWindow);
    if (!flashTaken) SaveProbePicture(shot, picture);

    if (argc > 10) {
      // The middle third of the view against the same view of another run.
      auto* file = new std::ifstream(argv[10], std::ios::binary);
      Ogre::DataStreamPtr stream(new Ogre::FileStreamDataStream(file, true));
      Ogre::Image reference;
      reference.load(stream, "png");
      long changed = 0;
      for (int y = height / 3; y < 2 * height / 3; ++y) {
        for (int x = width / 3; x < 2 * width / 3; ++x) {
          const Ogre::ColourValue before = reference.getColourAt(x, y, 0);
          const uint8_t* now = shot.At(x, y);
          const float difference = std::max({std::fabs(before.r * 255.0f - now[0]), std::fabs(before.g * 255.0f - now[1]),
                                             std::fabs(before.b * 255.0f - now[2])});
          if (difference > 40.0f) ++changed;
        }
      }
      std::printf("centre_changed=%ld\n", changed);
    }

    bool warning = false;
    auto textures = Ogre::TextureManager::getSingleton().getResourceIterator();
    while (textures.hasMoreElements()) warning = textures.getNext()->getName() == "Warning" || warning;
    std::printf("warning_texture=%d\n", warning ? 1 : 0);
    for (const char* name : kGlobeMaps) {
      const Ogre::TexturePtr map = Ogre::TextureManager::getSingleton().getByName(
          name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
      if (!map) continue;
      std::printf("map %s width=%u height=%u levels=%u\n", name, static_cast<unsigned>(map->getWidth()),
                  static_cast<unsigned>(map->getHeight()), static_cast<unsigned>(map->getNumMipmaps()) + 1);
    }
    const std::set<std::string> bare = UnitsWithoutTexture(earth.SceneManager);
    std::printf("units_without_texture=%zu\n", bare.size());
    for (const std::string& unit : bare) std::printf("unit_without_texture %s\n", unit.c_str());

    eye->detachObject(earth.Camera);
    earth.SceneManager->destroySceneNode(eye);
    earth.DeleteResources();
  }
  std::printf("shutdown=1\n");
  std::fflush(stdout);
  return 0;
}
