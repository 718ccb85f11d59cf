/*
 * Turns a pack's material descriptions into engine materials by cloning a template picked from the
 * material's set of texture-map types, then writing the pack's colours, alpha test, culling and
 * texture units over the clone. Textures are looked up by name first as engine texture files,
 * registered here but decoded on first use, and then as images embedded in the pack, which are
 * decoded at once. Engine-wide names tie it together: a material or texture that already exists
 * under a name is kept, so loading a second pack with the same names adds no duplicates. Templates
 * must therefore exist before materials are created.
 */
#include "engine/scene_pack/scene_loader.h"

#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/texture_decoding.h"
#include "engine/materials/material_utilities.h"
#include "engine/utilities/exception_text.h"
#include "services/log/log_line.h"
#include "services/text/printable_text.h"
#include "services/scene_pack/scene_pack_contract.h"

#include <OgreBitwise.h>
#include <OgreDataStream.h>
#include <OgreImage.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgrePixelFormat.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <exception>
#include <memory>

namespace {

// A pack's two-bit addressing mode.
Ogre::TextureAddressingMode AddressingMode(pack::TAddressMode mode) {
  switch (mode) {
    case pack::kAddressMirror: return Ogre::TAM_MIRROR;
    case pack::kAddressClamp: return Ogre::TAM_CLAMP;
    case pack::kAddressBorder: return Ogre::TAM_BORDER;
    // Plain wrap and any value without a case of its own both end here, so each input gives a
    // valid engine mode.
    default: return Ogre::TAM_WRAP;
  }
}

}  // namespace

// ---- texture-map types -------------------------------------------------------------------

TTextureMapTypes::TTextureMapTypes() {
  // Row order matters: GetTemplateName joins canonical names in this order, whatever the bit
  // values, so moving a row changes the template names looked up. Each bit must stay unique, since
  // it is also the key of CanonicalNames.
  static const struct {
    const char* TypeName;
    uint32_t Bit;
    const char* Canonical;
  } kTypes[] = {
      {"Diffuse", 1, "Diffuse"},
      {"Diffuse2", 512, "Diffuse2"},
      {"Diffuse3", 1024, "Diffuse3"},
      {"DiffuseLightmap", 64, "DiffuseLightmap"},
      {"DiffuseAlpha", 2, "DiffuseAlpha"},
      {"DiffuseAlphaLightmap", 128, "DiffuseAlphaLightmap"},
      {"Diffuse-Bump-EnvironmentAlpha", 256, "Diffuse-Bump-EnvironmentAlpha"},
      {"Alpha", 4, "Alpha"},
      {"Light", 8, "Lightmap"},
      {"Bump", 16, "Bump"},
      {"EnvAlpha", 32, "EnvironmentAlpha"},
  };
  for (const auto& type : kTypes) {
    Types.emplace_back(type.TypeName, type.Bit);
    CanonicalNames[type.Bit] = type.Canonical;
  }
}

// Collects the types as bits, so duplicates and the order of typeNames make no difference and
// unknown names are ignored. For example, "Bump", "Light" and "Diffuse" give 16 + 8 + 1 = 25, and
// the table order yields "Diffuse-Lightmap-Bump".
std::string TTextureMapTypes::GetTemplateName(const std::vector<std::string>& typeNames) const {
  uint32_t bits = 0;
  for (const auto& type : Types) {
    for (const std::string& name : typeNames) {
      if (name == type.first) bits |= type.second;
    }
  }
  // 0 means no known type and 1 is "Diffuse" alone; both use the plain template.
  if (bits <= 1) return "Diffuse";

  std::string name;
  for (const auto& type : Types) {
    if ((bits & type.second) == 0) continue;
    auto canonical = CanonicalNames.find(type.second);
    if (canonical != CanonicalNames.end()) name += canonical->second + "-";
  }
  // Drops the separator left after the last name.
  if (!name.empty()) name.pop_back();
  return name;
}

// Unit names are not the canonical names: "DiffuseAlpha" shares the "Diffuse" unit, and "EnvAlpha"
// keeps its short form although template names spell it "EnvironmentAlpha". If a material has both
// "Diffuse" and "DiffuseAlpha" maps, the later one sets the shared unit last.
std::string TTextureMapTypes::UnitName(const std::string& typeName) {
  if (typeName == "DiffuseAlpha") return "Diffuse";
  if (typeName == "Light") return "Lightmap";
  return typeName;
}

// ---- textures ----------------------------------------------------------------------------

bool CSceneLoader::LoadTexture(const std::string& requested, std::string& output, bool mipmaps) {
  if (!ResolveTextureVariant(requested, output)) return false;
  try {
    Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
    if (!textures) {
      // Thrown inside the try block, so a missing manager is logged and reported as false like any
      // other engine failure.
      OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "no texture manager", "CSceneLoader::LoadTexture");
    }
    Ogre::TexturePtr texture = textures->getByName(output, AnyGroup());
    // Decoded by the manual loader when first used.
    if (!texture) {
      texture = std::static_pointer_cast<Ogre::Texture>(
          textures->create(output, ResourceGroup, true, ManualTextureLoader::getSingletonPtr()));
    }
    // The level count takes effect when the texture is loaded, so one already loaded is left as it
    // is.
    if (!mipmaps && texture && !texture->isLoaded()) texture->setNumMipmaps(0);
    // True means the texture is registered, not that its pixels have been decoded.
    return true;
  } catch (const std::exception& e) {
    LogMessage(FormatString("While loading %s:", PrintableText(output).c_str()));
    LogMessage(ExceptionText(e));
    return false;
  }
}

Ogre::TexturePtr CSceneLoader::CreateTextureFromImage(const ScenePack::TextureImage& image) {
  if (!Ogre::TextureManager::getSingletonPtr()) return Ogre::TexturePtr();
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  const std::string& name = image.name();
  // Matches by name alone; the image's bytes are not compared with the existing texture.
  if (Ogre::TexturePtr existing = textures.getByName(name, AnyGroup())) return existing;

  // The pack's bytes are read in place: the stream neither copies nor frees them.
  const TPackBytes::TSpan bytes = ImageBytes(image);
  Ogre::DataStreamPtr stream = std::make_shared<Ogre::MemoryDataStream>(
      name, const_cast<uint8_t*>(bytes.Data), bytes.Size, false, true);
  Ogre::Image decoded;
  ManualTextureLoader::getSingleton().loadShrunkImage(stream, decoded, name);
  // An image that could not be decoded shows up here as one without pixels.
  if (!decoded.getData() || decoded.getSize() == 0) {
    LogMessage(FormatString("ERROR: Texture image %s is truncated or corrupt.", PrintableText(name).c_str()));
    return Ogre::TexturePtr();
  }

  // Without a render system (a tool that reads packs) the image is read and checked, but
  // there is nothing to make a texture in.
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  if (!root || !root->getRenderSystem()) return Ogre::TexturePtr();

  const uint32_t width = decoded.getWidth();
  const uint32_t height = decoded.getHeight();
  const uint32_t mipmaps = decoded.getNumMipmaps();
  if ((!Ogre::Bitwise::isPO2(width) || !Ogre::Bitwise::isPO2(height)) && mipmaps != 0) {
    LogMessage(FormatString("Warning: Non power of two texture %s has %i pregenerated mipmaps. Some layers may be blank.",
                            PrintableText(name).c_str(), static_cast<int>(mipmaps)));
  }
  // Missing levels cannot be generated from compressed blocks, so a compressed image without any
  // gets none; other images ask for a full chain.
  int levels = mipmaps == 0 && Ogre::PixelUtil::isCompressed(decoded.getFormat()) ? 0 : Ogre::MIP_UNLIMITED;
  // Decoded to plain pixels, a compressed image keeps its own levels.
  if (ManualTextureLoader::getSingleton().Decodes(ResourceGroup, name) &&
      Ogre::PixelUtil::isCompressed(decoded.getFormat()) && DecodeCompressedImage(decoded, name)) {
    // Uses the count read before decoding: an image with 4 smaller levels asks for 4, and one with
    // none asks for 0 even though its pixels are now plain.
    levels = static_cast<int>(mipmaps);
  }
  // The format is read again here because decoding may have changed it.
  return textures.loadImage(name, ResourceGroup, decoded, Ogre::TEX_TYPE_2D, levels, 1.0f, false, decoded.getFormat(),
                            false);
}

// ---- materials ---------------------------------------------------------------------------

void CSceneLoader::CreateMaterial(const ScenePack::Material& material, const TImageMap& images) {
  // Finds the template from the map types, clones it, then fills in each pass. When the name is
  // taken or the template is missing it returns early and adds nothing to Materials.
  std::vector<std::string> typeNames;
  for (const ScenePack::TextureMap& map : material.texturemap()) typeNames.push_back(map.typename_());

  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  const std::string& name = material.name();
  if (materials.getByName(name, AnyGroup())) return;  // an earlier pack's or a script's

  const std::string templateName = TextureMapTypes.GetTemplateName(typeNames);
  if (!materials.getByName(templateName, AnyGroup())) {
    LogMessage(FormatString("FAILED to find material %s (%s)", templateName.c_str(), PrintableText(name).c_str()));
    for (const ScenePack::TextureMap& map : material.texturemap()) {
      const std::string first = map.texture_size() > 0 ? map.texture(0) : std::string();
      LogMessage(FormatString("\tMaterialMapID: %s (%s)", PrintableText(map.typename_()).c_str(), PrintableText(first).c_str()));
    }
    return;
  }

  CloneMaterial(templateName, name, ResourceGroup);
  Ogre::MaterialPtr created = materials.getByName(name, AnyGroup());
  if (!created) return;
  Materials.push_back(created);

  for (Ogre::Technique* technique : created->getTechniques()) {
    for (Ogre::Pass* pass : technique->getPasses()) pass->setAmbient(1, 1, 1);
  }

  // A texture name of the pack: an engine texture file, else an embedded image. Returns
  // the name the unit should use, and whether a texture of that name exists.
  auto findTexture = [&](const std::string& requested, std::string& used) {
    // A texture file takes precedence over an embedded image of the same name.
    if (LoadTexture(requested, used)) return true;
    auto image = images.find(requested);
    if (image != images.end() && image->second && CreateTextureFromImage(*image->second)) {
      // Replaces whatever LoadTexture left in the output. The texture was created under the
      // image's own name, so the map's keys must equal those names.
      used = requested;
      return true;
    }
    LogMessage(FormatString("ERROR: Can't find texture %s", PrintableText(used).c_str()));
    return false;
  };

  // Without a texture manager (a tool that reads packs) the materials get no textures.
  const bool withTextures = Ogre::TextureManager::getSingletonPtr() != nullptr;
  const ScenePack::Color& ambient = material.ambient();
  const ScenePack::Color& diffuse = material.diffuse();
  const ScenePack::Color& specular = material.specular();
  const ScenePack::Color& emissive = material.emissive();
  for (Ogre::Technique* technique : created->getTechniques()) {
    for (Ogre::Pass* pass : technique->getPasses()) {
      pass->setAmbient(ambient.r(), ambient.g(), ambient.b());
      pass->setDiffuse(diffuse.r(), diffuse.g(), diffuse.b(), diffuse.a());
      pass->setSpecular(specular.r(), specular.g(), specular.b(), specular.a());
      pass->setSelfIllumination(emissive.r(), emissive.g(), emissive.b());
      // Without this field the template's alpha test stays.
      if (material.has_alpharef()) {
        // Keeps the low byte. A value of 128 lets through pixels whose alpha is above 128, while 0
        // switches the test off.
        const auto value = static_cast<unsigned char>(material.alpharef() & 0xFF);
        pass->setAlphaRejectFunction(value != 0 ? Ogre::CMPF_GREATER : Ogre::CMPF_ALWAYS_PASS);
        pass->setAlphaRejectValue(value);
      }
      // One-sided materials keep clockwise triangles, the reverse of the engine's default culling,
      // so mesh winding has to agree with this.
      pass->setCullingMode(material.twosided() ? Ogre::CULL_NONE : Ogre::CULL_ANTICLOCKWISE);

      for (const ScenePack::TextureMap& map : material.texturemap()) {
        Ogre::TextureUnitState* unit = pass->getTextureUnitState(TTextureMapTypes::UnitName(map.typename_()));
        // The template decides which maps a pass uses; a map without a matching unit is skipped.
        if (!unit) continue;
        unit->setTextureCoordSet(static_cast<unsigned int>(map.texcoordchannel()));
        const auto modes = static_cast<uint32_t>(map.addressmodes());
        // The pack's textures are two-dimensional: W keeps the template's mode.
        unit->setTextureAddressingMode(AddressingMode(pack::AddressModeU(modes)),
                                       AddressingMode(pack::AddressModeV(modes)),
                                       unit->getTextureAddressingMode().w);
        unit->setTextureFiltering(Ogre::TFO_TRILINEAR);

        if (!withTextures) continue;
        if (map.texture_size() == 1) {
          std::string used;
          if (findTexture(map.texture(0), used)) unit->setTextureName(used);
        } else if (map.texture_size() > 1) {
          std::vector<std::string> frames;
          for (const std::string& texture : map.texture()) {
            std::string used;
            // The result is ignored on purpose of position: a missing frame still takes its slot,
            // so with three textures and the second missing, the third remains frame 2 counting
            // from 0.
            findTexture(texture, used);
            frames.push_back(used);
          }
          // Duration 0: the owner chooses the frame, the engine does not step through them.
          unit->setAnimatedTextureName(frames, 0);
        }
      }
    }
  }

  // Runs after the passes are filled in, so the metadata acts on the pack's values rather than the
  // template's.
  if (!material.metadata().empty()) ProcessMaterialMetadata(created, material.metadata());
}
