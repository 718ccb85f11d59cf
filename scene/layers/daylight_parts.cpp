/*
 * Swaps sub-entities between a full and a variant material by the sun's height over the cone that
 * holds each part. Add stores the cones, Update turns the sun into each entity's space and runs
 * the test for the part's side, and Clear restores the full materials. The parts keep plain
 * pointers, so the sub-entities must live until Clear.
 */
#include "scene/layers/daylight_parts.h"

#include <OgreEntity.h>
#include <OgreNode.h>
#include <OgreSubEntity.h>

#include <algorithm>
#include <cmath>

namespace {

// The angle (radians) from `axis` to `toSun`, both of unit length.
float AngleFromSun(const Ogre::Vector3& axis, const Ogre::Vector3& toSun) {
  // Rounding can push the product of two unit vectors just past 1, where acos gives NaN.
  return std::acos(std::clamp(axis.dotProduct(toSun), -1.0f, 1.0f));
}

// The floor keeps the factor positive, so the highest and lowest points stay so after scaling.
float Clarity(const TDaylight& light) { return std::max(light.TerminatorClarity, kLeastClarity); }

}  // namespace

bool WhollyInTheNight(const Ogre::Vector3& axis, float halfAngle, const Ogre::Vector3& toSun, const TDaylight& light) {
  // A cone this wide holds every direction, and a non-finite one bounds nothing, so the part keeps
  // its full material.
  if (!std::isfinite(halfAngle) || halfAngle >= Ogre::Math::PI) return false;
  // The point nearest the sun stands highest.
  const float nearest = std::max(AngleFromSun(axis, toSun) - halfAngle, 0.0f);
  // With offset 0 and clarity 1, an axis 1.8 from the sun and a half angle of 0.1 give cos(1.7) =
  // -0.129: night. An axis at 1.75 gives -0.079: not yet.
  return (std::cos(nearest) + light.TerminatorOffset) * Clarity(light) <= kDaylightStart;
}

bool WhollyBeyondTheNightLights(const Ogre::Vector3& axis, float halfAngle, const Ogre::Vector3& toSun,
                                const TDaylight& light) {
  if (!std::isfinite(halfAngle) || halfAngle >= Ogre::Math::PI) return false;
  // The point farthest from the sun stands lowest.
  const float farthest = std::min(AngleFromSun(axis, toSun) + halfAngle, Ogre::Math::PI);
  const float lowest = std::cos(farthest) + light.TerminatorOffset;
  // Both conditions only get easier with height, so the one the lowest point meets holds for the
  // whole cone.
  return lowest >= light.NightLightsStart || lowest * Clarity(light) >= kDaylightFull;
}

CDaylightParts::~CDaylightParts() { Clear(); }

bool CDaylightParts::Add(Ogre::SubEntity* sub, TSide side, const Ogre::MaterialPtr& full,
                         const Ogre::MaterialPtr& variant, const Ogre::Vector3& axis, float halfAngle) {
  // Written as a negated comparison, this turns away a NaN axis as well as a zero one.
  if (sub == nullptr || !full || !variant || !(axis.squaredLength() > 0.0f)) return false;
  TPart part;
  part.Axis = axis.normalisedCopy();
  part.HalfAngle = halfAngle;
  part.Sub = sub;
  part.Side = side;
  part.Full = full;
  part.Variant = variant;
  part.HalfAngle += kDaylightMargin;
  m_Parts.push_back(part);
  return true;
}

void CDaylightParts::Update(const Ogre::Vector3& toSun, const TDaylight& light) {
  if (!(toSun.squaredLength() > 0.0f)) return;
  const Ogre::Vector3 sun = toSun.normalisedCopy();
  for (TPart& part : m_Parts) {
    // The cone stands in the entity's space, about the globe's centre at its origin.
    Ogre::Vector3 local = sun;
    if (const Ogre::Node* node = part.Sub->getParent()->getParentNode()) {
      local = (node->_getDerivedOrientation().Inverse() * sun).normalisedCopy();
    }
    const bool variant = part.Side == TSide::Night
                             ? WhollyInTheNight(part.Axis, part.HalfAngle, local, light)
                             : WhollyBeyondTheNightLights(part.Axis, part.HalfAngle, local, light);
    // The material is set only when the answer changes.
    if (variant == part.OnVariant) continue;
    part.Sub->setMaterial(variant ? part.Variant : part.Full);
    part.OnVariant = variant;
  }
}

void CDaylightParts::Clear() {
  for (TPart& part : m_Parts) {
    if (part.OnVariant) part.Sub->setMaterial(part.Full);
  }
  m_Parts.clear();
}

std::size_t CDaylightParts::OnVariant() const {
  return static_cast<std::size_t>(
      std::count_if(m_Parts.begin(), m_Parts.end(), [](const TPart& part) { return part.OnVariant; }));
}
