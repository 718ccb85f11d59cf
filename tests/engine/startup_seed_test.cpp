// The seed of the start-up: $ORBIQUA_SEED fixes it (and the C library's), anything else in
// it is logged and the seed is random.
#include "engine/base_application.h"

#include <OgreLog.h>
#include <OgreLogManager.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class SeedLog : public Ogre::LogListener {
 public:
  SeedLog() : m_Logs(std::make_unique<Ogre::LogManager>()) {
    m_Logs->createLog("", true, false, true)->addListener(this);
  }
  ~SeedLog() override { m_Logs->getDefaultLog()->removeListener(this); }
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                     bool&) override {
    Lines.push_back(message);
  }
  std::vector<std::string> Lines;

 private:
  std::unique_ptr<Ogre::LogManager> m_Logs;
};

TEST(StartupSeed, AWholeNumberFixesTheSeedsAnythingElseIsLoggedAndLeftToChance) {
  constexpr unsigned long kDrawn = 4242;  // what the random device gives
  const struct {
    const char* text;  // null: unset
    unsigned long seed;
    bool fixed;
  } cases[] = {
      {nullptr, kDrawn, false},        {"26", 26, true},
      {"0", 0, true},                  {"4294967295", 4294967295ul, true},
      {"4294967296", kDrawn, false},   {"-1", kDrawn, false},
      {"", kDrawn, false},             {"twenty", kDrawn, false},
      {"26 ", kDrawn, false},          {"+26", kDrawn, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
    SeedLog log;
    int draws = 0;
    std::srand(1);
    const unsigned long seed = StartupSeed(c.text, [&draws] {
      ++draws;
      return kDrawn;
    });
    EXPECT_EQ(seed, c.seed);
    EXPECT_EQ(draws, c.fixed ? 0 : 1);
    // A fixed seed seeds the C library's generator too.
    const int next = std::rand();
    std::srand(c.fixed ? static_cast<unsigned>(c.seed) : 1u);
    EXPECT_EQ(next, std::rand());
    const bool logged = c.text != nullptr && !c.fixed;
    ASSERT_EQ(log.Lines.size(), logged ? 1u : 0u);
    if (logged) {
      EXPECT_NE(log.Lines.front().find("ORBIQUA_SEED"), std::string::npos) << log.Lines.front();
    }
  }
}

}  // namespace
