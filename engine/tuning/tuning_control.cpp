#include "engine/tuning/tuning_control.h"

#include "engine/tuning/tuning_grammar.h"
#include "services/log/log_line.h"
#include "services/files/tfile.h"
#include "services/text/printable_text.h"

#include <cstring>
#include <tuple>

TuningControl::TuningControl()
    : Loader(std::make_unique<CStructLoader>(Root)), Resolver(Root) {
  Root.ForceShown = true;
}

TuningControl::~TuningControl() = default;

// --- Loading --------------------------------------------------------------------------

bool TuningControl::Load(const std::string& fileName) {
  bool accepted = false;
  {
    TFile file(fileName, true);
    if (!file.Data || file.Size == 0) {
      LogMessage(FormatString("No file data for %s", fileName.c_str()));
      return false;
    }
    accepted = LoadText(reinterpret_cast<const char*>(file.Data), static_cast<std::size_t>(file.Size));
  }
  return accepted;
}

bool TuningControl::LoadText(const char* data, std::size_t size) {
  bool accepted = true;
  const char* const end = data + size;
  const char* line = data;
  for (unsigned number = 1;; ++number) {
    const void* found = std::memchr(line, '\n', static_cast<std::size_t>(end - line));
    const char* lineEnd = found ? static_cast<const char*>(found) : end;
    if (!Loader->Load(line, lineEnd, LoadFile)) {
      // Printable in the log whatever the file holds; the carriage return of a CRLF file
      // is no part of the line.
      const char* textEnd = lineEnd != line && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
      const std::string text = PrintableText(std::string(line, textEnd), 400);
      if (Loader->OutOfRange) {
        LogMessage(FormatString("Parameter declaration error in '%s' (line %u): a number is not finite or "
                                "beyond %g; the line is ignored",
                                text.c_str(), number, kMaxMagnitude));
      } else {
        LogMessage(FormatString("Parameter declaration error in '%s' (line %u)", text.c_str(), number));
      }
      accepted = false;
    }
    if (!found) break;
    line = lineEnd + 1;
  }
  Root.SetExpanded(true);
  SelectPath(Loader->SelectedPath);
  LogMessage(FormatString("TuntingControl: %u", static_cast<unsigned>(Root.Branches.size())));
  return accepted;
}

// --- Values ---------------------------------------------------------------------------

TParameterValue& TuningControl::GetValue(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(Mutex);
  CLeaf* leaf = Resolver.GetLeaf(name);
  leaf->Used = true;
  leaf->Desc.Hidden = false;
  return leaf->Values.front();
}

bool TuningControl::HasParameter(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(Mutex);
  return Resolver.FindLeaf(name) != nullptr;
}

TParameterValue& TuningControl::GetParameter(const std::string& name, float defaultValue) {
  std::lock_guard<std::recursive_mutex> lock(Mutex);
  if (!HasParameter(name)) {
    TParameterValue& value = GetValue(name);
    value.Value = defaultValue;
    ClampValue(value);
  }
  return GetValue(name);
}

void TuningControl::ClampValue(TParameterValue& value) {
  const TParameterDesc& desc = value.Desc;
  if (desc.HasMin && desc.Min > value.Value) value.Value = desc.Min;
  if (desc.HasMax && value.Value > desc.Max) value.Value = desc.Max;
  if (desc.Type == Bool) value.Value = value.Value == 0.0f ? 0.0f : 1.0f;
}

// --- Change links ---------------------------------------------------------------------

void TuningControl::SetParameter(const std::string& name, float value) {
  if (ChangeHandler) ChangeHandler->OnParameterChanged(this, name, &value);
  for (auto it = Links1.lower_bound(name); it != Links1.end() && it->first == name;) {
    auto current = it++;
    current->second(value);
  }
  AnnounceGroupLinks<2>(Links2, name);
  AnnounceGroupLinks<3>(Links3, name);
  AnnounceGroupLinks<4>(Links4, name);
  AnnounceGroupLinks<5>(Links5, name);
}

template <std::size_t K, class TLinks>
void TuningControl::AnnounceGroupLinks(TLinks& links, const std::string& name) {
  for (auto it = links.lower_bound(name); it != links.end() && it->first == name;) {
    auto current = it++;
    std::array<float, K> values;
    for (std::size_t i = 0; i < K; ++i) values[i] = GetValue(current->second.Names[i]).Value;
    std::apply(current->second.Callback, values);
  }
}

template <std::size_t K, class TLinks, class TCallback>
std::vector<typename TLinks::iterator> TuningControl::AddGroupLink(
    TLinks& links, const std::array<std::string, K>& names, const TCallback& callback) {
  std::lock_guard<std::recursive_mutex> lock(Mutex);
  std::vector<typename TLinks::iterator> handles;
  handles.reserve(K);
  for (std::size_t i = 0; i < K; ++i) {
    handles.push_back(links.emplace(names[i], typename TLinks::mapped_type{callback, names}));
  }
  std::array<float, K> values;
  for (std::size_t i = 0; i < K; ++i) values[i] = GetValue(names[i]).Value;
  std::apply(callback, values);
  return handles;
}

TuningControl::THandle1 TuningControl::AddLink(const std::string& name,
                                               const TCallback1& callback) {
  std::lock_guard<std::recursive_mutex> lock(Mutex);
  THandle1 handle = Links1.emplace(name, callback);
  const float value = GetValue(name).Value;
  callback(value);
  return handle;
}

TuningControl::THandles2 TuningControl::AddLink(const std::string& name1,
                                                const std::string& name2,
                                                const TCallback2& callback) {
  return AddGroupLink<2>(Links2, std::array<std::string, 2>{name1, name2}, callback);
}

TuningControl::THandles3 TuningControl::AddLink(const std::string& name1,
                                                const std::string& name2,
                                                const std::string& name3,
                                                const TCallback3& callback) {
  return AddGroupLink<3>(Links3, std::array<std::string, 3>{name1, name2, name3}, callback);
}

TuningControl::THandles4 TuningControl::AddLink(const std::string& name1,
                                                const std::string& name2,
                                                const std::string& name3,
                                                const std::string& name4,
                                                const TCallback4& callback) {
  return AddGroupLink<4>(Links4, std::array<std::string, 4>{name1, name2, name3, name4},
                         callback);
}

TuningControl::THandles5 TuningControl::AddLink(const std::string& name1,
                                                const std::string& name2,
                                                const std::string& name3,
                                                const std::string& name4,
                                                const std::string& name5,
                                                const TCallback5& callback) {
  return AddGroupLink<5>(Links5,
                         std::array<std::string, 5>{name1, name2, name3, name4, name5},
                         callback);
}
