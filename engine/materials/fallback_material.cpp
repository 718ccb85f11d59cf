#include "engine/materials/fallback_material.h"

#include "engine/utilities/exception_text.h"
#include "services/log/log_line.h"
#include "services/text/printable_text.h"

#include <OgreGpuProgram.h>
#include <OgreHighLevelGpuProgram.h>
#include <OgreMaterial.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderable.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>

#include <exception>
#include <vector>

const char kFallbackMaterialName[] = "Orbiqua/Fallback";

namespace {

// The engine's default materials: lit, and without lighting.
Ogre::MaterialPtr DefaultMaterial(bool lit) {
  try {
    return Ogre::MaterialManager::getSingleton().getDefaultMaterial(lit);
  } catch (const Ogre::Exception&) {
    return Ogre::MaterialPtr();  // the manager was never initialised
  }
}

// Runs of white space (the engine's explanations span lines) as one space.
std::string OneLine(const std::string& text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace

bool InstallFallbackMaterial() {
  Ogre::MaterialManager* materials = Ogre::MaterialManager::getSingletonPtr();
  if (materials == nullptr) return false;
  Ogre::MaterialPtr fallback =
      materials->getByName(kFallbackMaterialName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  if (!fallback) {
    LogMessage(FormatString("Fallback material %s not found: a material that cannot be drawn fails the frames.",
                            kFallbackMaterialName));
    return false;
  }
  try {
    fallback->load();
  } catch (const std::exception& e) {
    LogMessage(FormatString("Fallback material %s does not load: %s", kFallbackMaterialName,
                            ExceptionText(e).c_str()));
    return false;
  }
  if (fallback->getSupportedTechniques().empty()) {
    LogMessage(FormatString("Fallback material %s cannot be drawn either: %s", kFallbackMaterialName,
                            DescribeUndrawableMaterial(*fallback).c_str()));
    return false;
  }
  for (const bool lit : {true, false}) {
    Ogre::MaterialPtr target = DefaultMaterial(lit);
    if (!target) return false;
    fallback->copyDetailsTo(target);
    target->load();
  }
  return true;
}

std::string DescribeUndrawableMaterial(const Ogre::Material& material) {
  std::vector<std::string> failed;
  for (const Ogre::Technique* technique : material.getTechniques()) {
    for (const Ogre::Pass* pass : technique->getPasses()) {
      for (int type = 0; type < Ogre::GPT_COUNT; ++type) {
        const auto programType = static_cast<Ogre::GpuProgramType>(type);
        if (!pass->hasGpuProgram(programType)) continue;
        const Ogre::GpuProgramPtr& program = pass->getGpuProgram(programType);
        if (!program || (!program->hasCompileError() && program->isSupported())) continue;
        std::string text = "GPU program " + PrintableText(program->getName());
        if (!program->getSourceFile().empty()) text += " (" + PrintableText(program->getSourceFile()) + ")";
        text += program->hasCompileError() ? " does not compile" : " is not supported";
        bool known = false;
        for (const std::string& f : failed) known = known || f == text;
        if (!known) failed.push_back(text);
      }
    }
  }
  std::string description;
  for (const std::string& f : failed) description += (description.empty() ? "" : ", ") + f;
  if (description.empty()) description = PrintableText(OneLine(material.getUnsupportedTechniquesExplanation()), 400);
  if (description.empty()) description = "none of its techniques is supported";
  return description;
}

CFallbackMaterialReport::CFallbackMaterialReport(Ogre::SceneManager* sceneManager) : m_SceneManager(sceneManager) {
  m_LitMaterial = DefaultMaterial(true);
  m_UnlitMaterial = DefaultMaterial(false);
  if (m_SceneManager != nullptr) m_SceneManager->getRenderQueue()->setRenderableListener(this);
}

CFallbackMaterialReport::~CFallbackMaterialReport() {
  if (m_SceneManager == nullptr) return;
  Ogre::RenderQueue* queue = m_SceneManager->getRenderQueue();
  if (queue->getRenderableListener() == this) queue->setRenderableListener(nullptr);
}

bool CFallbackMaterialReport::renderableQueued(Ogre::Renderable* renderable, Ogre::uint8, Ogre::ushort,
                                               Ogre::Technique** technique, Ogre::RenderQueue*) {
  if (renderable == nullptr || technique == nullptr || *technique == nullptr) return true;
  Ogre::Material* drawn = (*technique)->getParent();
  if (drawn == nullptr) return true;
  if (drawn == m_LitMaterial.get() || drawn == m_UnlitMaterial.get()) {
    // The engine chose its default for a material with no supported technique. A
    // renderable whose own material is the default one was given a name that does not
    // exist: the engine logged that name when it was set.
    const Ogre::MaterialPtr& own = renderable->getMaterial();
    if (own && own.get() != drawn) Report(*own);
    return true;
  }
  // A technique counted as supported before its programs were first compiled keeps a
  // program that then failed: drawn as it is, the frame would stop at that program.
  if (!HasFailedProgram(**technique)) return true;
  if (!m_LitMaterial) return true;
  m_LitMaterial->load();
  if (Ogre::Technique* replacement = m_LitMaterial->getBestTechnique()) *technique = replacement;
  Report(*drawn);
  return true;
}

bool CFallbackMaterialReport::HasFailedProgram(const Ogre::Technique& technique) {
  for (const Ogre::Pass* pass : technique.getPasses()) {
    for (int type = 0; type < Ogre::GPT_COUNT; ++type) {
      const auto programType = static_cast<Ogre::GpuProgramType>(type);
      if (pass->hasGpuProgram(programType) && pass->getGpuProgram(programType)->hasCompileError()) return true;
    }
  }
  return false;
}

void CFallbackMaterialReport::Report(const Ogre::Material& material) {
  if (!m_Reported.insert(material.getName()).second) return;
  // One line per reason: the materials cloned from one template fail together.
  const std::string reason = DescribeUndrawableMaterial(material);
  if (!m_Reasons.insert(reason).second) return;
  LogMessage(FormatString("Material %s cannot be drawn: %s. It is drawn with the plain fallback material, as is "
                          "every other material that fails for the same reason.",
                          PrintableText(material.getName()).c_str(), reason.c_str()));
}
