// The renderer's log, "Orbiqua.log": the engine's log manager with one default log,
// owned by a process-wide listener that writes the file itself, under one lock of ours.
//
// Debian's engine is built without locks in its log, and threads may log at the same
// time (the engine's own, the tray menu's, the splash's): every line that reaches the
// file or standard error goes through ProgramLogMutex, so lines never mix.
//
// The terminal stays quiet: the lines go to the file alone, but for those of LogError (why
// the program ends), which standard error shows as well.
//
// The file holds system details and paths: it is made 0600 in the private log folder
// (0700, platform::LogFolder), never anywhere else. When that folder cannot be made or the
// file cannot be opened, the log goes to standard error, which says so in one line first.
// Repeats of the last few lines are left out and counted (services/log/log_repeats.h).
#pragma once

#include "services/log/log_line.h"
#include "services/log/log_repeats.h"

#include <OgreLog.h>
#include <OgreSingleton.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace Ogre {
class LogManager;
}

// The one lock of every write to the program log (recursive: a listener may log).
// Listeners of the default log that keep state take it too.
std::recursive_mutex& ProgramLogMutex();

// Owns the engine's log manager and listens to its default log; writes each line to the
// file (after the time of day), leaving out repeats.
class OgreLogListener : public Ogre::LogListener, public Ogre::Singleton<OgreLogListener> {
 public:
  // Creates the log manager and in it the default log for `path`, written by this
  // listener; an older file at that path is replaced, and the file is made 0600. With an
  // empty path, or a file that cannot be opened (said on standard error in one line), every
  // line goes to standard error after the time of day.
  explicit OgreLogListener(const std::string& path);
  ~OgreLogListener() override;

  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel lml, bool maskDebug,
                     const Ogre::String& logName, bool& skipThisMessage) override;

  const std::string& Path() const { return m_Path; }
  // Whether the lines go to the file (else to standard error).
  bool HasFile() const { return m_File != nullptr; }

 private:
  // Writes one line that passed the repeat filter.
  void Write(const std::string& line);

  std::string m_Path;
  std::FILE* m_File = nullptr;
  LogRepeatFilter m_Repeats;
  std::unique_ptr<Ogre::LogManager> m_LogManager;
};

// The log file's full path: "Orbiqua.log" in the log folder; empty when the log folder
// cannot be made (the log then goes to standard error).
std::string ProgramLogPath();

// Creates the program log (destroying one that exists first). The listener lives until
// the process ends or DestroyProgramLog is called. Returns the file's path, empty when the
// log goes to standard error (said there once, naming the folder that could not be made).
std::string CreateProgramLog();

// Closes the log (for tests and orderly shut-down).
void DestroyProgramLog();
