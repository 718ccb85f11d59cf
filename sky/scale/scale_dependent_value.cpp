#include "sky/scale/scale_dependent_value.h"

#include "services/log/log_line.h"
#include "sky/scale/scale_controller.h"

#include <algorithm>

ScaleDependentValueBase::ScaleDependentValueBase(ScaleController* controller) : Controller(controller) {
  if (Controller == nullptr) return;
  auto& values = Controller->Values;
  if (std::find(values.begin(), values.end(), this) == values.end()) values.push_back(this);
}

ScaleDependentValueBase::~ScaleDependentValueBase() {
  if (Controller == nullptr) return;
  auto& values = Controller->Values;
  values.erase(std::remove(values.begin(), values.end(), this), values.end());
}

namespace {

template <typename T>
T StartValue();
template <>
float StartValue<float>() {
  return 0.0f;
}
template <>
Ogre::Vector2 StartValue<Ogre::Vector2>() {
  return Ogre::Vector2(0.0f, 17000.0f);
}
template <>
Ogre::Vector3 StartValue<Ogre::Vector3>() {
  return Ogre::Vector3::ZERO;
}
template <>
Ogre::Vector4 StartValue<Ogre::Vector4>() {
  return Ogre::Vector4(0.0f, 0.0f, 0.0f, 0.0f);
}
template <>
Ogre::ColourValue StartValue<Ogre::ColourValue>() {
  return Ogre::ColourValue(1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace

template <typename T>
ScaleDependentValue<T>::ScaleDependentValue(ScaleController* controller, TuningControl* tuning,
                                            const std::string& name, const std::vector<std::string>& components)
    : CTuningControlListener(tuning), ScaleDependentValueBase(controller) {
  Init(name, components, nullptr);
}

template <typename T>
void ScaleDependentValue<T>::Init(const std::string& name, const std::vector<std::string>& components,
                                  const T* defaultValue) {
  const std::size_t count = Controller != nullptr ? Controller->PointCount : ScaleController::kMinPoints;
  // The links keep pointers into Points: it is sized here once and never again.
  Points.assign(count, defaultValue != nullptr ? *defaultValue : StartValue<T>());
  for (std::size_t k = 1; k <= count; ++k) {
    AddParameterLink<T>(FormatString("%s.%02lu", name.c_str(), static_cast<unsigned long>(k)), components,
                        &Points[k - 1], nullptr);
  }
  Value = Points.front();
}

template <typename T>
ScaleDependentValue<T>::~ScaleDependentValue() = default;

template <typename T>
void ScaleDependentValue<T>::Update() {
  const std::size_t i = Controller != nullptr ? Controller->Interval : 0;
  const float f = Controller != nullptr ? Controller->Fraction : 0.0f;
  if (i + 1 < Points.size()) {
    Value = Points[i] * (1.0f - f) + Points[i + 1] * f;
  } else {
    Value = Points.back();
  }
  if (Filter) Value = Filter(Value);
}

template class ScaleDependentValue<float>;
template class ScaleDependentValue<Ogre::Vector2>;
template class ScaleDependentValue<Ogre::Vector3>;
template class ScaleDependentValue<Ogre::Vector4>;
template class ScaleDependentValue<Ogre::ColourValue>;
