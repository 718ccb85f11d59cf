#include "engine/materials/material_utilities.h"

#include "engine/materials/gpu_constants.h"
#include "engine/materials/reload_helpers.h"
#include "services/log/log_line.h"
#include "services/text/printable_text.h"

#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreEntity.h>
#include <OgreGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSubEntity.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreUnifiedHighLevelGpuProgram.h>

#include <nlohmann/json.hpp>

#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

const std::string& AnyGroup() { return Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME; }

Ogre::MaterialPtr FindMaterial(const std::string& name) {
  return Ogre::MaterialManager::getSingleton().getByName(name, AnyGroup());
}

namespace {

// The counter of the suffixes that SetMaterialProgramDefine picks itself: its own, so that
// the n-th such call names its variants "_n" whatever else numbers names meanwhile.
unsigned& SuffixCounter() {
  static unsigned counter = 0;
  return counter;
}

// The programs a pass had when SetPassFogMode first met it.
std::map<const Ogre::Pass*, std::pair<Ogre::GpuProgramPtr, Ogre::GpuProgramPtr>>& BasePrograms() {
  static std::map<const Ogre::Pass*, std::pair<Ogre::GpuProgramPtr, Ogre::GpuProgramPtr>> programs;
  return programs;
}

// The settings that CopyMaterialSettings carries from pass to pass.
struct TPassSettings {
  Ogre::ColourValue Ambient = Ogre::ColourValue::White;
  Ogre::ColourValue Diffuse = Ogre::ColourValue::White;
  Ogre::ColourValue Specular = Ogre::ColourValue::White;
  Ogre::ColourValue SelfIllumination = Ogre::ColourValue::White;
  Ogre::CullingMode Culling = Ogre::CULL_ANTICLOCKWISE;
  Ogre::CompareFunction AlphaRejectFunction = Ogre::CMPF_LESS_EQUAL;
  unsigned char AlphaRejectValue = 0;
  bool DepthCheck = true;
  bool DepthWrite = true;
  bool Lighting = true;
  float DepthBias = 0.0f;
  float SlopeScaleBias = 0.0f;
  Ogre::SceneBlendFactor Source = Ogre::SBF_ONE;
  Ogre::SceneBlendFactor Destination = Ogre::SBF_ZERO;
  Ogre::SceneBlendFactor SourceAlpha = Ogre::SBF_ONE;
  Ogre::SceneBlendFactor DestinationAlpha = Ogre::SBF_ZERO;
  Ogre::SceneBlendOperation Operation = Ogre::SBO_ADD;
  Ogre::SceneBlendOperation AlphaOperation = Ogre::SBO_ADD;
  bool WriteRed = true, WriteGreen = true, WriteBlue = true, WriteAlpha = true;

  void ReadFrom(const Ogre::Pass& pass) {
    Ambient = pass.getAmbient();
    Diffuse = pass.getDiffuse();
    Specular = pass.getSpecular();
    SelfIllumination = pass.getSelfIllumination();
    Culling = pass.getCullingMode();
    AlphaRejectFunction = pass.getAlphaRejectFunction();
    AlphaRejectValue = pass.getAlphaRejectValue();
    DepthCheck = pass.getDepthCheckEnabled();
    DepthWrite = pass.getDepthWriteEnabled();
    Lighting = pass.getLightingEnabled();
    DepthBias = pass.getDepthBiasConstant();
    SlopeScaleBias = pass.getDepthBiasSlopeScale();
    Source = pass.getSourceBlendFactor();
    Destination = pass.getDestBlendFactor();
    SourceAlpha = pass.getSourceBlendFactorAlpha();
    DestinationAlpha = pass.getDestBlendFactorAlpha();
    Operation = pass.getSceneBlendingOperation();
    AlphaOperation = pass.getSceneBlendingOperationAlpha();
    pass.getColourWriteEnabled(WriteRed, WriteGreen, WriteBlue, WriteAlpha);
  }

  void WriteTo(Ogre::Pass& pass) const {
    pass.setAmbient(Ambient);
    pass.setDiffuse(Diffuse);
    pass.setSpecular(Specular);
    pass.setSelfIllumination(SelfIllumination);
    pass.setCullingMode(Culling);
    pass.setAlphaRejectSettings(AlphaRejectFunction, AlphaRejectValue);
    pass.setDepthCheckEnabled(DepthCheck);
    pass.setDepthWriteEnabled(DepthWrite);
    pass.setLightingEnabled(Lighting);
    pass.setDepthBias(DepthBias, SlopeScaleBias);
    pass.setSeparateSceneBlending(Source, Destination, SourceAlpha, DestinationAlpha);
    pass.setSeparateSceneBlendingOperation(Operation, AlphaOperation);
    pass.setColourWriteEnabled(WriteRed, WriteGreen, WriteBlue, WriteAlpha);
  }
};

void CopyTextureUnit(const Ogre::TextureUnitState& from, Ogre::TextureUnitState& to, bool zeroBias) {
  if (from.getNumFrames() > 1) {
    std::vector<Ogre::String> frames;
    for (unsigned i = 0; i < from.getNumFrames(); ++i) frames.push_back(from.getFrameTextureName(i));
    to.setAnimatedTextureName(frames, from.getAnimationDuration());
  } else if (!from.getTextureName().empty()) {
    to.setTextureName(from.getTextureName());
  }
  to.setTextureCoordSet(from.getTextureCoordSet());
  to.setTextureAddressingMode(from.getTextureAddressingMode());
  to.setTextureFiltering(from.getTextureFiltering(Ogre::FT_MIN), from.getTextureFiltering(Ogre::FT_MAG),
                         from.getTextureFiltering(Ogre::FT_MIP));
  to.setTextureMipmapBias(zeroBias ? 0.0f : from.getTextureMipmapBias());
}

bool ProgramUsable(const Ogre::GpuProgramPtr& program) { return program && program->isSupported(); }

std::vector<std::string> SplitDefines(const std::string& text) {
  std::vector<std::string> entries;
  if (text.empty()) return entries;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      if (start < text.size()) entries.push_back(text.substr(start));  // no empty last entry
      break;
    }
    entries.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return entries;
}

std::vector<Ogre::MaterialPtr> MaterialsInCreationOrder() {
  std::vector<Ogre::MaterialPtr> materials;
  auto it = Ogre::MaterialManager::getSingleton().getResourceIterator();
  while (it.hasMoreElements()) {
    materials.push_back(Ogre::static_pointer_cast<Ogre::Material>(it.getNext()));
  }
  return materials;
}

Ogre::GpuProgramPtr SwitchProgram(Ogre::Pass* pass, Ogre::GpuProgramType type,
                                  const Ogre::GpuProgramPtr& base, const std::string& define,
                                  const std::string& pattern, const std::string& suffix) {
  Ogre::GpuProgramPtr variant = CreateProgramVariant(base, define, pattern, suffix);
  if (variant) pass->setGpuProgram(type, variant, /*resetParams=*/true);
  return variant;
}

}  // namespace

bool CloneMaterial(const std::string& source, const std::string& newName, const std::string& group) {
  auto& manager = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr original = manager.getByName(source, AnyGroup());
  if (!original) return false;

  Ogre::MaterialPtr replaced = manager.getByName(newName, AnyGroup());
  if (replaced) manager.remove(replaced);  // kept alive by `replaced` for the copy below

  Ogre::MaterialPtr clone = original->clone(newName, !group.empty(), group);
  if (replaced) {
    CopyMaterialSettings(replaced, clone);
    RefreshEntityMaterials(newName);
  } else {
    CopyMaterialSettings(original, clone);
  }
  return true;
}

void CloneMaterialProperties(const std::string& source, const std::string& destination) {
  auto& manager = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr from = manager.getByName(source, AnyGroup());
  Ogre::MaterialPtr to = manager.getByName(destination, AnyGroup());
  if (!from) {
    LogMessage(FormatString("Failed to find material %s on clone properties", source.c_str()));
  } else if (!to) {
    LogMessage(FormatString("Failed to find material %s on clone properties", destination.c_str()));
  } else {
    CopyMaterialSettings(from, to);
  }
}

void CopyMaterialSettings(const Ogre::MaterialPtr& source, const Ogre::MaterialPtr& destination) {
  source->compile(true);
  source->load();

  for (unsigned short t = 0; t < destination->getNumTechniques(); ++t) {
    Ogre::Technique* to = destination->getTechnique(t);
    Ogre::Technique* from = nullptr;
    if (t < source->getNumTechniques()) from = source->getTechnique(t);
    else if (source->getNumTechniques() > 0) from = source->getTechnique(0);
    if (from) from->_compile(true);

    TPassSettings settings;
    std::set<std::string> handledUnits;
    const unsigned short sourcePasses = from ? from->getNumPasses() : 0;
    for (unsigned short i = 0; i < sourcePasses; ++i) {
      if (i >= to->getNumPasses()) throw std::out_of_range("invalid vector subscript");
      Ogre::Pass* fromPass = from->getPass(i);
      Ogre::Pass* toPass = to->getPass(i);
      settings.ReadFrom(*fromPass);

      const bool zeroBias = toPass->hasFragmentProgram();
      for (unsigned short u = 0; u < fromPass->getNumTextureUnitStates(); ++u) {
        const Ogre::TextureUnitState* unit = fromPass->getTextureUnitState(u);
        if (!handledUnits.insert(unit->getName()).second) continue;
        for (unsigned short p = 0; p < to->getNumPasses(); ++p) {
          Ogre::Pass* pass = to->getPass(p);
          for (unsigned short d = 0; d < pass->getNumTextureUnitStates(); ++d) {
            Ogre::TextureUnitState* target = pass->getTextureUnitState(d);
            if (target->getName() == unit->getName()) CopyTextureUnit(*unit, *target, zeroBias);
          }
        }
      }

      if (fromPass->hasVertexProgram() && toPass->hasVertexProgram() &&
          ProgramUsable(fromPass->getVertexProgram()) && ProgramUsable(toPass->getVertexProgram())) {
        CopyNamedConstants(fromPass->getVertexProgramParameters(), toPass->getVertexProgramParameters());
      }
      if (fromPass->hasFragmentProgram() && toPass->hasFragmentProgram() &&
          ProgramUsable(fromPass->getFragmentProgram()) && ProgramUsable(toPass->getFragmentProgram())) {
        CopyNamedConstants(fromPass->getFragmentProgramParameters(),
                           toPass->getFragmentProgramParameters());
      }
    }
    for (unsigned short p = 0; p < to->getNumPasses(); ++p) settings.WriteTo(*to->getPass(p));
  }

  destination->compile(true);
  destination->load();
}

void CopyNamedConstants(const Ogre::GpuProgramParametersSharedPtr& source,
                        const Ogre::GpuProgramParametersSharedPtr& destination) {
  if (!source || !destination || !source->hasNamedParameters() || !destination->hasNamedParameters()) {
    return;
  }
  for (const auto& entry : source->getConstantDefinitions().map) {  // in name order
    if (entry.second.isSampler()) continue;
    const Ogre::GpuConstantDefinition* target = destination->_findNamedConstantDefinition(entry.first, false);
    if (!target || target->isSampler()) continue;
    CopyConstant(*source, ConstantPlaceOf(entry.second), *destination, ConstantPlaceOf(*target));
  }
}

void SetPassFogMode(Ogre::Pass* pass, int mode) {
  auto& bases = BasePrograms();
  auto it = bases.find(pass);
  if (it == bases.end()) {
    Ogre::GpuProgramPtr vertex = pass->hasVertexProgram() ? pass->getVertexProgram() : Ogre::GpuProgramPtr();
    Ogre::GpuProgramPtr fragment =
        pass->hasFragmentProgram() ? pass->getFragmentProgram() : Ogre::GpuProgramPtr();
    it = bases.emplace(pass, std::make_pair(vertex, fragment)).first;
  }
  static const char* const kDefines[] = {"FOG_MODE=FOG_NONE", "FOG_MODE=FOG_EXP", "FOG_MODE=FOG_EXP2",
                                         "FOG_MODE=FOG_LINEAR"};
  if (mode < 0 || mode > 3) throw std::invalid_argument("Unknown fog mode");
  const std::string suffix = FormatString("_f%i", mode);
  SwitchProgram(pass, Ogre::GPT_VERTEX_PROGRAM, it->second.first, kDefines[mode], "FOG_MODE.*", suffix);
  SwitchProgram(pass, Ogre::GPT_FRAGMENT_PROGRAM, it->second.second, kDefines[mode], "FOG_MODE.*", suffix);
}

void UpdatePassFogParams(Ogre::Pass* pass) {
  if (!pass->hasVertexProgram()) return;
  if (!FindConstantPlace(pass->getVertexProgramParameters(), "fogParams").IsValid()) return;
  Ogre::FogMode mode = Ogre::FOG_NONE;
  if (pass->getFogOverride()) {
    mode = pass->getFogMode();
  } else if (Ogre::Root* root = Ogre::Root::getSingletonPtr()) {
    const auto& managers = root->getSceneManagers();
    if (!managers.empty()) mode = managers.begin()->second->getFogMode();
  }
  SetPassFogMode(pass, static_cast<int>(mode));
}

void UpdateMaterialsFogParams() {
  for (const Ogre::MaterialPtr& material : MaterialsInCreationOrder()) {
    if (material->getNumTechniques() == 0) continue;
    Ogre::Technique* technique = material->getTechnique(0);
    for (unsigned short p = 0; p < technique->getNumPasses(); ++p) {
      Ogre::Pass* pass = technique->getPass(p);
      if (pass->hasVertexProgram() && pass->hasFragmentProgram()) UpdatePassFogParams(pass);
    }
  }
}

Ogre::GpuProgramPtr CreateProgramVariant(const Ogre::GpuProgramPtr& program, const std::string& define,
                                         const std::string& dropPattern, const std::string& suffix) {
  if (!program) return Ogre::GpuProgramPtr();
  const std::string name = program->getName() + suffix;

  Ogre::GpuProgramPtr base = program;
  if (base->getLanguage() == "unified") {
    base = static_cast<Ogre::UnifiedHighLevelGpuProgram*>(base.get())->_getDelegate();
  }
  if (!base) return Ogre::GpuProgramPtr();

  if (Ogre::GpuProgramPtr existing = Ogre::GpuProgramManager::getSingleton().getByName(name, AnyGroup())) {
    return existing;
  }

  Ogre::HighLevelGpuProgramPtr variant = Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(
      name, base->getGroup(), base->getLanguage(), base->getType());
  variant->setSourceFile(base->getSourceFile());

  const std::string target = base->getParameter("target");
  for (const Ogre::ParameterDef& def : base->getParameters()) {
    if (def.name == "output_operation_type" || def.name == "uses_adjacency_information") continue;
    if (def.name == "target" && target.empty()) continue;
    variant->setParameter(def.name, base->getParameter(def.name));
  }

  const std::regex drop(dropPattern, std::regex::ECMAScript);
  std::string defines;
  for (const std::string& entry : SplitDefines(variant->getParameter("preprocessor_defines"))) {
    if (std::regex_match(entry, drop)) continue;
    defines += entry;
    defines += ',';
  }
  if (!define.empty()) defines += define;
  else if (!defines.empty()) defines.pop_back();
  variant->setParameter("preprocessor_defines", defines);

  if (base->hasDefaultParameters()) {
    const Ogre::GpuProgramParametersSharedPtr& from = base->getDefaultParameters();
    const Ogre::GpuProgramParametersSharedPtr& to = variant->getDefaultParameters();
    CopyNamedConstants(from, to);
    if (from && to) CopyAutoConstants(*from, *to);
  }
  return variant;
}

void SetMaterialProgramDefine(const Ogre::MaterialPtr& material, const std::string& define,
                              const std::string& dropPattern, const std::string& suffix) {
  std::string used = suffix;
  if (used.empty()) used = "_" + std::to_string(++SuffixCounter());
  for (unsigned short t = 0; t < material->getNumTechniques(); ++t) {
    Ogre::Technique* technique = material->getTechnique(t);
    for (unsigned short p = 0; p < technique->getNumPasses(); ++p) {
      Ogre::Pass* pass = technique->getPass(p);
      if (pass->hasVertexProgram()) {
        SwitchProgram(pass, Ogre::GPT_VERTEX_PROGRAM, pass->getVertexProgram(), define, dropPattern, used);
      }
      if (pass->hasFragmentProgram()) {
        SwitchProgram(pass, Ogre::GPT_FRAGMENT_PROGRAM, pass->getFragmentProgram(), define, dropPattern, used);
      }
    }
  }
}

void ForEachMaterialMatching(const std::string& namePattern, const std::string& define,
                             const std::string& dropPattern, const std::string& suffix) {
  const std::regex names(namePattern, std::regex::ECMAScript);
  for (const Ogre::MaterialPtr& material : MaterialsInCreationOrder()) {
    if (std::regex_match(material->getName(), names)) {
      SetMaterialProgramDefine(material, define, dropPattern, suffix);
    }
  }
}

int DiffuseMixType(const std::string& mode) {
  static const std::pair<const char*, int> kTypes[] = {
      {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5}};
  for (const auto& type : kTypes) {
    if (mode == type.first) return type.second;
  }
  return 0;
}

void ProcessMaterialMetadata(const Ogre::MaterialPtr& material, const std::string& text) {
  if (!material || text.empty()) return;
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    LogMessage(FormatString("ProcessMaterialMetadata: invalid metadata (%s)", PrintableText(text).c_str()));
    LogMessage(FormatString("ProcessMaterialMetadata: %s", PrintableText(e.what()).c_str()));
    return;
  }
  if (!value.is_object() || !value.contains("diffuseMixMode")) {
    LogMessage(FormatString("ProcessMaterialMetadata: unexpected metadata (%s)", PrintableText(text).c_str()));
    return;
  }
  const nlohmann::json& mode = value["diffuseMixMode"];
  if (!mode.is_string()) {
    LogMessage("ProcessMaterialMetadata: diffuseMixMode must be a string value.");
    return;
  }
  const std::string name = mode.get<std::string>();
  const int type = DiffuseMixType(name);
  if (type == 0) {
    LogMessage(FormatString("ProcessMaterialMetadata: unexpected diffuse mix mode (%s).", PrintableText(name).c_str()));
  }
  SetMaterialProgramDefine(material, FormatString("MatDiffMixType=%i", type), "MatDiffMixType.*", "");
}

namespace {

// The parameters each pass had under the program it left for a variant, with that
// program's name: the way back takes them up again, so that the values only that program
// declares (set once, as it was prepared) are kept.
std::map<const Ogre::Pass*, std::pair<std::string, Ogre::GpuProgramParametersSharedPtr>>& LeftParameters() {
  static std::map<const Ogre::Pass*, std::pair<std::string, Ogre::GpuProgramParametersSharedPtr>> left;
  return left;
}

// Copies every named constant, samplers included, that both sides declare with one type.
void CopyAllNamedConstants(const Ogre::GpuProgramParameters& source, Ogre::GpuProgramParameters& destination) {
  if (!source.hasNamedParameters() || !destination.hasNamedParameters()) return;
  for (const auto& entry : source.getConstantDefinitions().map) {
    const Ogre::GpuConstantDefinition* target = destination._findNamedConstantDefinition(entry.first, false);
    if (target == nullptr || target->constType != entry.second.constType) continue;
    CopyConstant(source, ConstantPlaceOf(entry.second), destination, ConstantPlaceOf(*target));
  }
}

}  // namespace

Ogre::MaterialPtr CloneWithFragmentVariant(const Ogre::MaterialPtr& material, const std::string& nameSuffix,
                                           const std::string& define, const std::string& dropPattern,
                                           const std::string& suffix) {
  if (!material) return Ogre::MaterialPtr();
  const std::string name = material->getName() + nameSuffix;
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  if (Ogre::MaterialPtr old = materials.getByName(name, material->getGroup())) materials.remove(old);
  Ogre::MaterialPtr copy = material->clone(name);
  Ogre::Pass* pass = FirstPass(copy);
  if (pass == nullptr || !SetPassFragmentVariant(pass, true, define, dropPattern, suffix)) {
    materials.remove(copy);
    return Ogre::MaterialPtr();
  }
  return copy;
}

void CopyPassConstants(const Ogre::Pass& from, Ogre::Pass& to) {
  if (from.hasVertexProgram() && to.hasVertexProgram()) {
    CopyAllNamedConstants(*from.getVertexProgramParameters(), *to.getVertexProgramParameters());
  }
  if (from.hasFragmentProgram() && to.hasFragmentProgram()) {
    CopyAllNamedConstants(*from.getFragmentProgramParameters(), *to.getFragmentProgramParameters());
  }
}

bool SetPassFragmentVariant(Ogre::Pass* pass, bool variant, const std::string& define, const std::string& dropPattern,
                            const std::string& suffix) {
  if (pass == nullptr || !pass->hasFragmentProgram() || suffix.empty()) return false;
  const Ogre::GpuProgramPtr current = pass->getFragmentProgram();
  const std::string name = current->getName();
  const bool isVariant = name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  if (isVariant == variant) return true;
  Ogre::GpuProgramPtr target;
  try {
    if (variant) {
      target = CreateProgramVariant(current, define, dropPattern, suffix);
    } else {
      target = Ogre::GpuProgramManager::getSingleton().getByName(name.substr(0, name.size() - suffix.size()), AnyGroup());
    }
    if (!target) return false;
    target->load();
    if (!target->isLoaded() || target->hasCompileError()) {
      LogMessage(FormatString("The fragment program %s keeps its program: %s does not compile", name.c_str(),
                              target->getName().c_str()));
      return false;
    }
  } catch (const Ogre::Exception& e) {
    LogMessage(FormatString("The fragment program %s keeps its program: %s", name.c_str(), e.getDescription().c_str()));
    return false;
  }
  const Ogre::GpuProgramParametersSharedPtr values = pass->getFragmentProgramParameters();
  auto& left = LeftParameters();
  Ogre::GpuProgramParametersSharedPtr taken;
  const auto earlier = left.find(pass);
  if (earlier != left.end()) {
    if (earlier->second.first == target->getName()) taken = earlier->second.second;
    left.erase(earlier);
  }
  // Only the way to the variant keeps what it leaves: the variant's own parameters are made
  // afresh each time.
  if (variant) left[pass] = std::make_pair(name, values);
  pass->setGpuProgram(Ogre::GPT_FRAGMENT_PROGRAM, target, true);
  if (taken) pass->setFragmentProgramParameters(taken);
  if (values) CopyAllNamedConstants(*values, *pass->getFragmentProgramParameters());
  return true;
}

Ogre::Pass* FirstPass(const Ogre::MaterialPtr& material) {
  if (!material || material->getNumTechniques() == 0) return nullptr;
  Ogre::Technique* technique = material->getTechnique(0);
  return technique->getNumPasses() > 0 ? technique->getPass(0) : nullptr;
}

Ogre::Pass* FirstPass(Ogre::Entity* entity) {
  if (entity == nullptr || entity->getNumSubEntities() == 0) return nullptr;
  return FirstPass(entity->getSubEntity(0)->getMaterial());
}

Ogre::Pass* RequireFirstPass(const Ogre::MaterialPtr& material) {
  Ogre::Pass* pass = FirstPass(material);
  if (pass == nullptr) throw std::out_of_range("invalid vector subscript");
  return pass;
}
