// The renderer's sound manager and streams over the audio library (null output), with
// music read from the engine's resource groups.
#include "engine/sound/bass_binding.h"
#include "engine/sound/bass_sound_manager.h"
#include "engine/sound/bass_stream.h"
#include "support/headless_engine.h"
#include "support/ogg_writer.h"

#include <OgreException.h>
#include <OgreResourceGroupManager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace audio_api;
using OgreBASS::Bass;
using OgreBASS::CBASSSoundManager;
using OgreBASS::CBASSStream;

const std::string kLibrary = std::string(ORBIQUA_BIN_DIR) + "/libbass.so";
const std::string kOtherVersion = std::string(ORBIQUA_TEST_TOOLS_DIR) + "/audio-2.3/libbass.so";
const char kGroup[] = "MusicTest";

bool WaitFor(const std::function<bool()>& done, double seconds = 15.0) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ORBIQUA_AUDIO_DEVICE", "null", 1);
    folder_ = test_support::MakeScratchFolder("sound");
    engine_ = std::make_unique<test_support::HeadlessEngine>(folder_ + "/log");
    const std::string music = folder_ + "/music";
    std::filesystem::create_directories(music);
    const std::string tone = test_support::OggTone(400);
    ASSERT_TRUE(test_support::WriteOggTone(music + "/music01.ogg", 3000));
    WriteFile(music + "/short.ogg", tone);
    WriteFile(music + "/corrupt.ogg", std::string(2048, '\x5a'));
    WriteFile(music + "/truncated.ogg", tone.substr(0, 300));
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.createResourceGroup(kGroup, /*inGlobalPool=*/true);
    groups.addResourceLocation(music, "FileSystem", kGroup);
    OgreBASS::SetBassLibraryPath(kLibrary);
  }
  void TearDown() override {
    manager_.reset();
    OgreBASS::UnloadBassLibrary();
    OgreBASS::SetBassLibraryPath("");
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  CBASSSoundManager& Manager() {
    if (!manager_) manager_ = std::make_unique<CBASSSoundManager>();
    return *manager_;
  }
  // The manager, initialised, with "Music" loaded from music01.ogg.
  CBASSStream& Music() {
    EXPECT_TRUE(Manager().Init());
    EXPECT_TRUE(Manager().LoadSound("Music", "music01.ogg"));
    auto* music = dynamic_cast<CBASSStream*>(Manager().GetSound("Music"));
    EXPECT_NE(music, nullptr);
    return *music;
  }
  float Attribute(const CBASSStream& s) {
    float v = -1.0f;
    Bass().BASS_ChannelGetAttribute(s.GetHandle(), kAttributeVolume, &v);
    return v;
  }
  std::uint64_t Position(const CBASSStream& s) {
    return Bass().BASS_ChannelGetPosition(s.GetHandle(), kPositionBytes);
  }
  std::uint32_t State(const CBASSStream& s) { return Bass().BASS_ChannelIsActive(s.GetHandle()); }
  bool Logged(const std::string& line) { return engine_->Logged(line); }
  bool LoggedPrefix(const std::string& prefix) {
    for (const auto& l : engine_->Lines()) {
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  std::unique_ptr<CBASSSoundManager> manager_;
};

TEST_F(SoundTest, InitLogsItsBannerTheDevicesAndSuccess) {
  ASSERT_TRUE(Manager().Init());
  const std::vector<std::string> expected = {
      std::string(41, '*'),
      "*** ---   Initialising OgreBASS   --- ***",
      "*** ---       OgreBASS v1.00      --- ***",
      std::string(41, '*'),
      "*** --- Active device: No sound Driver: null",
  };
  const auto& lines = engine_->Lines();
  auto at = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
  EXPECT_NE(at, lines.end());
  EXPECT_TRUE(Logged("*** --- BASS successfully initialized"));
  EXPECT_TRUE(Manager().IsInitialised());
  EXPECT_TRUE(Manager().IsOutputRunning());
}

TEST_F(SoundTest, WithoutAUsableLibraryInitFailsAfterTheBannerAndNothingPlays) {
  const std::string not_a_library = folder_ + "/libbass.so";
  WriteFile(not_a_library, "not a shared library");
  const struct {
    const char* name;
    std::string path;
    std::string line;  // logged, as a prefix
  } cases[] = {
      {"missing", folder_ + "/absent/libbass.so", "*** --- BASS library not found: " + folder_},
      {"not a library", not_a_library, "*** --- Unable to load the BASS library " + not_a_library},
      {"version 2.3", kOtherVersion, "*** --- Incorrect BASS version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->ClearLog();
    OgreBASS::SetBassLibraryPath(c.path);
    {
      CBASSSoundManager manager;
      EXPECT_FALSE(manager.Init());
      EXPECT_TRUE(Logged("*** ---   Initialising OgreBASS   --- ***"));
      EXPECT_TRUE(LoggedPrefix(c.line));
      EXPECT_FALSE(Logged("*** --- BASS successfully initialized"));
      // A manager that failed its Init stays harmless until it is deleted.
      EXPECT_FALSE(manager.LoadSound("Music", "music01.ogg"));
      EXPECT_FALSE(manager.HasSound("Music"));
      EXPECT_FALSE(manager.SetVolume(50));
      manager.PauseOutput();
      manager.ResumeOutput();
    }
    OgreBASS::UnloadBassLibrary();
  }
}

TEST_F(SoundTest, WithoutAnOutputDeviceInitLogsTheLibrarysError) {
  if (!OgreBASS::LoadBassLibrary()) FAIL();
  AudioDeviceInfo info{};
  bool pulse = false;
  for (std::uint32_t i = 0; Bass().BASS_GetDeviceInfo(i, &info) != 0; ++i) {
    pulse = pulse || std::string(info.driver) == "pulse";
  }
  if (!pulse) GTEST_SKIP() << "this build has no PulseAudio output";
  setenv("ORBIQUA_AUDIO_DEVICE", "pulse", 1);
  setenv("PULSE_SERVER", ("unix:" + folder_ + "/no-server").c_str(), 1);
  EXPECT_FALSE(Manager().Init());
  EXPECT_TRUE(Logged("*** --- BASS initialization failed, Error: BASS_ERROR_DEVICE"));
  unsetenv("PULSE_SERVER");
}

TEST_F(SoundTest, LoadsALoopingStreamOnceFromTheResources) {
  CBASSStream& music = Music();
  EXPECT_TRUE(Logged("*** --- Loaded sound: music01.ogg"));
  EXPECT_TRUE(Manager().HasSound("Music"));
  EXPECT_EQ(music.GetName(), "Music");
  EXPECT_TRUE(music.IsLooping());
  EXPECT_EQ(Bass().BASS_ChannelFlags(music.GetHandle(), 0, 0) & kFlagLoop, kFlagLoop);
  EXPECT_FLOAT_EQ(music.GetVolume(), 1.0f);
  EXPECT_NEAR(music.GetLength(), 3.0f, 1e-4f);
  EXPECT_FALSE(music.IsPlaying());

  // The name is taken: the first stream stays.
  EXPECT_FALSE(Manager().LoadSound("Music", "short.ogg"));
  EXPECT_EQ(Manager().GetSound("Music"), &music);
  EXPECT_EQ(Manager().Sounds().size(), 1u);
}

TEST_F(SoundTest, AMissingOrDamagedResourceIsLoggedAndLeavesNoSound) {
  ASSERT_TRUE(Manager().Init());
  const struct {
    const char* resource;
    std::string line;  // as a prefix
  } cases[] = {
      {"absent.ogg", "bool OgreBASS::CBASSSoundManager::LoadSound("},
      {"corrupt.ogg", "*** --- Error creating stream corrupt.ogg Error: BASS_ERROR_FILEFORM"},
      {"truncated.ogg", "*** --- Error creating stream truncated.ogg Error: BASS_ERROR_FILEFORM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource);
    engine_->ClearLog();
    EXPECT_FALSE(Manager().LoadSound("Music", c.resource));
    EXPECT_TRUE(LoggedPrefix(c.line));
    EXPECT_FALSE(Manager().HasSound("Music"));
  }
  // The name is still free for good music.
  EXPECT_TRUE(Manager().LoadSound("Music", "music01.ogg"));
}

TEST(SoundStreamTest, CreateSoundRaisesItemNotFoundWithoutResourceGroups) {
  if (Ogre::ResourceGroupManager::getSingletonPtr() != nullptr) GTEST_SKIP() << "an engine is up";
  CBASSStream stream("Music");
  try {
    stream.CreateSound("music01.ogg", true);  // no engine, no resource groups
    FAIL() << "no exception";
  } catch (const Ogre::ItemIdentityException& e) {
    EXPECT_EQ(e.getDescription(), "Unable to find Ogre::ResourceGroupManager");
    EXPECT_EQ(e.getSource(), "CBASSSoundManager::CreateSound()");
  }
}

TEST_F(SoundTest, CreateSoundRaisesItemNotFoundForAMissingResource) {
  CBASSStream stream("Music");
  try {
    stream.CreateSound("absent.ogg", true);
    FAIL() << "no exception";
  } catch (const Ogre::ItemIdentityException& e) {
    EXPECT_EQ(e.getSource(), "CBASSSoundManager::CreateSound()");
    EXPECT_NE(e.getDescription().find("absent.ogg"), std::string::npos) << e.getDescription();
  }
  EXPECT_EQ(stream.GetHandle(), 0u);
}

TEST_F(SoundTest, ManagerVolumeIsAPercentHeldToZeroToHundred) {
  CBASSStream& music = Music();
  ASSERT_TRUE(Manager().LoadSound("Jingle", "short.ogg"));
  auto& jingle = dynamic_cast<CBASSStream&>(*Manager().GetSound("Jingle"));
  jingle.SetMasterVolume(0.5f);
  const struct {
    int percent;
    float volume;
  } cases[] = {{50, 0.5f}, {100, 1.0f}, {0, 0.0f}, {-20, 0.0f}, {250, 1.0f}, {-2147483647 - 1, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_TRUE(Manager().SetVolume(c.percent));
    EXPECT_FLOAT_EQ(music.GetVolume(), c.volume);
    EXPECT_FLOAT_EQ(Attribute(music), c.volume);
    EXPECT_FLOAT_EQ(jingle.GetVolume(), c.volume);
    EXPECT_FLOAT_EQ(Attribute(jingle), c.volume * 0.5f);
  }
}

TEST_F(SoundTest, PlayPausesAndResumesOrRestarts) {
  CBASSStream& music = Music();
  ASSERT_TRUE(music.Play(true));
  EXPECT_TRUE(music.IsPlaying());
  EXPECT_TRUE(music.GetPlayingFlag());
  ASSERT_TRUE(WaitFor([&] { return music.GetPosition() >= 0.2f; }));

  music.Pause();
  EXPECT_FALSE(music.IsPlaying());
  EXPECT_FALSE(music.GetPlayingFlag());
  EXPECT_EQ(State(music), kActivePaused);
  const float held = music.GetPosition();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FLOAT_EQ(music.GetPosition(), held);

  ASSERT_TRUE(music.Play(false));  // resumes
  EXPECT_GE(music.GetPosition(), held);
  ASSERT_TRUE(music.Play(true));  // from the beginning
  EXPECT_LT(music.GetPosition(), held);

  music.SetPosition(2.5f);
  EXPECT_NEAR(music.GetPosition(), 2.5f, 0.05f);
}

TEST_F(SoundTest, PlayRepeatedPlaysTheGivenNumberOfTimes) {
  ASSERT_TRUE(Manager().Init());
  CBASSStream jingle("Jingle");
  ASSERT_TRUE(jingle.CreateSound("short.ogg", false));
  EXPECT_FALSE(jingle.IsLooping());
  jingle.PlayRepeated(2);
  EXPECT_EQ(jingle.GetRepeats(), 1);
  EXPECT_TRUE(jingle.IsPlaying());
  jingle.Update();  // still playing: nothing
  EXPECT_EQ(jingle.GetRepeats(), 1);

  ASSERT_TRUE(WaitFor([&] { return !jingle.IsPlaying(); }));
  EXPECT_EQ(Position(jingle), Bass().BASS_ChannelGetLength(jingle.GetHandle(), kPositionBytes));
  jingle.Update();  // the second time, from the beginning
  EXPECT_EQ(jingle.GetRepeats(), 0);
  EXPECT_TRUE(jingle.IsPlaying());
  EXPECT_LT(Position(jingle), Bass().BASS_ChannelGetLength(jingle.GetHandle(), kPositionBytes));

  ASSERT_TRUE(WaitFor([&] { return !jingle.IsPlaying(); }));
  jingle.Update();  // done
  EXPECT_FALSE(jingle.IsPlaying());
}

TEST_F(SoundTest, FadeOutPausesWithTheVolumeBackForTheNextPlay) {
  CBASSStream& music = Music();
  music.SetMasterVolume(0.5f);
  ASSERT_TRUE(music.SetVolume(0.8f));
  ASSERT_TRUE(music.Play(true));
  music.FadeOut();
  ASSERT_TRUE(WaitFor([&] { return State(music) == kActivePaused; }));
  EXPECT_FALSE(music.GetPlayingFlag());
  EXPECT_FLOAT_EQ(music.GetVolume(), 0.8f);
  EXPECT_FLOAT_EQ(Attribute(music), 0.4f);
}

TEST_F(SoundTest, SaveStateAndRestore) {
  CBASSStream& music = Music();
  ASSERT_TRUE(music.Play(true));
  ASSERT_TRUE(WaitFor([&] { return Position(music) > 0; }));
  music.SaveState();
  EXPECT_TRUE(music.GetPlayingFlag());
  EXPECT_GT(music.GetSavedPosition(), 0u);
  EXPECT_TRUE(music.Restore());  // the stream is fine: nothing to do
  EXPECT_FALSE(LoggedPrefix("*** --- Restoring sound: "));

  // The library lost the stream.
  Bass().BASS_StreamFree(music.GetHandle());
  EXPECT_TRUE(music.Restore());
  EXPECT_TRUE(Logged("*** --- Restoring sound: Music"));
}

TEST_F(SoundTest, OutputPauseHoldsTheMusic) {
  CBASSStream& music = Music();
  ASSERT_TRUE(music.Play(true));
  ASSERT_TRUE(WaitFor([&] { return Position(music) > 0; }));
  Manager().PauseOutput();
  EXPECT_FALSE(Manager().IsOutputRunning());
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const std::uint64_t held = Position(music);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(Position(music), held);
  Manager().ResumeOutput();
  EXPECT_TRUE(Manager().IsOutputRunning());
  ASSERT_TRUE(WaitFor([&] { return Position(music) > held; }));
}

TEST_F(SoundTest, DeletingTheManagerFreesTheSoundsAndTheOutput) {
  const std::uint32_t handle = Music().GetHandle();
  manager_.reset();
  EXPECT_EQ(Bass().BASS_ChannelIsActive(handle), kActiveStopped);
  EXPECT_EQ(Bass().BASS_GetDevice(), 0xFFFFFFFFu);
  EXPECT_EQ(Bass().BASS_ErrorGetCode(), kErrorInit);
  // The next manager starts afresh.
  EXPECT_TRUE(Manager().Init());
}

TEST(SoundStreamTest, AStreamWithoutAHandleFailsQuietly) {
  CBASSStream stream("Nothing");
  EXPECT_FALSE(stream.Play(true));
  EXPECT_FALSE(stream.IsPlaying());
  EXPECT_FALSE(stream.SetVolume(0.5f));
  EXPECT_FALSE(stream.Restore());
  EXPECT_FALSE(stream.ReservedQuery());
  stream.Pause();
  stream.PlayRepeated(3);
  stream.SetPosition(1.0f);
  stream.FadeOut();
  stream.Update();
  stream.SaveState();
  EXPECT_EQ(stream.GetRepeats(), 0);
  EXPECT_FLOAT_EQ(stream.GetPosition(), 0.0f);
  EXPECT_FLOAT_EQ(stream.GetLength(), 0.0f);
  stream.SetMasterVolume(0.25f);  // kept also without a stream
  EXPECT_FLOAT_EQ(stream.GetMasterVolume(), 0.25f);
  EXPECT_EQ(stream.GetName(), "Nothing");
}

TEST(SoundErrorNameTest, NamesTheLibrarysCodesAndWritesOthersInDecimal) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{0, "BASS_OK"},           {5, "BASS_ERROR_HANDLE"},   {8, "BASS_ERROR_INIT"},
               {14, "BASS_ERROR_ALREADY"}, {23, "BASS_ERROR_DEVICE"},  {37, "BASS_ERROR_NOTAVAIL"},
               {41, "BASS_ERROR_FILEFORM"}, {45, "BASS_ERROR_ENDED"},  {-1, "BASS_ERROR_UNKNOWN"},
               {12, "12"},                 {46, "46"},                 {-7, "-7"}};
  for (const auto& c : cases) EXPECT_EQ(OgreBASS::BassErrorName(c.code), c.name) << c.code;
}

}  // namespace
