// An index list lent to a sub-mesh for one render-queue group. A listener of the scene's
// render queue: as the group starts, it asks its chooser for the indices the sub-mesh is to
// draw with for the camera being drawn, writes them into a buffer of its own and puts that
// in place of the sub-mesh's index data; as the group ends, the sub-mesh gets its own back.
// Outside the group the mesh stays as it was built, and every other user of it sees that.
//
// The chooser names vertices of the sub-mesh, for its own type of operation (a list of
// triangles, a strip). It may decline (false): the sub-mesh then draws its own indices this
// time. An empty list draws one triangle without area, since a draw without indices would
// take the whole vertex list. Every entity of the mesh in the group draws the lent list.
#pragma once

#include <OgreHardwareIndexBuffer.h>
#include <OgreRenderQueueListener.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Ogre {
class IndexData;
class SceneManager;
class SubMesh;
}  // namespace Ogre

class CLentIndexList : public Ogre::RenderQueueListener {
 public:
  // Fills `indices` (given empty) for the camera being drawn; false: draw the sub-mesh's own.
  using TChooser = std::function<bool(std::vector<uint32_t>& indices)>;

  // Lends `sub` the chosen indices, `type` wide, while the group `group` of `scene` draws.
  CLentIndexList(Ogre::SceneManager* scene, Ogre::SubMesh* sub, Ogre::uint8 group,
                 Ogre::HardwareIndexBuffer::IndexType type, TChooser chooser);
  // Gives the sub-mesh its own indices back and stops listening.
  ~CLentIndexList() override;
  CLentIndexList(const CLentIndexList&) = delete;
  CLentIndexList& operator=(const CLentIndexList&) = delete;

  // Draws the sub-mesh's own indices instead (to compare the pictures and the cost).
  bool DrawWhole = false;
  // The indices lent for the last drawing of the group that had some lent (0 before the
  // first), and whether the last drawing of the group had them.
  size_t LastIndexCount() const { return m_LastCount; }
  bool LastLent() const { return m_LastLent; }
  // Whether the sub-mesh holds the lent list now (while the group draws).
  bool Lent() const { return m_Built != nullptr; }
  Ogre::SubMesh* Sub() const { return m_Sub; }

  void renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String& invocation, bool& skip) override;
  void renderQueueEnded(Ogre::uint8 queueGroupId, const Ogre::String& invocation, bool& repeat) override;

  // Puts the sub-mesh's own indices back, if the lent list is in place.
  void GiveBack();

 private:
  // Writes `indices` into the lent buffer (grown when too small) and puts it in place.
  void Lend(const std::vector<uint32_t>& indices);

  Ogre::SceneManager* m_Scene;
  Ogre::SubMesh* m_Sub;
  Ogre::uint8 m_Group;
  Ogre::HardwareIndexBuffer::IndexType m_Type;
  TChooser m_Chooser;
  std::unique_ptr<Ogre::IndexData> m_Part;
  Ogre::IndexData* m_Built = nullptr;  // the sub-mesh's own, while the list is lent
  std::vector<uint32_t> m_Scratch;
  size_t m_LastCount = 0;
  bool m_LastLent = false;
};
