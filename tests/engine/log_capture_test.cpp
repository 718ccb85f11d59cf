// The display tests' capture of the engine's log (tests/engine/test_engine.h): the test's
// thread reads and clears the lines while other threads log, as the engine's worker threads
// do while they start. Under the address sanitizer an unguarded read of the lines shows as a
// use of freed memory when a logging thread grows them.
#include "tests/engine/test_engine.h"

#include <OgreLog.h>
#include <OgreLogManager.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LogCaptureTest, ReadsAndClearsTheLinesWhileOtherThreadsLog) {
  Ogre::LogManager logs;
  Ogre::Log* log = logs.createLog("", true, false, true);
  test_engine::LogCapture capture;
  log->addListener(&capture);

  constexpr int kWriters = 3;
  constexpr int kLinesEach = 4000;
  std::atomic<int> finished{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kLinesEach; ++i) log->logMessage("line " + std::to_string(w) + " " + std::to_string(i));
      ++finished;
    });
  }
  size_t reads = 0;
  while (finished.load() < kWriters) {
    for (const std::string& line : capture.Lines()) ASSERT_EQ(line.rfind("line ", 0), 0u) << line;
    capture.Has("line 0 0");
    capture.Count("line 1 1");
    capture.HasPrefix("line 2 ");
    if (++reads % 8 == 0) capture.Clear();
  }
  for (std::thread& t : writers) t.join();

  log->logMessage("the last line");
  EXPECT_TRUE(capture.Has("the last line"));
  EXPECT_EQ(capture.Count("the last line"), 1u);
  capture.Clear();
  EXPECT_TRUE(capture.Lines().empty());
  log->removeListener(&capture);
}

}  // namespace
