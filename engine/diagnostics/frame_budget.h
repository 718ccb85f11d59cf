// The renderer's frame budget: what each render-queue group of the scene asks of the GL per
// frame, averaged over the frames after the start-up, written as a table to a file. Off
// unless $ORBIQUA_FRAME_BUDGET names that file (bench/frame_budget.sh sets it).
//
// The counts are pipeline statistics (engine/diagnostics/pipeline_statistics.h), read one
// frame late so that the frames do not wait for them. Measuring starts at the frame after
// the program log's "Content layers loaded" line (the scene root writes it when its last
// layer is in), or when StartMeasuring is called. The table is rewritten every
// WriteEverySeconds of measuring and once more when the budget ends.
#pragma once

#include "engine/diagnostics/pipeline_statistics.h"

#include <OgreLog.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Ogre {
class SceneManager;
}

class CFrameBudget : public Ogre::LogListener {
 public:
  // The start of the log line that ends the start-up.
  static constexpr const char* kStartupEndLine = "Content layers loaded";

  // A budget attached to `scene` when `path` (the text of $ORBIQUA_FRAME_BUDGET, null when
  // unset) is a file path; null, and nothing attached, when it is null or empty.
  static std::unique_ptr<CFrameBudget> FromEnvironment(const char* path, Ogre::SceneManager* scene);

  // Attaches to `scene` (after its other render-queue listeners) and to the default log.
  CFrameBudget(std::string path, Ogre::SceneManager* scene);
  // Writes the table a last time and detaches.
  ~CFrameBudget() override;

  CFrameBudget(const CFrameBudget&) = delete;
  CFrameBudget& operator=(const CFrameBudget&) = delete;

  // Once a frame, after the frame's windows are drawn (or before the next is): `pixels` is
  // the number of pixels the frame drew into (all its windows).
  void FrameEnded(uint64_t pixels);
  // Measures from the next frame on (what the log line does).
  void StartMeasuring();
  // Writes the table of the frames measured so far; false (and one log line) when the file
  // cannot be written.
  bool Write();

  bool Measuring() const { return m_Statistics.Counting; }
  uint64_t FramesMeasured() const { return m_Frames; }
  const std::string& Path() const { return m_Path; }

  double WriteEverySeconds = 5.0;

  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool maskDebug,
                     const Ogre::String& logName, bool& skipThisMessage) override;

 private:
  // What the visible objects of each group are, in a few words (the meshes of its entities,
  // the materials of its other objects, the most frequent first), for the table's last column.
  std::map<uint8_t, std::string> GroupLabels() const;
  bool WriteTable(bool refreshLabels);

  std::string m_Path;
  Ogre::SceneManager* m_Scene = nullptr;
  Ogre::Log* m_Log = nullptr;
  PipelineStatistics m_Statistics{PipelineStatistics::ReadBack::NextFrame};
  std::atomic<bool> m_StartRequested{false};
  uint64_t m_Frames = 0;
  uint64_t m_Pixels = 0;
  std::chrono::steady_clock::time_point m_LastWrite;
  bool m_WriteFailed = false;
  std::map<uint8_t, std::string> m_Labels;  // of the last write
};
