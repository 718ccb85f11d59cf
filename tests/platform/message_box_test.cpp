// Without a display the message box writes to standard error and answers at once.
#include "platform/message_box.h"

#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(MessageBoxWithoutDisplayTest, WritesCaptionAndTextToStandardError) {
  platform::CloseDisplayConnection();
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old != nullptr ? old : "";
  unsetenv("DISPLAY");
  ::testing::internal::CaptureStderr();
  const int answer = platform::MessageBox(0, "Windows Areo is required for the wallpaper!", "Error",
                                          platform::MB_ICONERROR);
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (old != nullptr) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(answer, platform::IDOK);
  EXPECT_EQ(err, "Error: Windows Areo is required for the wallpaper!\n");
}

}  // namespace
