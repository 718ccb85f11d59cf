// Runs the scene root with its space layer on the built resource archive in an X window, at
// a fixed astronomical time, and prints what the display test checks:
//   moon_direction_error=<degrees between the Moon's node and the reference direction>
//   moon_disc=<lit pixels> <largest distance of a lit pixel from the projected centre, in
//             disc radii>
//   moon_lit_side=<cosine between the lit part's offset from the disc centre and the sun's
//                 direction on screen>
//   space_mean=<mean brightness 0..255 of a wide view of the sky> space_spread=<standard
//              deviation>
//   shutdown=1
// It writes "<folder>/moon.png" (a narrow view of the Moon) and "<folder>/sky.png" (a wide
// view from space). Arguments: the resource folder, the picture folder, the Julian day, the
// observer's latitude and longitude and the reference right ascension and declination of the
// Moon seen from there (degrees). The scene runs on the probes' stepped timer (probe_start.h).
#include "scene/layers/space_layer.h"
#include "scene/root/earth.h"
#include "scene/camera/atlas_controlled_camera.h"
#include "engine/geometry/geometry.h"
#include "sky/solar_system/solar_system.h"
#include "services/time/astronomical_time.h"
#include "tests/scene/tools/probe_earth.h"
#include "tests/scene/tools/probe_start.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreImage.h>
#include <OgreMesh.h>
#include <OgreSubMesh.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned kWidth = 480;
constexpr unsigned kHeight = 320;

// The scene root without its flying camera and fog: the probe places the eye itself.
struct SpaceEarth : ProbeEarth {
  std::shared_ptr<SpaceLayer> Space() const { return m_SpaceLayer; }
};

struct TPicture {
  std::vector<unsigned char> rgb;
  float Luminance(unsigned x, unsigned y) const {
    const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
  }
};

TPicture Read(Ogre::RenderWindow* window) {
  TPicture picture;
  picture.rgb.resize(static_cast<std::size_t>(kWidth) * kHeight * 3);
  Ogre::PixelBox box(kWidth, kHeight, 1, Ogre::PF_BYTE_RGB, picture.rgb.data());
  window->copyContentsToMemory(box, box);
  return picture;
}

// Screen pixel of a world point (x right, y down).
Ogre::Vector2 Project(const Ogre::Camera* camera, const Ogre::Vector3& point) {
  const Ogre::Vector4 clip = camera->getProjectionMatrix() * (camera->getViewMatrix() * Ogre::Vector4(point));
  return Ogre::Vector2((clip.x / clip.w * 0.5f + 0.5f) * kWidth, (0.5f - clip.y / clip.w * 0.5f) * kHeight);
}

// The largest distance of a vertex from the mesh's origin (the solar system gives the bodies
// infinite bounds, so the bounds tell nothing).
float MeshRadius(const Ogre::MeshPtr& mesh) {
  float radius = 0.0f;
  for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
    const Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
    const Ogre::VertexElement* element = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    if (element == nullptr) continue;
    const Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(element->getSource());
    const auto* base = static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    for (std::size_t v = 0; v < data->vertexCount; ++v) {
      const float* p = nullptr;
      element->baseVertexPointerToElement(const_cast<unsigned char*>(base + v * buffer->getVertexSize()), &p);
      radius = std::max(radius, Ogre::Vector3(p[0], p[1], p[2]).length());
    }
    buffer->unlock();
  }
  return radius;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: %s folder pictures jd latitude longitude ra dec\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string pictures = argv[2];
  const double julianDay = std::atof(argv[3]);
  const float latitude = static_cast<float>(std::atof(argv[4]));
  const float longitude = static_cast<float>(std::atof(argv[5]));
  const double referenceRa = std::atof(argv[6]);
  const double referenceDec = std::atof(argv[7]);
  // The astronomical clock stands still at the chosen day.
  TProbeProcess process(JulianDayTicks(julianDay));
  {
    SpaceEarth earth;
    if (!StartInWindow(earth, process.Windows(), folder, 20, 40, kWidth, kHeight)) return 0;
    // The sky alone: seen from the ground, the cloud cover would hide the Moon.
    SetCloudLayers(earth, 0.0f);
    // The space layer as the scene root made and loaded it; the frames update it.
    std::shared_ptr<SpaceLayer> space = earth.Space();
    CSolarSystem* solar = space ? space->GetSolarSystem() : nullptr;
    if (!space || !space->m_bLoaded || solar == nullptr || solar->moon.node == nullptr) {
      std::printf("space_layer=0\n");
      return 0;
    }
    Ogre::Camera* camera = earth.Camera;
    Ogre::SceneNode* eye = earth.SceneManager->getRootSceneNode()->createChildSceneNode();
    eye->attachObject(camera);
    camera->setNearClipDistance(5.0f);
    camera->setFarClipDistance(100000.0f);

    const auto frame = [&] {
      for (int i = 0; i < 2; ++i) earth.RenderProbeFrame();
    };

    // The observer stands on the surface and looks at the Moon through a narrow view.
    const float earthRadius = earth.Context().earthSphere.getRadius();
    eye->setPosition(LatLongToVector(latitude, longitude, earthRadius + 20.0f));
    camera->setFOVy(Ogre::Degree(3.0f));
    camera->setAspectRatio(static_cast<float>(kWidth) / kHeight);
    frame();  // the Moon's observer follows the camera in the layer's update
    const Ogre::Vector3 moon = solar->moon.node->getPosition();
    eye->setOrientation(Ogre::Quaternion::IDENTITY);
    eye->setDirection((moon - eye->getPosition()).normalisedCopy(), Ogre::Node::TS_WORLD);
    frame();

    const Ogre::Vector3 reference =
        LatLongToVector(static_cast<float>(referenceDec),
                        static_cast<float>(referenceRa - GreenwichMeanSiderealTime(julianDay, 0.0)), 1.0f);
    std::printf("moon_direction_error=%.4f\n",
                solar->moon.node->getPosition().normalisedCopy().angleBetween(reference).valueDegrees());

    Ogre::RenderWindow* window = earth.Windows.front().RenderWindow;
    const TPicture picture = Read(window);
    const Ogre::Vector2 centre = Project(camera, solar->moon.node->getPosition());
    const float radiusWorld = MeshRadius(solar->moon.entity->getMesh()) * solar->moon.node->getScale().x;
    const Ogre::Vector3 across = camera->getDerivedUp() * radiusWorld;
    const float radius = (Project(camera, solar->moon.node->getPosition() + across) - centre).length();
    // The sun's side of the Moon on screen.
    const Ogre::Vector3 sun = SunSkyDirection(earth.Context().sun);
    const Ogre::Vector3 towardsSun = (sun - moon.normalisedCopy() * sun.dotProduct(moon.normalisedCopy()))
                                         .normalisedCopy();
    const Ogre::Vector2 sunSide = (Project(camera, moon + towardsSun * radiusWorld) - centre).normalisedCopy();

    int lit = 0;
    float farthest = 0.0f;
    Ogre::Vector2 sum(0.0f, 0.0f);
    for (unsigned y = 0; y < kHeight; ++y) {
      for (unsigned x = 0; x < kWidth; ++x) {
        if (picture.Luminance(x, y) < 60.0f) continue;
        const Ogre::Vector2 offset(x + 0.5f - centre.x, y + 0.5f - centre.y);
        ++lit;
        sum += offset;
        farthest = std::max(farthest, offset.length());
      }
    }
    std::printf("moon_disc=%d %.3f radius %.1f\n", lit, radius > 0 ? farthest / radius : 0.0f, radius);
    const Ogre::Vector2 litOffset = lit > 0 ? sum / static_cast<float>(lit) : Ogre::Vector2::ZERO;
    std::printf("moon_lit_side=%.3f\n", litOffset.isZeroLength() ? 0.0f : litOffset.normalisedCopy().dotProduct(sunSide));
    window->writeContentsToFile(pictures + "/moon.png");

    // A wide view from space across the globe's limb into the sky.
    eye->setPosition(Ogre::Vector3(0.0f, -3.2f * earthRadius, 0.9f * earthRadius));
    eye->setOrientation(Ogre::Quaternion::IDENTITY);
    eye->setDirection(Ogre::Vector3(0.35f, 1.0f, 0.45f).normalisedCopy(), Ogre::Node::TS_WORLD);
    camera->setFOVy(Ogre::Degree(50.0f));
    frame();
    const TPicture sky = Read(window);
    double total = 0.0;
    double squares = 0.0;
    for (unsigned y = 0; y < kHeight; ++y) {
      for (unsigned x = 0; x < kWidth; ++x) {
        const double v = sky.Luminance(x, y);
        total += v;
        squares += v * v;
      }
    }
    const double count = static_cast<double>(kWidth) * kHeight;
    const double mean = total / count;
    std::printf("space_mean=%.2f space_spread=%.2f\n", mean, std::sqrt(std::max(squares / count - mean * mean, 0.0)));
    window->writeContentsToFile(pictures + "/sky.png");

    eye->detachObject(camera);
    earth.SceneManager->destroySceneNode(eye);
    space.reset();
    earth.DeleteResources();
  }
  std::printf("shutdown=1\n");
  std::fflush(stdout);
  return 0;
}
