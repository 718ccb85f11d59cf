/*
 * Reads the current animation radius from a scale-dependent value and passes it to an entity
 * manager, just before that manager's update.
 */
#include "scene/layers/animation_start_radius.h"

#include "scene/entities/animated_entity_manager.h"
#include "services/context/context.h"
#include "sky/scale/scale_dependent_value.h"

#include <string>
#include <vector>

namespace {
const float kDefaultRadius = 0.25f;
}  // namespace

AnimationStartRadius::AnimationStartRadius(const TContext* context)
    : m_Value(std::make_unique<ScaleDependentValue<float>>(context->scaleController, context->tuning, "Buildings",
                                                          std::vector<std::string>{"AnimationStartRadius"},
                                                          &kDefaultRadius)) {}

// Defined here because unique_ptr needs the complete ScaleDependentValue type to delete it, and
// the header only declares it.
AnimationStartRadius::~AnimationStartRadius() = default;

void AnimationStartRadius::Drive(AnimatedEntityManager& manager, Ogre::Camera* camera, float scale) const {
  const float radius = m_Value->Value;
  // Set before Update so that they apply this frame: 0.25 switches animations on, 0.01 or less
  // switches them off.
  manager.animationsEnabled = AnimationsOn(radius);
  manager.animationArea = radius;
  manager.Update(camera, scale);
}
