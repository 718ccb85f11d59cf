// The renderer's frame budget: what each render-queue group of the scene asks of the GL per
// frame, averaged over the frames after the start-up, written as a table to a file. Off
// unless $ORBIQUA_FRAME_BUDGET names that file (bench/frame_budget.sh sets it).
//
// The counts are pipeline statistics (engine/diagnostics/pipeline_statistics.h), read one
// frame late so that the frames do not wait for them. Measuring starts at the frame after
// the program log's "Content layers loaded" line (the scene root writes it when its last
// layer is in), or when StartMeasuring is called. The table is rewritten every
// WriteEverySeconds of measuring and once more when the budget ends.
//
// Beside the table the budget can trace every measured frame (TraceFrames): one line a
// frame with the fragments of each of a few named layers of objects, picked by the names
// of their objects whatever group they are drawn in (bench/life_in_view.sh reads it).
#pragma once

#include "engine/diagnostics/pipeline_statistics.h"

#include <OgreLog.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ogre {
class Renderable;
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

  // Writes a line per measured frame to `path`: the frame's number, its pixels, the frame
  // tag's columns and the fragments of each layer of `layers` ("name=regex;name=regex...",
  // the regex matched against the whole name of an object, the entity of a sub-entity),
  // then of all other objects ("other"), then the samples of each layer and of the others
  // that passed the depth test (columns named "<layer>_passed"). The file ends with the names of the objects seen
  // in each layer (their digits left out). False, and one log line, on a layer that does
  // not read or a file that cannot be written.
  bool TraceFrames(const std::string& path, const std::string& layers);
  // The tag of the frame that has just ended (the caller's state it was drawn with), as
  // whitespace-separated columns; FrameTagColumns names them in the trace's header.
  std::function<std::string()> FrameTag;
  std::string FrameTagColumns;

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
  int AccountOf(Ogre::Renderable& renderable);
  // Writes the trace's lines of the frames before `frame` and forgets them.
  void FlushTrace(uint64_t frame);
  void CloseTrace();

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

  struct TTraceFrame {
    uint64_t Pixels = 0;
    std::string Tag;
    std::vector<uint64_t> Fragments;  // per account: 0 other, then the layers
    std::vector<uint64_t> Samples;    // the same, the samples that passed the depth test
  };
  std::FILE* m_Trace = nullptr;
  std::vector<std::pair<std::string, std::regex>> m_Layers;
  std::map<uint64_t, TTraceFrame> m_TraceFrames;  // by frame, until written
  std::unordered_map<const Ogre::Renderable*, int> m_Accounts;
  std::vector<std::map<std::string, int>> m_AccountNames;  // per account
};
