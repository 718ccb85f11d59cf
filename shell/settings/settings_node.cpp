#include "shell/settings/settings_node.h"

#include "platform/store.h"
#include "services/log/log_line.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

size_t SkipSpace(const std::string& text, size_t pos) {
  while (pos < text.size() && IsCSpace(text[pos])) ++pos;
  return pos;
}

// The length of UTF-8 text in UTF-16 code units, the unit in which the limits count.
size_t Utf16Length(const std::string& text) {
  size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Splits a path at its first "/".
void SplitPath(const std::string& path, std::string& head, std::string& rest) {
  const size_t slash = path.find('/');
  if (slash == std::string::npos) {
    head = path;
    rest.clear();
  } else {
    head = path.substr(0, slash);
    rest = path.substr(slash + 1);
  }
}

}  // namespace

Node::Value Node::Value::FromInt(int value) {
  Value v;
  v.Int = value;
  v.Tag = kInt;
  return v;
}

Node::Value Node::Value::FromFloat(float value) {
  Value v;
  v.Float = value;
  v.Tag = kFloat;
  return v;
}

Node::Value Node::Value::FromString(const std::string& text) {
  Value v;
  v.Text = text;
  v.Tag = kString;
  return v;
}

Node::Value Node::Value::FromSubtree(std::unique_ptr<Node> child) {
  Value v;
  v.Child = std::move(child);
  v.Tag = kSubtree;
  return v;
}

// This program is always built for the machine's own word size.
Node::Node() : m_Wow64(false) {}

Node::Value& Node::GetValue(const std::string& path) {
  std::string head, rest;
  SplitPath(path, head, rest);
  auto it = m_Entries.find(head);
  if (it == m_Entries.end()) {
    if (rest.empty()) return m_Entries[head];
    it = m_Entries.emplace(head, Value::FromSubtree(std::make_unique<Node>())).first;
    return it->second.Child->GetValue(rest);
  }
  if (rest.empty()) return it->second;
  if (it->second.Tag != kSubtree || !it->second.Child) throw KeyNotFound();
  return it->second.Child->GetValue(rest);
}

bool Node::HasValue(const std::string& path, int tag) const {
  std::string head, rest;
  SplitPath(path, head, rest);
  const auto it = m_Entries.find(head);
  if (it == m_Entries.end()) return false;
  if (rest.empty()) return it->second.Tag == tag;
  if (it->second.Tag != kSubtree || !it->second.Child) return false;
  return it->second.Child->HasValue(rest, tag);
}

bool Node::LoadFromRegistry(const platform::Store& store, platform::RootKey root, const std::string& keyPath) {
  platform::StoreKey key;
  if (!store.ReadKey(root, keyPath, &key, m_Wow64 ? platform::StoreView::k64 : platform::StoreView::kDefault)) {
    return false;
  }
  return MergeStoreKey(key);
}

bool Node::MergeStoreKey(const platform::StoreKey& key) {
  for (const platform::StoreKey& sub : key.SubKeys()) {
    if (Utf16Length(sub.Name()) > kMaxNameLength) continue;
    try {
      if (!HasValue(sub.Name(), kSubtree)) GetValue(sub.Name()) = Value::FromSubtree(std::make_unique<Node>());
      Node* child = GetValue(sub.Name()).Child.get();
      if (child == nullptr || !child->MergeStoreKey(sub)) return false;
    } catch (const KeyNotFound&) {
      // A name with "/" that leads through a value: nothing can be stored there.
      LogMessage(FormatString("Warning: setting key '%s' ignored", sub.Name().c_str()));
    }
  }
  for (const auto& [name, stored] : key.Values()) {
    if (Utf16Length(name) > kMaxNameLength) continue;
    // The value's type plays no part: its data is read as text.
    const std::string text = stored.Text();
    if ((Utf16Length(text) + 1) * 2 > kMaxDataBytes) continue;
    Value value;
    if (!ParseStoredValue(text, value)) {
      if (text.size() >= 3 && text[0] >= '1' && text[0] <= '3' && text[1] == ':' && text[2] == ' ') {
        LogMessage(FormatString("Warning: setting '%s' ignored: '%s' does not read as its type", name.c_str(),
                                text.c_str()));
      }
      continue;
    }
    try {
      GetValue(name) = std::move(value);
    } catch (const KeyNotFound&) {
      LogMessage(FormatString("Warning: setting '%s' ignored", name.c_str()));
    }
  }
  return true;
}

int Node::GetInt(const std::string& name) {
  const Value& value = GetValue(name);
  return value.Tag == kInt ? value.Int : 0;
}

bool ParseStoredValue(const std::string& data, Node::Value& out) {
  const std::string text = data.substr(0, data.find('\0'));
  if (text.size() < 3 || text[0] < '1' || text[0] > '3' || text[1] != ':' || text[2] != ' ') return false;
  const int tag = text[0] - '0';
  // The value text starts after the blanks that follow the colon and ends at a tab.
  const size_t start = SkipSpace(text, 2);
  const std::string body = text.substr(start, text.find('\t', start) - start);
  switch (tag) {
    case Node::kFloat: {
      float value = 0.0f;
      if (!ReadCFloat(body, value)) return false;
      out = Node::Value::FromFloat(value);
      return true;
    }
    case Node::kInt: {
      int value = 0;
      if (!ReadCInt(body, value)) return false;
      out = Node::Value::FromInt(value);
      return true;
    }
    default:
      out = Node::Value::FromString(body);
      return true;
  }
}
