#include "shell/desktop/help_text_painter.h"

#include "services/log/log_line.h"
#include "shell/settings/registry_helpers.h"

#include <OgreException.h>
#include <OgreResourceGroupManager.h>

#include <exception>

namespace {
const char kFontFileName[] = "UTF16Font.fnt";
}  // namespace

std::string HelpFontFileName(const std::string& language) {
  if (!language.empty() && language != "en") {
    const std::string name = "UTF16Font_" + language + ".fnt";
    Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
    if (groups && groups->resourceExistsInAnyGroup(name)) return name;
  }
  return kFontFileName;
}

bool CHelpTextFontPainter::Open(const std::string& fontFileName) {
  if (m_Text) return true;
  if (m_bFailed) return false;
  m_Font = LoadTextureFont(fontFileName, std::string());
  if (m_Font) {
    try {
      auto text = std::make_unique<TextureText>(m_SceneManager);
      text->Font = m_Font.get();
      text->Update();  // makes the mesh, empty
      m_Text = std::move(text);
      return true;
    } catch (const Ogre::Exception& e) {
      LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.getDescription().c_str()));
    } catch (const std::exception& e) {
      LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.what()));
    }
  }
  LogMessage(FormatString("%s: No help text: the font %s is not usable.", __PRETTY_FUNCTION__, fontFileName.c_str()));
  m_Font.reset();
  m_bFailed = true;
  return false;
}

void CHelpTextFontPainter::DrawFrame(CHelpText& help, const std::string& language) {
  if (!m_Text) {
    if (help.Lines.empty() || !Open(HelpFontFileName(language))) return;
  }
  const bool wasShowing = m_Text->DrawnGlyphs() > 0;
  m_Text->Clear();
  help.Draw(*this);
  // Nothing to show and nothing shown: the mesh stays as it is.
  if (m_Text->QueuedCharacters() == 0 && !wasShowing) return;
  try {
    m_Text->Update();
  } catch (const std::exception& e) {
    // Not tried again every frame: the help goes without text from now on.
    LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.what()));
    m_Text.reset();
    m_Font.reset();
    m_bFailed = true;
  }
}

void CHelpTextFontPainter::DrawText(const std::string& text, float x, float y, const std::array<float, 4>& colour,
                                    float size) {
  if (!m_Text) return;
  m_Text->Print(x, y, Utf8ToWide(text), Ogre::ColourValue(colour[0], colour[1], colour[2], colour[3]), size);
}
