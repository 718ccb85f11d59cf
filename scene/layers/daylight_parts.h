// The parts of the globe's surface (the land's tiles, the ocean's patches) that draw a
// cheaper material where the sun leaves nothing of the full one to see. Where every point
// of an ocean patch lies in the night, its program has no day's light to draw (and with it
// no waves, highlights or shallows); where every point of a land tile lies on the day side
// beyond the night lights' borderline, its program has no night lights to draw. The
// software GL runs every branch of a program for every fragment, taken or not, so a part
// that draws the variant costs only what it shows, and the picture stays the same.
//
// Each part is a sub-entity; its vertices are taken as the cone from the globe's centre
// that holds them (as the globe's horizon takes them: CGlobeHorizon::PartCone), and the
// sun's height over its points as the programs work it out: the cosine of the angle from
// the sun, plus the terminator's offset.
#pragma once

#include <OgreMaterial.h>
#include <OgreVector.h>

#include <cstddef>
#include <vector>

namespace Ogre {
class SubEntity;
}

// The programs' day and night, as the lighting effect sets them (CLightingEffect).
struct TDaylight {
  float TerminatorOffset = 0.0f;   // "fTerminatorOffset"
  float TerminatorClarity = 1.0f;  // "fTerminatorClarity"
  float NightLightsStart = 0.0f;   // "v4NightLightParams".x: the night lights' borderline
};

// The daylight of the land's and the ocean's programs: smoothstep(kDaylightStart,
// kDaylightFull, sun height * clarity), the clarity at least kLeastClarity.
constexpr float kDaylightStart = -0.12f;
constexpr float kDaylightFull = 0.18f;
constexpr float kLeastClarity = 0.01f;
// Added to a part's cone: the rounding of its vertices' directions and of the sun's.
constexpr float kDaylightMargin = 0.01f;  // radians

// Whether no point within `halfAngle` (radians) of the unit direction `axis` has any
// daylight, the sun standing along the unit direction `toSun`.
bool WhollyInTheNight(const Ogre::Vector3& axis, float halfAngle, const Ogre::Vector3& toSun, const TDaylight& light);
// Whether no point within `halfAngle` of `axis` has any night lights: each lies past their
// borderline, or in full daylight.
bool WhollyBeyondTheNightLights(const Ogre::Vector3& axis, float halfAngle, const Ogre::Vector3& toSun,
                                const TDaylight& light);

class CDaylightParts {
 public:
  enum class TSide {
    Night,  // the variant where the whole part lies in the night
    Day,    // the variant where the whole part lies beyond the night lights
  };

  CDaylightParts() = default;
  // The parts go back to their full materials.
  ~CDaylightParts();
  CDaylightParts(const CDaylightParts&) = delete;
  CDaylightParts& operator=(const CDaylightParts&) = delete;

  // From the next Update on, `sub` draws `variant` while its whole part, the cone within
  // `halfAngle` (radians) of the unit direction `axis` in its entity's space, lies on
  // `side`, and `full` otherwise. False, and `sub` left as it is, where either material is
  // missing.
  bool Add(Ogre::SubEntity* sub, TSide side, const Ogre::MaterialPtr& full, const Ogre::MaterialPtr& variant,
           const Ogre::Vector3& axis, float halfAngle);
  // Once a frame: each part takes the material its side asks for, the sun standing along
  // `toSun` (world space; any length).
  void Update(const Ogre::Vector3& toSun, const TDaylight& light);
  // Every part back to its full material, and none left.
  void Clear();

  std::size_t Parts() const { return m_Parts.size(); }
  // The parts that draw their variant now.
  std::size_t OnVariant() const;

 private:
  struct TPart {
    Ogre::SubEntity* Sub = nullptr;
    TSide Side = TSide::Night;
    Ogre::MaterialPtr Full;
    Ogre::MaterialPtr Variant;
    Ogre::Vector3 Axis = Ogre::Vector3::UNIT_Z;  // in the entity's space
    float HalfAngle = 0.0f;
    bool OnVariant = false;
  };
  std::vector<TPart> m_Parts;
};
