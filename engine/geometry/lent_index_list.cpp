#include "engine/geometry/lent_index_list.h"

#include "engine/geometry/buffer_reading.h"
#include "services/log/log_line.h"

#include <OgreHardwareBufferManager.h>
#include <OgreSceneManager.h>
#include <OgreSubMesh.h>
#include <OgreVertexIndexData.h>

#include <algorithm>

CLentIndexList::CLentIndexList(Ogre::SceneManager* scene, Ogre::SubMesh* sub, Ogre::uint8 group,
                               Ogre::HardwareIndexBuffer::IndexType type, TChooser chooser)
    : m_Scene(scene),
      m_Sub(sub),
      m_Group(group),
      m_Type(type),
      m_Chooser(std::move(chooser)),
      m_Part(std::make_unique<Ogre::IndexData>()) {
  if (m_Scene != nullptr) m_Scene->addRenderQueueListener(this);
}

CLentIndexList::~CLentIndexList() {
  GiveBack();
  if (m_Scene != nullptr) m_Scene->removeRenderQueueListener(this);
}

void CLentIndexList::renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String&, bool&) {
  if (queueGroupId != m_Group || m_Built != nullptr) return;
  m_LastLent = false;
  if (DrawWhole || m_Sub == nullptr || !m_Chooser) return;
  m_Scratch.clear();
  if (!m_Chooser(m_Scratch)) return;
  Lend(m_Scratch);
}

void CLentIndexList::renderQueueEnded(Ogre::uint8 queueGroupId, const Ogre::String&, bool&) {
  if (queueGroupId == m_Group) GiveBack();
}

void CLentIndexList::Lend(const std::vector<uint32_t>& chosen) {
  static const std::vector<uint32_t> kNone(3, 0u);
  const std::vector<uint32_t>& indices = chosen.empty() ? kNone : chosen;
  if (m_Type == Ogre::HardwareIndexBuffer::IT_16BIT) {
    const auto wide = std::find_if(indices.begin(), indices.end(), [](uint32_t index) { return index > kLargestNarrowIndex; });
    if (wide != indices.end()) {
      LogMessage(FormatString("%s: index %u does not fit a 16-bit list; the sub-mesh draws its own.",
                              __PRETTY_FUNCTION__, *wide));
      return;
    }
  }
  if (!m_Part->indexBuffer || m_Part->indexBuffer->getNumIndexes() < indices.size()) {
    m_Part->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
        m_Type, indices.size(), Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE, false);
  }
  WriteIndices(*m_Part->indexBuffer, indices);
  m_Part->indexStart = 0;
  m_Part->indexCount = indices.size();
  m_LastCount = indices.size();
  m_LastLent = true;
  m_Built = m_Sub->indexData;
  m_Sub->indexData = m_Part.get();
}

void CLentIndexList::GiveBack() {
  if (m_Built == nullptr) return;
  m_Sub->indexData = m_Built;
  m_Built = nullptr;
}
