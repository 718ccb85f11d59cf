#include "sky/atmosphere/scattering_ring_part.h"

#include "engine/materials/gpu_constants.h"
#include "engine/materials/material_utilities.h"
#include "services/math/pi.h"
#include "sky/atmosphere/scattering_ring_mesh.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The ring's vertex program (scattering_atmosphere_vp.glsl) in the same steps: the circles
// of a group share one place, kGroup circles to a group.
constexpr float kGroup = 4.0f;

float ProgramPlace(float radius, float innerRadius, float outerRadius) {
  const float extent = std::max(outerRadius - innerRadius, 1e-3f);
  const float steps = std::max(std::ceil(extent / 100.0f), 1.0f);
  const float circle = std::floor((outerRadius - radius) * steps / extent + 0.5f);
  const float groups = std::max(std::floor(steps / kGroup), 1.0f);
  return 1.0f - std::min(std::floor(circle / kGroup) / groups, 1.0f);
}

// The program's bearing of a mesh point at (x, z): the direction of one of the circle's
// `segments` segments ("ringMeshSegments").
Ogre::Vector2 ProgramBearing(float x, float z, int segments) {
  const float count = static_cast<float>(segments);
  const float segment = math::kTwoPiF / count;
  const float index = std::fmod(std::floor(std::atan2(z, x) / segment + 0.5f) + count, count);
  return Ogre::Vector2(std::cos(index * segment), std::sin(index * segment));
}

// How far outside a side of the view a point may lie and still count, for the differences
// between this arithmetic and the program's: a thousandth of the points' distance, some
// 0.06 degrees.
constexpr float kSlack = 1e-3f;

}  // namespace

TRingCircles RingCircles(const std::vector<Ogre::Vector3>& positions, int segments, float innerRadius,
                         float outerRadius) {
  TRingCircles circles;
  if (segments <= 0) return circles;
  const size_t count = positions.size() / static_cast<size_t>(segments);
  if (count == 0) return circles;
  for (size_t i = 0; i < static_cast<size_t>(segments); ++i) {
    circles.Bearing.push_back(ProgramBearing(positions[i].x, positions[i].z, segments));
  }
  for (size_t c = 0; c < count; ++c) {
    const Ogre::Vector3& point = positions[c * static_cast<size_t>(segments)];
    const float radius = std::sqrt(point.x * point.x + point.z * point.z);
    const float place = ProgramPlace(radius, innerRadius, outerRadius);
    if (!circles.Place.empty() && circles.Place.back() == place) continue;
    circles.First.push_back(static_cast<int>(c));
    circles.Place.push_back(place);
  }
  return circles;
}

namespace {

// The lines of sight the program spreads the places over, as it does: the angles from the
// line to the globe's centre of the innermost and the outermost place.
struct TRingAngles {
  float Distance, Outline, Inner, Outer;
};

TRingAngles SightAngles(const TRingSight& sight) {
  const float distance = std::max(sight.Camera.length(), 1e-3f);
  const float outline = std::asin(std::clamp(sight.GlobeRadius / distance, 0.0f, 1.0f));
  const float airTop = std::asin(std::clamp(1.0f / (sight.InverseAirRadius * distance), 0.0f, 1.0f));
  const float inner = 0.99f * outline;
  return {distance, outline, inner, std::max(airTop, inner)};
}

// The world positions of every point of every place, place by place.
std::vector<Ogre::Vector3> PlacePoints(const TRingCircles& circles, const TRingSight& sight,
                                       const TRingAngles& angles) {
  const size_t n = circles.Bearing.size();
  std::vector<Ogre::Vector3> points;
  points.reserve(circles.Place.size() * n);
  for (const float place : circles.Place) {
    const float angle = angles.Inner * (1.0f - place) + angles.Outer * place;
    const float s = std::sin(angle), c = std::cos(angle);
    for (size_t i = 0; i < n; ++i) {
      Ogre::Vector3 towards = sight.Turn * Ogre::Vector3(s * circles.Bearing[i].x, c, s * circles.Bearing[i].y);
      towards.normalise();
      points.push_back(sight.Camera + towards * angles.Distance);
    }
  }
  return points;
}

// How far past the screen's edges a point still counts for the strips' widths, in halves of
// the screen: farther out the widths grow with the perspective and say nothing of the view.
constexpr float kScreenReach = 2.0f;

std::vector<size_t> KeptPlaces(const TRingCircles& circles, const TRingSight& sight, const TRingAngles& angles,
                               const std::vector<Ogre::Vector3>& points, float widest) {
  const size_t places = circles.Place.size(), n = circles.Bearing.size();
  std::vector<size_t> kept;
  for (size_t p = 0; p < places; ++p) kept.push_back(p);
  if (places < 3 || sight.Pixels.x <= 0.0f || sight.Pixels.y <= 0.0f || points.size() != places * n) return kept;
  // Each point on the screen, in pixels; a point behind the camera or far off the screen has
  // none.
  std::vector<Ogre::Vector2> screen(points.size());
  std::vector<bool> seen(points.size(), false);
  for (size_t k = 0; k < points.size(); ++k) {
    const Ogre::Vector4 clip = sight.ViewProjection * Ogre::Vector4(points[k].x, points[k].y, points[k].z, 1.0f);
    if (clip.w <= 1e-6f) continue;
    const float x = clip.x / clip.w, y = clip.y / clip.w;
    if (std::abs(x) > kScreenReach || std::abs(y) > kScreenReach) continue;
    screen[k] = Ogre::Vector2(x * 0.5f * sight.Pixels.x, y * 0.5f * sight.Pixels.y);
    seen[k] = true;
  }
  const auto angle = [&](size_t q) {
    return angles.Inner * (1.0f - circles.Place[q]) + angles.Outer * circles.Place[q];
  };
  // The last place outside the globe's outline (the places run from the outermost in).
  size_t outline = 0;
  while (outline + 1 < places && angle(outline + 1) >= angles.Outline) ++outline;
  // Whether the strip between places a and b is at most `widest` pixels wide wherever the
  // camera sees both its ends, and at most kRingRimStripPixels where an end lies within
  // kRingRimPixels of the outline's place; a strip seen nowhere that way is not.
  const auto fits = [&](size_t a, size_t b) {
    bool seenAnywhere = false;
    for (size_t i = 0; i < n; ++i) {
      if (!seen[a * n + i] || !seen[b * n + i]) continue;
      const Ogre::Vector2& rim = screen[outline * n + i];
      const bool onRim = seen[outline * n + i] && (rim.distance(screen[a * n + i]) < kRingRimPixels ||
                                                   rim.distance(screen[b * n + i]) < kRingRimPixels);
      const float limit = onRim ? std::min(widest, kRingRimStripPixels) : widest;
      if (screen[a * n + i].distance(screen[b * n + i]) > limit) return false;
      seenAnywhere = true;
    }
    return seenAnywhere;
  };
  // The glow is brightest on the lines that graze the globe and falls off sharply inside its
  // outline, where the lines meet the ground: the two places on either side of the outline
  // stay, so that no strip takes its colour across it. Within the outline the places stay
  // as outside it: the globe's facets lie inside its outline, and the ring shows between
  // them at the outline's edge.
  kept.assign(1, 0);
  for (size_t p = 1; p + 1 < places; ++p) {
    if (p == outline || p == outline + 1 || !fits(kept.back(), p + 1)) kept.push_back(p);
  }
  kept.push_back(places - 1);
  return kept;
}

}  // namespace

std::vector<Ogre::Vector3> RingPlacePoints(const TRingCircles& circles, const TRingSight& sight) {
  return PlacePoints(circles, sight, SightAngles(sight));
}

std::vector<size_t> RingKeptPlaces(const TRingCircles& circles, const TRingSight& sight, float widest) {
  if (circles.Place.empty() || circles.Bearing.empty()) return {};
  const TRingAngles angles = SightAngles(sight);
  return KeptPlaces(circles, sight, angles, PlacePoints(circles, sight, angles), widest);
}

std::vector<uint32_t> RingPartIndices(const TRingCircles& circles, int segments, const TRingSight& sight) {
  std::vector<uint32_t> indices;
  const size_t places = circles.First.size();
  if (places < 2 || segments <= 0 || circles.Bearing.size() != static_cast<size_t>(segments)) return indices;
  const size_t n = static_cast<size_t>(segments);

  const TRingAngles angles = SightAngles(sight);
  const std::vector<Ogre::Vector3> points = PlacePoints(circles, sight, angles);
  const std::vector<size_t> kept = KeptPlaces(circles, sight, angles, points, kRingStripPixels);

  // For every point of every place: the sides of the view it lies outside of, one bit each.
  std::vector<uint8_t> outside(places * n, 0);
  if (!sight.Bounds.empty()) {
    const float slack = kSlack * angles.Distance;
    for (size_t k = 0; k < points.size(); ++k) {
      uint8_t bits = 0;
      for (size_t b = 0; b < sight.Bounds.size() && b < 8; ++b) {
        if (sight.Bounds[b].getDistance(points[k]) < -slack) bits |= static_cast<uint8_t>(1u << b);
      }
      outside[k] = bits;
    }
  }

  std::vector<bool> shows(n);
  for (size_t s = 0; s + 1 < kept.size(); ++s) {
    const size_t p = kept[s], q = kept[s + 1];
    const uint32_t top = static_cast<uint32_t>(circles.First[p]) * static_cast<uint32_t>(n);
    const uint32_t bottom = static_cast<uint32_t>(circles.First[q]) * static_cast<uint32_t>(n);
    size_t shown = 0;
    for (size_t i = 0; i < n; ++i) {
      const size_t next = (i + 1) % n;
      const uint8_t all = outside[p * n + i] & outside[p * n + next] & outside[q * n + i] & outside[q * n + next];
      shows[i] = all == 0;
      if (shows[i]) ++shown;
    }
    if (shown == 0) continue;
    // The runs of cells in view, around the circle from a cell out of view (from cell 0
    // when all are in view, as the mesh's strip runs).
    size_t from = 0;
    if (shown < n) {
      while (shows[from]) ++from;
    }
    size_t i = 0;
    while (i < n) {
      const size_t cell = (from + i) % n;
      if (!shows[cell]) {
        ++i;
        continue;
      }
      size_t cells = 0;
      while (i + cells < n && shows[(from + i + cells) % n]) ++cells;
      const uint32_t first = static_cast<uint32_t>(cell) + top;
      // A run goes on from the one before where the strip already ends on its first point
      // at an odd place; else triangles without area lead over to it.
      if (!indices.empty() && !(indices.back() == first && indices.size() % 2 == 0)) {
        const uint32_t last = indices.back();
        indices.push_back(last);
        indices.push_back(first);
        if (indices.size() % 2 != 0) indices.push_back(first);
      }
      for (size_t k = 0; k <= cells; ++k) {
        const uint32_t point = static_cast<uint32_t>((cell + k) % n);
        indices.push_back(point + top);
        indices.push_back(point + bottom);
      }
      i += cells;
    }
  }
  return indices;
}

CScatteringRingPart::CScatteringRingPart(Ogre::SceneManager* scene, Ogre::Entity* ring, Ogre::uint8 group,
                                         TRingCircles circles, Ogre::HardwareIndexBuffer::IndexType indexType)
    : m_Scene(scene),
      m_Ring(ring),
      m_Circles(std::move(circles)),
      m_Lent(scene, ring->getMesh()->getSubMesh(0), group, indexType, [this](std::vector<uint32_t>& indices) {
        TRingSight sight;
        if (!m_Ring->isVisible() || !Sight(sight)) return false;
        // Nothing of the ring in view leaves the list empty: the lender draws one triangle
        // without area.
        indices = RingPartIndices(m_Circles, TRingMeshShape::kSegments, sight);
        return true;
      }) {}

bool CScatteringRingPart::Sight(TRingSight& sight) const {
  const Ogre::Viewport* viewport = m_Scene->getCurrentViewport();
  const Ogre::Camera* camera = viewport != nullptr ? viewport->getCamera() : nullptr;
  const Ogre::Pass* pass = FirstPass(m_Ring->getSubEntity(0)->getMaterial());
  if (camera == nullptr || pass == nullptr || !pass->hasVertexProgram()) return false;
  const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
  const TConstantPlace height = FindConstantPlace(params, "heightParameters");
  const TConstantPlace radii = FindConstantPlace(params, "v4RadiusValues");
  if (!height.IsValid() || !radii.IsValid()) return false;
  ReadConstant(*params, height, &sight.GlobeRadius, 1);
  ReadConstant(*params, radii, &sight.InverseAirRadius, 1);
  sight.Camera = camera->getDerivedPosition();
  sight.Turn = m_Ring->_getParentNodeFullTransform().linear();
  sight.ViewProjection = camera->getProjectionMatrix() * camera->getViewMatrix();
  sight.Pixels = Ogre::Vector2(static_cast<float>(viewport->getActualWidth()),
                               static_cast<float>(viewport->getActualHeight()));
  sight.Bounds.clear();
  // A mirrored view turns the sides of its frustum: all of the ring counts as in view.
  if (!camera->isReflected()) {
    for (Ogre::FrustumPlane side : {Ogre::FRUSTUM_PLANE_NEAR, Ogre::FRUSTUM_PLANE_LEFT, Ogre::FRUSTUM_PLANE_RIGHT,
                                    Ogre::FRUSTUM_PLANE_TOP, Ogre::FRUSTUM_PLANE_BOTTOM}) {
      sight.Bounds.push_back(camera->getFrustumPlane(side));
    }
  }
  return true;
}
