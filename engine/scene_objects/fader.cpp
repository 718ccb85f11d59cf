#include "engine/scene_objects/fader.h"

#include "engine/materials/gpu_constants.h"
#include "engine/materials/material_utilities.h"
#include "services/log/log_line.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRectangle2D.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

CFader::CFader(Ogre::SceneManager* sceneManager) {
  Material = FindMaterial(kMaterialName);
  Quad = new Ogre::Rectangle2D(true, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  Quad->setCorners(-1.0f, 1.0f, 1.0f, -1.0f);
  if (Material) {
    Quad->setMaterial(Material);
  } else {
    LogMessage(FormatString("%s: material %s not found; the picture will not be darkened.",
                            __PRETTY_FUNCTION__, kMaterialName));
  }
  Quad->setRenderQueueGroup(kRenderQueue);
  Quad->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
  sceneManager->getRootSceneNode()->attachObject(Quad);
  Quad->setVisible(false);
}

CFader::~CFader() {
  if (Quad != nullptr) {
    Quad->detachFromParent();
    delete Quad;
    Quad = nullptr;
  }
  Material.reset();
}

Ogre::Pass* CFader::FirstPass() const {
  if (!Material || Material->getNumTechniques() == 0) return nullptr;
  Ogre::Technique* technique = Material->getTechnique(0);
  return technique->getNumPasses() == 0 ? nullptr : technique->getPass(0);
}

void CFader::SetAlpha(float alpha) {
  Ogre::Pass* pass = FirstPass();
  if (pass == nullptr) return;
  if (pass->hasFragmentProgram()) {
    const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
    const float colour[4] = {0.0f, 0.0f, 0.0f, alpha};
    WriteConstant(*params, FindConstantPlace(params, "vertexColor"), colour, 4);
  } else if (pass->getNumTextureUnitStates() > 0) {
    pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_MANUAL, Ogre::LBS_TEXTURE,
                                                   alpha, 1.0f);
  }
}

void CFader::ApplyBrightness(float brightness) {
  if (brightness < kFullBrightness) {
    SetVisible(true);
    SetAlpha(1.0f - brightness);
  } else {
    SetVisible(false);
  }
}

void CFader::SetVisible(bool visible) {
  // A pass without programs cannot be drawn by this render system, nor can no pass.
  Ogre::Pass* pass = FirstPass();
  const bool drawable = pass != nullptr && pass->hasVertexProgram() && pass->hasFragmentProgram();
  if (Quad != nullptr) Quad->setVisible(visible && drawable);
}

bool CFader::IsVisible() const { return Quad != nullptr && Quad->getVisible(); }
