// The distance from the view centre within which the buildings, animals and people play
// their animations: the scale-dependent value "Buildings" / "AnimationStartRadius" (0.25 at
// every scale point), shared by the wonders, animal and human layers, and the per-frame
// driving of their animated entity managers by it.
#pragma once

#include <memory>

namespace Ogre {
class Camera;
}  // namespace Ogre

struct TContext;
class AnimatedEntityManager;
template <typename T>
class ScaleDependentValue;

class AnimationStartRadius {
 public:
  explicit AnimationStartRadius(const TContext* context);
  ~AnimationStartRadius();
  AnimationStartRadius(const AnimationStartRadius&) = delete;
  AnimationStartRadius& operator=(const AnimationStartRadius&) = delete;

  // Whether entities animate at a radius: only beyond one hundredth.
  static bool AnimationsOn(float radius) { return radius > 0.01f; }

  // This frame's radius: the manager's animation switch and area, then its update with
  // the camera and the view scale.
  void Drive(AnimatedEntityManager& manager, Ogre::Camera* camera, float scale) const;

 private:
  std::unique_ptr<ScaleDependentValue<float>> m_Value;
};
