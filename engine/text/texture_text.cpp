#include "engine/text/texture_text.h"

#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/text/text_layout.h"
#include "engine/unique_names.h"
#include "services/log/log_line.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

const std::string& GeneralGroup() { return Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME; }

uint8_t ColourByte(float component) {
  return static_cast<uint8_t>(std::clamp(component, 0.0f, 1.0f) * 255.0f);
}

}  // namespace

TextureText::TextureText(Ogre::SceneManager* sceneManager) : SceneManager(sceneManager) {}

TextureText::~TextureText() {
  // The entity stays with the scene but must not go on showing the last text: hide it,
  // when its scene still exists.
  if (m_Entity) {
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    if (root && root->hasSceneManager(m_SceneManagerName)) {
      Ogre::SceneManager* scene = root->getSceneManager(m_SceneManagerName);
      if (scene->hasEntity(m_EntityName)) scene->getEntity(m_EntityName)->setVisible(false);
    }
  }
  m_VertexBuffer.reset();
  m_IndexBuffer.reset();
  m_Mesh.reset();
  m_Queue.clear();
}

void TextureText::Create(size_t capacity) {
  if (!SceneManager) {
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    if (root && !root->getSceneManagers().empty()) SceneManager = root->getSceneManagers().begin()->second;
    if (!SceneManager) {
      OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "TextureText::Create(): no scene manager.",
                  "TextureText::Create");
    }
  }

  if (m_Entity) {
    if (Ogre::SceneNode* parent = m_Entity->getParentSceneNode()) parent->detachObject(m_Entity);
    SceneManager->destroyEntity(m_Entity);
    m_Entity = nullptr;
  }
  if (m_Mesh) {
    m_VertexBuffer.reset();
    m_IndexBuffer.reset();
    Ogre::MeshManager::getSingleton().remove(m_Mesh);
    m_Mesh.reset();
  }

  m_Capacity = std::clamp<size_t>(capacity, 1, kMaxCapacity);
  m_VertexCount = 4 * m_Capacity;
  m_IndexCount = 6 * m_Capacity;
  m_DrawnGlyphs = 0;

  // The material first: a missing template stops the start before the mesh is made (a
  // manual mesh that is never loaded keeps its sub-meshes when it goes).
  const std::string meshName = MakeUniqueName("font_mesh");
  m_MaterialName = MakeUniqueName(MaterialBaseName);
  if (!CloneMaterial(MaterialBaseName, m_MaterialName, GeneralGroup())) {
    OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND,
                FormatString("TextureText::Create(): material %s not found.", MaterialBaseName.c_str()),
                "TextureText::Create");
  }

  m_Mesh = Ogre::MeshManager::getSingleton().createManual(meshName, GeneralGroup());
  Ogre::SubMesh* sub = m_Mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = m_VertexCount;
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  declaration->addElement(0, offsetof(TTextVertex, X), Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(0, offsetof(TTextVertex, Colour), Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
  declaration->addElement(0, offsetof(TTextVertex, U), Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);

  Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
  m_VertexBuffer = buffers.createVertexBuffer(sizeof(TTextVertex), m_VertexCount,
                                              Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY, false);
  sub->vertexData->vertexBufferBinding->setBinding(0, m_VertexBuffer);
  m_IndexBuffer = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, m_IndexCount,
                                            Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  sub->indexData->indexBuffer = m_IndexBuffer;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = m_IndexCount;
  {
    auto* index = static_cast<uint16_t*>(m_IndexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (size_t k = 0; k < m_Capacity; ++k) {
      const auto first = static_cast<uint16_t>(4 * k);
      const uint16_t pattern[6] = {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2),
                                   static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3), first};
      std::memcpy(index + 6 * k, pattern, sizeof pattern);
    }
    m_IndexBuffer->unlock();
  }

  sub->setMaterialName(m_MaterialName, AnyGroup());

  Ogre::MaterialPtr material = FindMaterial(m_MaterialName);
  if (material && material->getNumTechniques() > 0) {
    Ogre::Technique* technique = material->getTechnique(0);
    const std::string outline = Font ? Font->OutlineTextureName : std::string();
    if (outline.empty()) {
      // No outline: drop the outline pass (never the pass with the atlas).
      if (technique->getNumPasses() > 0 && technique->getPass(0)->getName() != "Main") technique->removePass(0);
    } else if (technique->getNumPasses() > 0 && technique->getPass(0)->getNumTextureUnitStates() > 0) {
      CSceneLoader loader;
      std::string found;
      if (loader.LoadTexture(outline, found)) technique->getPass(0)->getTextureUnitState(0)->setTextureName(found);
    }
  }

  // Never culled.
  m_Mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), false);
  m_Mesh->_setBoundingSphereRadius(100000.0f);
  m_Mesh->load();

  m_EntityName = MakeUniqueName("font_entity");
  m_Entity = SceneManager->createEntity(m_EntityName, m_Mesh);
  m_Entity->setCastShadows(false);
  SceneManager->getRootSceneNode()->attachObject(m_Entity);
  m_Entity->setRenderQueueGroup(RenderQueueGroup);
  m_SceneManagerName = SceneManager->getName();
}

float TextureText::Print(float x, float y, const std::string& text, const Ogre::ColourValue& colour, float scale) {
  std::u16string wide;
  wide.reserve(text.size());
  for (const char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return Print(x, y, wide, colour, scale);
}

float TextureText::Print(float x, float y, const std::u16string& text, const Ogre::ColourValue& colour,
                         float scale) {
  if (std::fabs(colour.a) < 1.1920929e-7f) return 0.0f;
  TextureTextString entry;
  entry.Text = text;
  entry.X = x;
  entry.Y = y;
  entry.Colour = colour;
  entry.Scale = scale;
  m_Queue.push_back(std::move(entry));
  m_QueuedCharacters += text.size();
  return MeasureWidth(text, scale);
}

float TextureText::MeasureWidth(const std::u16string& text, float scale) {
  return Font ? MeasureTextWidth(*Font, text, scale) : 0.0f;
}

void TextureText::Clear() {
  m_Queue.clear();
  m_QueuedCharacters = 0;
}

void TextureText::Update() {
  if (m_QueuedCharacters >= m_Capacity && m_Capacity < kMaxCapacity) Create(m_QueuedCharacters + kCapacityStep);

  size_t drawn = 0;
  bool truncated = false;
  {
    auto* vertex = static_cast<TTextVertex*>(m_VertexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    std::vector<TTextQuad> quads;
    for (const TextureTextString& entry : m_Queue) {
      if (!Font) break;
      quads.clear();
      LayoutTextQuads(*Font, entry.Text, entry.X, entry.Y, entry.Scale, quads);
      const uint8_t colour[4] = {ColourByte(entry.Colour.r), ColourByte(entry.Colour.g), ColourByte(entry.Colour.b),
                                 ColourByte(entry.Colour.a)};
      for (const TTextQuad& quad : quads) {
        if (drawn == m_Capacity) {
          truncated = true;
          break;
        }
        const float x[4] = {quad.X0, quad.X1, quad.X1, quad.X0};
        const float y[4] = {quad.Y0, quad.Y0, quad.Y1, quad.Y1};
        for (int corner = 0; corner < 4; ++corner) {
          TTextVertex v;
          v.X = x[corner];
          v.Y = y[corner];
          v.Z = -1.0f;
          std::memcpy(v.Colour, colour, sizeof colour);
          v.U = quad.U[corner];
          v.V = quad.V[corner];
          std::memcpy(vertex++, &v, sizeof v);
        }
        ++drawn;
      }
    }
    m_VertexBuffer->unlock();
  }
  if (truncated && !m_bTruncationLogged) {
    m_bTruncationLogged = true;
    LogMessage(FormatString("%s: more than %u glyphs queued; the rest is not drawn.", __PRETTY_FUNCTION__,
                            static_cast<unsigned>(m_Capacity)));
  }
  m_DrawnGlyphs = drawn;

  Ogre::SubMesh* sub = m_Mesh->getSubMesh(0);
  sub->vertexData->vertexCount = 4 * drawn;
  sub->indexData->indexCount = 6 * drawn;

  if (!Font) return;
  const Ogre::MaterialPtr& material = m_Entity->getSubEntity(0)->getMaterial();
  if (!material || material->getNumTechniques() == 0) throw std::out_of_range("text material without technique");
  Ogre::Pass* pass = material->getTechnique(0)->getPass("Main");
  if (!pass || pass->getNumTextureUnitStates() == 0) throw std::out_of_range("text material without \"Main\" texture");
  Ogre::TextureUnitState* unit = pass->getTextureUnitState(0);
  if (unit->getTextureName() != Font->TextureName) {
    unit->setTextureName(Font->TextureName);
    unit->setTextureFiltering(Filtering);
  }
}
