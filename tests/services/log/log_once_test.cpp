// The log that writes each failure once.
#include "services/log/log_once.h"

#include <OgreLog.h>
#include <OgreLogManager.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class CapturedLog : public Ogre::LogListener {
 public:
  CapturedLog() : m_Logs(std::make_unique<Ogre::LogManager>()) {
    // The log is made the default one with its file output suppressed, so messages reach this
    // listener and no file is written.
    m_Logs->createLog("", true, false, true)->addListener(this);
  }
  // Runs before m_Logs is destroyed, so the log is still there to let go of its pointer to this
  // object.
  ~CapturedLog() override { m_Logs->getDefaultLog()->removeListener(this); }
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                     bool&) override {
    Lines.push_back(message);
  }
  std::vector<std::string> Lines;

 private:
  std::unique_ptr<Ogre::LogManager> m_Logs;
};

TEST(OnceLog, WritesEachLineOnceAndStopsAfterItsLimit) {
  CapturedLog log;
  COnceLog once;
  // With a limit of 3, A, B and C use it up. The hundred D lines are all different, so it is the
  // limit that refuses them, not repetition.
  once.Limit = 3;
  EXPECT_TRUE(once.Log("A"));
  EXPECT_FALSE(once.Log("A"));  // the same failure, the next frame
  EXPECT_TRUE(once.Log("B"));
  EXPECT_TRUE(once.Logged("A"));
  EXPECT_FALSE(once.Logged("C"));
  EXPECT_TRUE(once.Log("C"));
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(once.Log("D" + std::to_string(i)));
  EXPECT_EQ(log.Lines,
            (std::vector<std::string>{"A", "B", "C", "3 different failures logged; further ones are not."}));
}

}  // namespace
