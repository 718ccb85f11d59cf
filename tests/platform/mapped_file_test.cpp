// Views of whole files: what a view holds once the file on disk is cut short or rewritten by
// someone else, and a file cut short before its view was taken.
#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class MappedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orbiqua-mapped-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "block.bin").string();
    // Several pages, so that a cut leaves whole pages behind the end.
    content_.resize(5 * 4096 + 123);
    for (size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>('a' + i % 26);
    std::ofstream(path_, std::ios::binary) << content_;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  std::string path_;
  std::string content_;
};

// What happens to the file after the view was taken: truncated to nothing or to part of a
// page, by this process or by another one, or rewritten shorter. The view keeps the whole
// old content; reading it never ends the process (a mapping of the file would die of
// SIGBUS on the first page past the new end). Each case reads its view in a child process,
// so that such an end shows as a failed case.
TEST_F(MappedFileTest, AViewKeepsTheOldContentWhateverHappensToTheFile) {
  const struct {
    const char* Name;
    long Length;   // the file's length afterwards
    bool ByChild;  // cut by another process
    bool Rewrite;  // written anew (shorter) instead of truncated
  } cases[] = {
      {"truncated to nothing", 0, false, false},
      {"truncated inside the second page", 4096 + 7, false, false},
      {"truncated by another process", 0, true, false},
      {"rewritten shorter", 10, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content_;
    EXPECT_EXIT(
        {
          platform::ReadOnlyFile file;
          unsigned error = 0;
          uint32_t size = 0;
          if (!file.Open(path_, error) || !file.CreateMapping(size)) std::_Exit(2);
          const void* view = file.MapView(size);
          if (view == nullptr) std::_Exit(3);
          if (c.Rewrite) {
            std::ofstream(path_, std::ios::binary | std::ios::trunc) << std::string(c.Length, 'z');
          } else if (c.ByChild) {
            const pid_t child = ::fork();
            if (child == 0) _exit(::truncate(path_.c_str(), c.Length) == 0 ? 0 : 1);
            int status = 0;
            if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::_Exit(4);
          } else if (::truncate(path_.c_str(), c.Length) != 0) {
            std::_Exit(4);
          }
          const bool same = size == content_.size() && std::memcmp(view, content_.data(), size) == 0;
          platform::UnmapView(view, size);
          std::_Exit(same ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// A file cut short between taking its size and taking its view gives no view and says why,
// rather than a view with a missing end.
TEST_F(MappedFileTest, AFileCutShortBeforeTheViewGivesNoView) {
  for (long length : {0L, 4096L + 7}) {
    SCOPED_TRACE(length);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content_;
    EXPECT_EXIT(
        {
          platform::ReadOnlyFile file;
          unsigned error = 0;
          uint32_t size = 0;
          if (!file.Open(path_, error) || !file.CreateMapping(size)) std::_Exit(2);
          if (::truncate(path_.c_str(), length) != 0) std::_Exit(4);
          errno = 0;
          const void* view = file.MapView(size);
          if (view != nullptr) {
            // Reading it is what a mapping would die of.
            volatile char last = static_cast<const char*>(view)[size - 1];
            (void)last;
            platform::UnmapView(view, size);
            std::_Exit(6);
          }
          std::_Exit(errno == EIO ? 0 : 7);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
