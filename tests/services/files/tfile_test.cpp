/*
 * Checks that a file's bytes come back as one block, whether its name resolves to a zip entry, a
 * file in a resource folder or an absolute path, and that a failure leaves an empty block. The
 * main fixture builds an archive and a folder in a scratch directory, registers both with Ogre's
 * resource groups and then clears the engine log, so that a test can compare the log with exact
 * lines. A second fixture has a log but no resource manager. The last tests parse length-prefixed
 * strings straight from memory and need no fixture.
 */
#include "services/files/tfile.h"

#include "support/headless_engine.h"
#include "support/pretty_function.h"
#include "support/zip_writer.h"

#include <OgreResourceGroupManager.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using test_support::HeadlessEngine;
using test_support::ZipWriter;

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A null Data gives an empty string, so comparing with "" can't tell a failed read from an empty
// file; tests that care check Data and Size themselves.
std::string Bytes(const TFile& file) {
  return file.Data ? std::string(reinterpret_cast<const char*>(file.Data), file.Size) : std::string();
}

// The seed is fixed, so each call with the same n gives the same bytes, and a failing comparison
// can be repeated. The values run from 0 to 15.
std::string RandomBytes(size_t n) {
  std::mt19937 rng(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() % 16);  // compressible, with zero bytes
  return s;
}

// One zip archive and one plain folder in the group "General".
class TFileTest : public ::testing::Test {
 protected:
  // The engine comes up before the resource group singleton is used, and both locations are filled
  // before they are registered. The log is cleared last, which drops the start-up lines that would
  // break the exact comparisons in the tests.
  void SetUp() override {
    dir_ = test_support::MakeScratchFolder("tfile");
    engine_ = std::make_unique<HeadlessEngine>(dir_ + "/log");
    payload_ = RandomBytes(100000);

    ZipWriter zip;
    zip.Add("zipped.bin", payload_);
    zip.Add("stored.bin", "stored entry", ZipWriter::Method::Stored);
    zip.Add("empty-in-zip.bin", "");
    // The same name is written to the folder with other content, so the bytes read tell which
    // location was used.
    zip.Add("shared.bin", "from the archive");
    ASSERT_TRUE(zip.Write(dir_ + "/pack.zip"));

    folder_ = dir_ + "/disk";
    WriteFile(folder_ + "/plain.bin", payload_);
    WriteFile(folder_ + "/empty.bin", "");
    WriteFile(folder_ + "/shared.bin", "from the folder");

    auto& rgm = Ogre::ResourceGroupManager::getSingleton();
    rgm.addResourceLocation(dir_ + "/pack.zip", "Zip", "General");
    rgm.addResourceLocation(folder_, "FileSystem", "General");
    rgm.initialiseAllResourceGroups();
    engine_->ClearLog();
  }
  void TearDown() override {
    // The engine's log lies inside dir_, so the engine is shut down before the folder is deleted.
    engine_.reset();
    fs::remove_all(dir_);
  }

  std::string dir_, folder_, payload_;
  std::unique_ptr<HeadlessEngine> engine_;
};

TEST_F(TFileTest, ReadsTheSameBytesFromAZipAndFromAFolder) {
  TFile zipped("zipped.bin", true);
  // A zip entry has to be unpacked into memory of its own, while a plain file can be mapped as it
  // lies on disk; Storage tells the two apart.
  EXPECT_EQ(zipped.Storage, TFile::Heap);
  ASSERT_EQ(zipped.Size, payload_.size());
  EXPECT_EQ(Bytes(zipped), payload_);

  TFile plain("plain.bin", true);
  EXPECT_EQ(plain.Storage, TFile::Mapped);
  EXPECT_TRUE(plain.FileHandle.IsOpen());
  ASSERT_EQ(plain.Size, payload_.size());
  EXPECT_EQ(Bytes(plain), payload_);

  TFile absolute(folder_ + "/plain.bin", true);
  EXPECT_EQ(absolute.Storage, TFile::Mapped);
  EXPECT_EQ(Bytes(absolute), payload_);

  TFile stored("stored.bin", true);
  EXPECT_EQ(Bytes(stored), "stored entry");
  // Successful reads write nothing to the log, even with logging switched on by the second
  // argument.
  EXPECT_TRUE(engine_->Lines().empty());
}

TEST_F(TFileTest, DiskPaths) {
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"C:\\Program Files\\pack.bin", "C:\\Program Files\\pack.bin"},  // a drive letter: as given
      {"/opt/data/x.bin", "/opt/data/x.bin"},
      {"plain.bin", folder_ + "/plain.bin"},
      {"shared.bin", folder_ + "/shared.bin"},  // a plain folder wins over the archive
      {"zipped.bin", ""},                       // only in the archive
      {"missing.bin", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDiskPath(c.name), c.expected) << c.name;

  TFile shared("shared.bin", true);
  EXPECT_EQ(Bytes(shared), "from the folder");
}

TEST_F(TFileTest, AMissingNameIsLoggedAndGivesAnEmptyFile) {
  for (const std::string name : {"missing.bin", ""}) {
    // Clearing inside the loop makes the comparison below prove that each name adds exactly one
    // line. The empty name is reported in the same way, with nothing between the colon's space and
    // " not found."
    engine_->ClearLog();
    TFile file(name, true);
    EXPECT_EQ(file.Data, nullptr);
    EXPECT_EQ(file.Size, 0u);
    EXPECT_EQ(engine_->Lines(),
              std::vector<std::string>{test_support::PrettyFunction("void TFile::ReadFromResources(const std::string&)") +
                                       ": " + name + " not found."});
  }
}

TEST_F(TFileTest, DiskFailuresLeaveTheFileEmpty) {
  struct Case {
    std::string name, line;
  } cases[] = {
      {"empty.bin", "TFile::MapFromDisk: CreateFileMapping failed."},
      {folder_ + "/empty.bin", "TFile::MapFromDisk: CreateFileMapping failed."},
      {folder_ + "/no-such-file.bin", "TFile::MapFromDisk: CreateFileA failed: 2"},
      {"/no-such-folder/x.bin", "TFile::MapFromDisk: CreateFileA failed: 2"},
      // A name with a colon goes to the disk without asking the resource groups.
      {"C:\\missing.bin", "TFile::MapFromDisk: CreateFileA failed: 2"},
      {folder_, "TFile::MapFromDisk: CreateFileMapping failed."},  // a folder is no file
  };
  for (const auto& c : cases) {
    engine_->ClearLog();
    TFile file(c.name, true);
    EXPECT_EQ(file.Data, nullptr) << c.name;
    EXPECT_EQ(file.Size, 0u) << c.name;
    // An empty file can be opened and fails only at the mapping step, so the handle has to be
    // closed again on that path too.
    EXPECT_FALSE(file.FileHandle.IsOpen()) << c.name;
    EXPECT_EQ(engine_->Lines(), std::vector<std::string>{c.line}) << c.name;
  }
}

TEST_F(TFileTest, AnEmptyArchiveEntryGivesAnEmptyBlock) {
  TFile file("empty-in-zip.bin", true);
  EXPECT_EQ(file.Size, 0u);
  EXPECT_EQ(file.Data, nullptr);
  EXPECT_TRUE(engine_->Lines().empty());
}

TEST_F(TFileTest, ADamagedArchiveEntryGivesAnEmptyFile) {
  // The same archive with the compressed bytes of its only entry overwritten.
  ZipWriter zip;
  zip.Add("damaged.bin", payload_);
  std::string bytes = zip.Bytes();
  // A zip local header has 30 fixed bytes followed by the entry name. With the 11 characters of
  // "damaged.bin" the compressed data starts at offset 41, so the loop overwrites bytes 41 to 104
  // and leaves the header and the central directory intact: the entry is still found, and only
  // unpacking it fails.
  const size_t data = 30 + std::strlen("damaged.bin");
  for (size_t i = data; i < data + 64; ++i) bytes[i] = static_cast<char>(0xff);
  WriteFile(dir_ + "/damaged.zip", bytes);
  auto& rgm = Ogre::ResourceGroupManager::getSingleton();
  // The damaged entry gets a group of its own, while TFile is given just the name; the lookup is
  // therefore not tied to "General".
  rgm.createResourceGroup("Damaged");
  rgm.addResourceLocation(dir_ + "/damaged.zip", "Zip", "Damaged");
  rgm.initialiseResourceGroup("Damaged");
  engine_->ClearLog();

  TFile file("damaged.bin", true);
  EXPECT_EQ(file.Data, nullptr);
  EXPECT_EQ(file.Size, 0u);
  // Only the presence of a message is checked, not its wording.
  EXPECT_FALSE(engine_->Lines().empty());

  engine_->ClearLog();
  // With false as the second argument the same failure gives the same empty file but leaves the
  // log untouched.
  TFile quiet("damaged.bin", false);
  EXPECT_EQ(quiet.Data, nullptr);
  EXPECT_TRUE(engine_->Lines().empty());
}

// Files of 4 GiB or more do not fit the 32-bit size of a mapped block.
TEST_F(TFileTest, MappedFilesStopAtFourGibibytes) {
  const std::string path = dir_ + "/huge.bin";
  // This is 4 GiB minus one byte, the largest size that 32 bits can hold.
  const uint64_t limit = 0xFFFFFFFFull;
  {
    std::ofstream touch(path);
  }
  std::error_code ec;
  fs::resize_file(path, limit, ec);  // sparse: takes no space
  if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();

  {
    // The inner scope releases this mapping before the file is resized again below.
    TFile largest(path, true);
    EXPECT_EQ(largest.Size, limit);
    ASSERT_NE(largest.Data, nullptr);
    // Reading the last byte shows that the mapping reaches the end of the file. The extended part
    // of a file reads as zero.
    EXPECT_EQ(largest.Data[limit - 1], 0);
  }
  // One byte more makes 0x100000000, whose low 32 bits are 0, so a size cut to 32 bits would pass
  // for an empty file. The test wants a logged refusal.
  fs::resize_file(path, limit + 1, ec);
  ASSERT_FALSE(ec);
  engine_->ClearLog();
  TFile tooLarge(path, true);
  EXPECT_EQ(tooLarge.Data, nullptr);
  EXPECT_EQ(tooLarge.Size, 0u);
  EXPECT_EQ(engine_->Lines(), std::vector<std::string>{"TFile::MapFromDisk: CreateFileMapping failed."});
}

// A file on disk that another process cuts short while its block is held: the block keeps
// the whole old content, and reading it does not end the program (read in a child process,
// where such an end shows as a failure).
TEST_F(TFileTest, ABlockOutlivesATruncationOfItsFile) {
  const std::string path = folder_ + "/plain.bin";
  // The exit code names the step that failed: 2 for a wrong size, 3 for a truncation that didn't
  // succeed, 4 for content that changed. A signal raised while reading is no normal exit and fails
  // the expectation as well. _Exit skips destructors and the fixture's clean-up, so the scratch
  // folder is left for the parent to remove.
  EXPECT_EXIT(
      {
        TFile file(path, true);
        if (file.Size != payload_.size()) std::_Exit(2);
        const pid_t child = ::fork();
        if (child == 0) _exit(::truncate(path.c_str(), 0) == 0 ? 0 : 1);
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::_Exit(3);
        std::_Exit(Bytes(file) == payload_ ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

// Without the engine only the log exists.
class TFileWithoutEngineTest : public ::testing::Test, public Ogre::LogListener {
 protected:
  void SetUp() override {
    dir_ = test_support::MakeScratchFolder("tfile-noengine");
    // The log manager singleton must exist before the next line asks for it, and nothing else in
    // this fixture creates one.
    log_ = std::make_unique<OgreLogListener>(dir_ + "/Orbiqua.log");
    Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this);
  }
  void TearDown() override {
    // Ogre keeps a plain pointer to the listener, which is the fixture itself, so it is taken off
    // while the log still exists.
    Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this);
    log_.reset();
    fs::remove_all(dir_);
  }
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                     bool&) override {
    lines_.push_back(message);
  }
  std::string dir_;
  std::unique_ptr<OgreLogListener> log_;
  std::vector<std::string> lines_;
};

TEST_F(TFileWithoutEngineTest, ResourcesAreNotFoundButAbsolutePathsAreMapped) {
  EXPECT_EQ(GetDiskPath("values.txt"), "");
  TFile resource("values.txt", true);
  EXPECT_EQ(resource.Data, nullptr);
  EXPECT_EQ(lines_, std::vector<std::string>{
                        test_support::PrettyFunction("void TFile::ReadFromResources(const std::string&)") +
                        ": Unable to find Ogre::ResourceGroupManager"});

  // A full path needs no resource lookup, so it works without the manager that the bare name above
  // was missing.
  WriteFile(dir_ + "/values.txt", "A.B 1");
  TFile disk(dir_ + "/values.txt", true);
  EXPECT_EQ(Bytes(disk), "A.B 1");
}

// ReadPaddedString over a block that ends at `bytes.size()`.
struct PaddedCase {
  const char* what;
  std::string bytes;
  // The expected return value. Zero means the block was refused; an empty string still consumes
  // its 4 length bytes, so the two can't be confused.
  size_t consumed;
  std::string text;
};

// Writes the lowest byte first: 5 becomes 05 00 00 00, and 0xFFFFFFFD becomes FD FF FF FF.
std::string Le32(uint32_t n) {
  return std::string{static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                     static_cast<char>((n >> 16) & 0xff), static_cast<char>(n >> 24)};
}

// The count is 4 length bytes plus the text rounded up to a multiple of 4: "hello" takes 4 + 8 =
// 12, while "abcd" needs no padding and takes 8. The last case guards the rounding: 0xFFFFFFFD + 3
// wraps to 0 in 32 bits, so a bounds check on the wrapped value would accept it.
TEST(ReadPaddedStringTest, ConsumesLengthBytesAndPaddingWithinTheBlock) {
  const PaddedCase cases[] = {
      {"five bytes", Le32(5) + "hello" + std::string(3, '\0'), 12, "hello"},
      {"empty", Le32(0), 4, ""},
      {"eight bytes", Le32(8) + "abcdefgh", 12, "abcdefgh"},
      {"four bytes", Le32(4) + "abcd", 8, "abcd"},
      {"followed by more", Le32(1) + "x" + std::string(3, '\0') + Le32(9), 8, "x"},
      {"binary bytes", Le32(2) + std::string("\0\xff", 2) + std::string(2, '\0'), 8, std::string("\0\xff", 2)},
      // Truncated blocks: nothing is read past the end.
      {"no bytes", "", 0, ""},
      {"half a length", std::string("\x05\0", 2), 0, ""},
      {"bytes cut", Le32(5) + "hel", 0, ""},
      {"padding cut", Le32(5) + "hello" + std::string(2, '\0'), 0, ""},
      {"huge length", Le32(0xFFFFFFFFu) + "abcd", 0, ""},
      {"length just past the end", Le32(0xFFFFFFFDu) + std::string(8, 'a'), 0, ""},
  };
  for (const auto& c : cases) {
    // Starts with old content to show that a refused block also clears the output instead of
    // leaving the previous text.
    std::string out = "stale";
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(ReadPaddedString(out, p, p + c.bytes.size()), c.consumed) << c.what;
    EXPECT_EQ(out, c.text) << c.what;
  }
}

TEST(ReadPaddedStringTest, ReadsConsecutiveStrings) {
  // The strings take 8, 4 and 12 bytes, 24 in all, so each one starts at a multiple of 4.
  const std::string block = Le32(3) + "one" + '\0' + Le32(0) + Le32(5) + "three" + std::string(3, '\0');
  const auto* p = reinterpret_cast<const uint8_t*>(block.data());
  const auto* end = p + block.size();
  std::vector<std::string> read;
  std::string s;
  // The empty string in the middle returns 4 and keeps the loop going; at the end of the block no
  // length is left, and the 0 ends it.
  while (size_t n = ReadPaddedString(s, p, end)) {
    read.push_back(s);
    p += n;
  }
  EXPECT_EQ(read, (std::vector<std::string>{"one", "", "three"}));
  EXPECT_EQ(p, end);
}

}  // namespace
