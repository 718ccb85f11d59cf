#include "shell/desktop/language_table.h"

#include "services/log/log_line.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace {

std::mutex g_InstanceLock;
std::unique_ptr<CLocalization> g_Instance;

// The value of the element's first attribute of that name; empty when it has none.
std::string AttributeValue(const pugi::xml_node& node, const char* name) {
  return node.attribute(name).value();
}

bool IsFile(const std::string& fileName) {
  std::error_code error;
  return std::filesystem::is_regular_file(fileName, error);
}

}  // namespace

bool CLocalization::Load(const std::string& fileName) {
  if (IsFile(fileName)) {
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result = document->load_file(fileName.c_str());
    if (result) {
      m_Documents.push_back(std::move(document));
      return Collect(*m_Documents.back());
    }
    LogMessage(FormatString("Language table \"%s\" is not valid XML (%s at offset %lld); using the built-in table",
                            fileName.c_str(), result.description(), static_cast<long long>(result.offset)));
  }
  const std::string& builtIn = BuiltInLanguageTable();
  // The table ends with a line feed that is not part of the document.
  return LoadFromMemory(builtIn.data(), builtIn.empty() ? 0 : builtIn.size() - 1);
}

bool CLocalization::LoadFromMemory(const char* data, std::size_t size) {
  auto document = std::make_unique<pugi::xml_document>();
  const pugi::xml_parse_result result = document->load_buffer(data, size);
  if (!result) {
    LogMessage(FormatString("Language table is not valid XML (%s at offset %lld)", result.description(),
                            static_cast<long long>(result.offset)));
    return false;
  }
  m_Documents.push_back(std::move(document));
  return Collect(*m_Documents.back());
}

bool CLocalization::Collect(const pugi::xml_document& document) {
  m_Languages.clear();
  m_TextBlocks.clear();
  m_Language = pugi::xml_node();
  m_TextBlock = pugi::xml_node();
  const pugi::xml_node root = document.child("Root");
  const pugi::xml_node languages = root.child("Languages");
  if (!languages.child("Language")) return false;
  for (pugi::xml_node language : languages.children("Language")) m_Languages.push_back(language);
  m_Language = m_Languages.front();
  for (pugi::xml_node block : root.children("TextBlock")) m_TextBlocks.push_back(block);
  if (!m_TextBlocks.empty()) m_TextBlock = m_TextBlocks.front();
  return true;
}

bool CLocalization::SelectLanguage(const std::string& tag) {
  for (const pugi::xml_node& language : m_Languages) {
    if (AttributeValue(language, "Tag") == tag) {
      m_Language = language;
      return true;
    }
  }
  return false;
}

void CLocalization::SelectTextBlock(const std::string& tag) {
  for (const pugi::xml_node& block : m_TextBlocks) {
    if (AttributeValue(block, "Tag") == tag) {
      m_TextBlock = block;
      return;
    }
  }
}

bool CLocalization::Translate(const std::string& text, std::string& out) const {
  out = text;
  if (!m_TextBlock) return false;
  const std::string current = AttributeValue(m_Language, "Tag");
  for (pugi::xml_node var : m_TextBlock.children("Var")) {
    if (AttributeValue(var, "Tag") != text) continue;
    // For a language given twice the last "String" counts.
    std::map<std::string, pugi::xml_node> strings;
    for (pugi::xml_node string : var.children("String")) strings[AttributeValue(string, "Lang")] = string;
    const auto found = strings.find(current);
    out = found == strings.end() ? std::string() : AttributeValue(found->second, "Text");
    return true;
  }
  return false;
}

std::string CLocalization::CurrentLanguage() const { return AttributeValue(m_Language, "Tag"); }

CLocalization& CLocalization::Create(const std::string& fileName) {
  auto table = std::make_unique<CLocalization>();
  table->Load(fileName);
  table->SelectLanguage("en");
  std::lock_guard<std::mutex> lock(g_InstanceLock);
  g_Instance = std::move(table);
  return *g_Instance;
}

CLocalization* CLocalization::Instance() {
  std::lock_guard<std::mutex> lock(g_InstanceLock);
  return g_Instance.get();
}

void CLocalization::Reset() {
  std::lock_guard<std::mutex> lock(g_InstanceLock);
  g_Instance.reset();
}

std::string TranslateText(const std::string& text, const std::function<std::string()>& language) {
  // Loading happens once, under a lock of its own so that a second thread waits for it;
  // afterwards the table is only read.
  static std::mutex loadLock;
  CLocalization* table = nullptr;
  {
    std::lock_guard<std::mutex> lock(loadLock);
    table = CLocalization::Instance();
    if (table == nullptr) {
      table = &CLocalization::Create(kLanguageTableFileName);
      if (language) table->SelectLanguage(language());
      table->SelectTextBlock("Screensaver");
    }
  }
  std::string out;
  return table->Translate(text, out) ? out : text;
}
