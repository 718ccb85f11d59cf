#include "engine/lines/line_renderable.h"

#include "engine/materials/gpu_constants.h"
#include "engine/materials/material_utilities.h"
#include "engine/unique_names.h"
#include "services/log/log_line.h"

#include <OgreMaterialManager.h>
#include <OgreRenderQueue.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>

#include <stdexcept>

namespace {

// The first pass of the first technique; std::out_of_range when there is none.
Ogre::Pass* LineMaterialPass(const Ogre::MaterialPtr& material) {
  if (!material || material->getNumTechniques() == 0 || material->getTechnique(0)->getNumPasses() == 0) {
    throw std::out_of_range("line material without a first pass: " + (material ? material->getName() : "none"));
  }
  return material->getTechnique(0)->getPass(0);
}

}  // namespace

CLineRenderable::CLineRenderable(const std::string& namePrefix)
    : Ogre::SimpleRenderable(MakeUniqueName(namePrefix)) {
  mRenderOp.vertexData = nullptr;
  mRenderOp.indexData = nullptr;
  mBox.setInfinite();
}

CLineRenderable::~CLineRenderable() {
  delete mRenderOp.vertexData;
  delete mRenderOp.indexData;
  mRenderOp.vertexData = nullptr;
  mRenderOp.indexData = nullptr;
}

void CLineRenderable::_updateRenderQueue(Ogre::RenderQueue* queue) {
  queue->addRenderable(this, mRenderQueueID, mRenderQueuePrioritySet ? mRenderQueuePriority : 100);
}

void CLineRenderable::SetMaterial(const std::string& name) {
  const Ogre::MaterialPtr old = mMaterial;
  const Ogre::MaterialPtr material = FindMaterial(name);
  if (!material) {
    LogMessage(FormatString("%s: material %s not found.", __PRETTY_FUNCTION__, name.c_str()));
    return;
  }
  setMaterial(material);

  Ogre::Pass* from = LineMaterialPass(old);
  Ogre::Pass* to = LineMaterialPass(material);
  if (from == to) return;
  if (from->hasVertexProgram() && to->hasVertexProgram()) {
    CopyNamedConstants(from->getVertexProgramParameters(), to->getVertexProgramParameters());
  }
  if (from->hasFragmentProgram() && to->hasFragmentProgram()) {
    CopyNamedConstants(from->getFragmentProgramParameters(), to->getFragmentProgramParameters());
  }
}

void CLineRenderable::UpdateLineWidth() {
  Ogre::Pass* pass = LineMaterialPass(mMaterial);
  if (!pass->hasVertexProgram()) return;
  const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
  const TConstantPlace place = FindConstantPlace(params, "line_width");
  if (!place.IsValid()) return;
  const float value = width * widthScale;
  WriteConstant(*params, place, &value, 1);
}
