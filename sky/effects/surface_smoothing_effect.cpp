#include "sky/effects/surface_smoothing_effect.h"

#include "services/context/context.h"
#include "services/math/pi.h"

#include <OgreCamera.h>
#include <OgreMath.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegreesToRadians = math::kRadiansPerDegreeF;
const Ogre::Vector3 kAnglesDefault(0.0f, 0.0f, 1.0f);

// The first two components from degrees to radians, the third as it is.
Ogre::Vector3 AnglesToRadians(const Ogre::Vector3& v) {
  return Ogre::Vector3(v.x * kDegreesToRadians, v.y * kDegreesToRadians, v.z);
}

// The cosine of an angle held between 0 and pi.
float HeldCosine(float angle) { return std::cos(std::min(Ogre::Math::PI, std::max(angle, 0.0f))); }

}  // namespace

float HorizonAngle(float radius, float distance) {
  if (!(distance > radius) || radius <= 0.0f) return 0.0f;
  return std::acos(radius / distance);
}

Ogre::Ray ViewCentreRay(const Ogre::Camera& camera) {
  return Ogre::Ray(camera.getDerivedPosition(), camera.getDerivedDirection());
}

std::pair<bool, float> RayHitsSphereAhead(const Ogre::Ray& ray, const Ogre::Sphere& sphere, bool insideHitsAtOrigin) {
  // In double precision: a camera far from a globe of this size otherwise loses the
  // grazing hits to rounding.
  const Ogre::Vector3 o = ray.getOrigin() - sphere.getCenter();
  const Ogre::Vector3& d = ray.getDirection();
  const double r = sphere.getRadius();
  const double c = double(o.x) * o.x + double(o.y) * o.y + double(o.z) * o.z - r * r;
  if (c <= 0.0 && insideHitsAtOrigin) return {true, 0.0f};
  const double a = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
  const double b = 2.0 * (double(o.x) * d.x + double(o.y) * d.y + double(o.z) * d.z);
  const double discriminant = b * b - 4.0 * a * c;
  if (a <= 0.0 || discriminant < 0.0) return {false, 0.0f};
  const double root = std::sqrt(discriminant);
  double t = (-b - root) / (2.0 * a);
  if (t < 0.0) t = (-b + root) / (2.0 * a);
  if (t < 0.0) return {false, 0.0f};  // the whole sphere lies behind
  return {true, static_cast<float>(t)};
}

CSurfaceSmoothingEffect::CSurfaceSmoothingEffect(const TContext* context)
    : CEffect(context->tuning),
      BuildingAngles(context->scaleController, context->tuning, "Buildings",
                     {"StartDisappearAngle", "EndDisappearAngle", "NearDistance"}, &kAnglesDefault),
      SurfaceAngles(context->scaleController, context->tuning, "Surface",
                    {"StartSmoothingAngle", "EndSmoothingAngle", "HeightFactor"}, &kAnglesDefault) {
  BuildingAngles.Filter = AnglesToRadians;
  SurfaceAngles.Filter = AnglesToRadians;
  AddParameter("hidingParams", 4, HidingParams.ptr());
  AddParameter("smoothingParams", 4, SmoothingParams.ptr());
  AddParameter("cameraTarget", 3, CameraTarget.ptr());
}

CSurfaceSmoothingEffect::~CSurfaceSmoothingEffect() = default;

void CSurfaceSmoothingEffect::UpdateParameters(const TContext* context) {
  if (context == nullptr || context->camera == nullptr) return;
  const Ogre::Camera* camera = context->camera;
  const float radius = context->earthSphere.getRadius();
  const Ogre::Vector3 position = camera->getDerivedPosition() - context->earthSphere.getCenter();
  const float horizon = HorizonAngle(radius, position.length());

  const Ogre::Vector3& buildings = BuildingAngles.Value;
  const Ogre::Vector3& surface = SurfaceAngles.Value;
  HidingParams = Ogre::Vector4(HeldCosine(horizon - buildings.x), HeldCosine(horizon - buildings.y), buildings.z,
                               camera->getNearClipDistance());
  SmoothingParams =
      Ogre::Vector4(HeldCosine(horizon - surface.x), HeldCosine(horizon - surface.y), radius, surface.z);

  const Ogre::Ray ray = ViewCentreRay(*camera);
  const std::pair<bool, float> hit = RayHitsSphereAhead(ray, context->earthSphere);
  if (hit.first) {
    const Ogre::Vector3 point = ray.getPoint(hit.second) - context->earthSphere.getCenter();
    if (point.squaredLength() > 0.0f) CameraTarget = point.normalisedCopy();
  }
  MarkAllDirty();
}
