#include "engine/tuning/tuning_listener.h"

#include "services/log/log_line.h"

#include <OgreColourValue.h>
#include <OgreVector.h>

#include <algorithm>

namespace {

const char kNoControlMessage[] = "%s: Tuning control isn't set.";
const char kIdNotFoundMessage[] = "%s: id not found.";

// The shared empty handles returned when no control is set; they name no link.
const TuningControl::THandle1 kNoHandle1;
const TuningControl::THandles2 kNoHandles2;
const TuningControl::THandles3 kNoHandles3;
const TuningControl::THandles4 kNoHandles4;
const TuningControl::THandles5 kNoHandles5;

// Empty standard callbacks stay empty in the stored wrapper, so that calling them raises
// the wrapper's bad-function-call error.
template <class TStored, class TGiven>
TStored Stored(const TGiven& callback) {
  return callback ? TStored(callback) : TStored();
}

template <class TLinks, class THandles>
void EraseAll(TLinks& links, const THandles& handles) {
  for (const auto& entry : handles) links.erase(entry);
}

}  // namespace

CTuningControlListener::CTuningControlListener() = default;

CTuningControlListener::CTuningControlListener(TuningControl* control) : Control(control) {}

CTuningControlListener::~CTuningControlListener() { ClearAllParameterLinks(); }

void CTuningControlListener::SetTuningControl(TuningControl* control) {
  if (control == Control) return;
  if (Control) LogMessage(FormatString("%s: Tuning conttol's already set.", __PRETTY_FUNCTION__));
  ClearAllParameterLinks();
  Control = control;
}

float CTuningControlListener::GetParameter(const std::string& name, float defaultValue) const {
  if (!Control) {
    LogMessage(FormatString(kNoControlMessage, __PRETTY_FUNCTION__));
    return defaultValue;
  }
  return Control->GetParameter(name, defaultValue).Value;
}

const TuningControl::THandle1& CTuningControlListener::AddParameterLink(
    const std::string& name, const std::function<void(float)>& callback) {
  if (!Control) {
    LogMessage(FormatString(kNoControlMessage, __PRETTY_FUNCTION__));
    return kNoHandle1;
  }
  Handles1.push_back(Control->AddLink(name, Stored<TuningControl::TCallback1>(callback)));
  return Handles1.back();
}

const TuningControl::THandles2& CTuningControlListener::AddParameterLink(
    const std::string& name1, const std::string& name2,
    const std::function<void(float, float)>& callback) {
  if (!Control) {
    LogMessage(FormatString(kNoControlMessage, __PRETTY_FUNCTION__));
    return kNoHandles2;
  }
  Handles2.push_back(Control->AddLink(name1, name2, Stored<TuningControl::TCallback2>(callback)));
  return Handles2.back();
}

const TuningControl::THandles3& CTuningControlListener::AddParameterLink(
    const std::string& name1, const std::string& name2, const std::string& name3,
    const std::function<void(float, float, float)>& callback) {
  if (!Control) {
    LogMessage(FormatString(kNoControlMessage, __PRETTY_FUNCTION__));
    return kNoHandles3;
  }
  Handles3.push_back(
      Control->AddLink(name1, name2, name3, Stored<TuningControl::TCallback3>(callback)));
  return Handles3.back();
}

const TuningControl::THandles4& CTuningControlListener::AddParameterLink(
    const std::string& name1, const std::string& name2, const std::string& name3,
    const std::string& name4, const std::function<void(float, float, float, float)>& callback) {
  if (!Control) {
    LogMessage(FormatString(kNoControlMessage, __PRETTY_FUNCTION__));
    return kNoHandles4;
  }
  Handles4.push_back(Control->AddLink(name1, name2, name3, name4,
                                      Stored<TuningControl::TCallback4>(callback)));
  return Handles4.back();
}

const TuningControl::THandles5& CTuningControlListener::AddParameterLink(
    const std::string& name1, const std::string& name2, const std::string& name3,
    const std::string& name4, const std::string& name5,
    const std::function<void(float, float, float, float, float)>& callback) {
  if (!Control) {
    LogMessage(FormatString(kNoControlMessage, __PRETTY_FUNCTION__));
    return kNoHandles5;
  }
  Handles5.push_back(Control->AddLink(name1, name2, name3, name4, name5,
                                      Stored<TuningControl::TCallback5>(callback)));
  return Handles5.back();
}

void CTuningControlListener::ClearParameterLink(TuningControl::THandle1 handle) {
  auto it = std::find(Handles1.begin(), Handles1.end(), handle);
  if (it == Handles1.end()) {
    LogMessage(FormatString(kIdNotFoundMessage, __PRETTY_FUNCTION__));
    return;
  }
  Handles1.erase(it);
  if (Control && handle) Control->Links1.erase(*handle);
}

void CTuningControlListener::ClearParameterLink(TuningControl::THandles2 handles) {
  auto it = std::find(Handles2.begin(), Handles2.end(), handles);
  if (it == Handles2.end()) {
    LogMessage(FormatString(kIdNotFoundMessage, __PRETTY_FUNCTION__));
    return;
  }
  Handles2.erase(it);
  if (Control) EraseAll(Control->Links2, handles);
}

void CTuningControlListener::ClearAllParameterLinks() {
  if (Control) {
    for (const auto& handle : Handles1) {
      if (handle) Control->Links1.erase(*handle);
    }
    for (const auto& handles : Handles2) EraseAll(Control->Links2, handles);
    for (const auto& handles : Handles3) EraseAll(Control->Links3, handles);
    for (const auto& handles : Handles4) EraseAll(Control->Links4, handles);
    for (const auto& handles : Handles5) EraseAll(Control->Links5, handles);
  }
  Handles1.clear();
  Handles2.clear();
  Handles3.clear();
  Handles4.clear();
  Handles5.clear();
}

// --- Typed links ----------------------------------------------------------------------

namespace {

// The full parameter names of a typed link: "name.<component i>", the given component
// names first and the defaults for the positions they leave out.
std::vector<std::string> ComponentNames(const std::string& name,
                                        const std::vector<std::string>& components,
                                        const char* const* defaults, std::size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    names.push_back(name + "." + (i < components.size() ? components[i] : std::string(defaults[i])));
  }
  return names;
}

// Seeds each missing parameter with the target's current component.
void Seed(CTuningControlListener& listener, const std::vector<std::string>& names,
          const float* components) {
  if (!components) return;
  for (std::size_t i = 0; i < names.size(); ++i) listener.GetParameter(names[i], components[i]);
}

const char* const kVectorDefaults[] = {"x", "y", "z", "w"};
const char* const kColourDefaults[] = {"r", "g", "b", "a"};

template <typename T>
struct TTypedLink;

template <>
struct TTypedLink<float> {
  static void Link(CTuningControlListener& listener, const std::string& name,
                   const std::vector<std::string>& components, float* target,
                   const std::function<void(float)>& callback) {
    const std::string fullName = components.empty() ? name : name + "." + components.front();
    Seed(listener, {fullName}, target);
    listener.AddParameterLink(fullName, [target, callback](float value) {
      if (target) *target = value;
      if (callback) callback(value);
    });
  }
};

template <>
struct TTypedLink<Ogre::Vector2> {
  static void Link(CTuningControlListener& listener, const std::string& name,
                   const std::vector<std::string>& components, Ogre::Vector2* target,
                   const std::function<void(Ogre::Vector2)>& callback) {
    const std::vector<std::string> names = ComponentNames(name, components, kVectorDefaults, 2);
    Seed(listener, names, target ? target->ptr() : nullptr);
    listener.AddParameterLink(names[0], names[1], [target, callback](float x, float y) {
      const Ogre::Vector2 value(x, y);
      if (target) *target = value;
      if (callback) callback(value);
    });
  }
};

template <>
struct TTypedLink<Ogre::Vector3> {
  static void Link(CTuningControlListener& listener, const std::string& name,
                   const std::vector<std::string>& components, Ogre::Vector3* target,
                   const std::function<void(Ogre::Vector3)>& callback) {
    const std::vector<std::string> names = ComponentNames(name, components, kVectorDefaults, 3);
    Seed(listener, names, target ? target->ptr() : nullptr);
    listener.AddParameterLink(names[0], names[1], names[2],
                              [target, callback](float x, float y, float z) {
                                const Ogre::Vector3 value(x, y, z);
                                if (target) *target = value;
                                if (callback) callback(value);
                              });
  }
};

template <>
struct TTypedLink<Ogre::Vector4> {
  static void Link(CTuningControlListener& listener, const std::string& name,
                   const std::vector<std::string>& components, Ogre::Vector4* target,
                   const std::function<void(Ogre::Vector4)>& callback) {
    const std::vector<std::string> names = ComponentNames(name, components, kVectorDefaults, 4);
    Seed(listener, names, target ? target->ptr() : nullptr);
    listener.AddParameterLink(names[0], names[1], names[2], names[3],
                              [target, callback](float x, float y, float z, float w) {
                                const Ogre::Vector4 value(x, y, z, w);
                                if (target) *target = value;
                                if (callback) callback(value);
                              });
  }
};

template <>
struct TTypedLink<Ogre::ColourValue> {
  static void Link(CTuningControlListener& listener, const std::string& name,
                   const std::vector<std::string>& components, Ogre::ColourValue* target,
                   const std::function<void(Ogre::ColourValue)>& callback) {
    if (components.size() >= 4) {
      const std::vector<std::string> names = ComponentNames(name, components, kColourDefaults, 4);
      Seed(listener, names, target ? target->ptr() : nullptr);
      listener.AddParameterLink(names[0], names[1], names[2], names[3],
                                [target, callback](float r, float g, float b, float a) {
                                  const Ogre::ColourValue value(r, g, b, a);
                                  if (target) *target = value;
                                  if (callback) callback(value);
                                });
    } else {
      const std::vector<std::string> names = ComponentNames(name, components, kColourDefaults, 3);
      Seed(listener, names, target ? target->ptr() : nullptr);
      listener.AddParameterLink(names[0], names[1], names[2],
                                [target, callback](float r, float g, float b) {
                                  const Ogre::ColourValue value(r, g, b, 1.0f);
                                  if (target) *target = value;
                                  if (callback) callback(value);
                                });
    }
  }
};

}  // namespace

template <typename T>
void CTuningControlListener::AddParameterLink(
    const std::string& name, const std::vector<std::string>& components, T* target,
    const typename std::common_type<std::function<void(T)>>::type& callback) {
  TTypedLink<T>::Link(*this, name, components, target, callback);
}

template void CTuningControlListener::AddParameterLink<float>(
    const std::string&, const std::vector<std::string>&, float*,
    const std::function<void(float)>&);
template void CTuningControlListener::AddParameterLink<Ogre::Vector2>(
    const std::string&, const std::vector<std::string>&, Ogre::Vector2*,
    const std::function<void(Ogre::Vector2)>&);
template void CTuningControlListener::AddParameterLink<Ogre::Vector3>(
    const std::string&, const std::vector<std::string>&, Ogre::Vector3*,
    const std::function<void(Ogre::Vector3)>&);
template void CTuningControlListener::AddParameterLink<Ogre::Vector4>(
    const std::string&, const std::vector<std::string>&, Ogre::Vector4*,
    const std::function<void(Ogre::Vector4)>&);
template void CTuningControlListener::AddParameterLink<Ogre::ColourValue>(
    const std::string&, const std::vector<std::string>&, Ogre::ColourValue*,
    const std::function<void(Ogre::ColourValue)>&);
