// The help lines on screen: drawn with the resource font through CHelpText::Draw, fading
// in and out on a clock of the test's own, and gone when their time is over.
#include "shell/desktop/help_text_painter.h"

#include "tests/engine/text_render_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

using text_test::TRect;

class HelpTextPainterDisplay : public ::testing::Test {
 protected:
  HelpTextPainterDisplay() : Target(200, 64), Help([this] { return Now; }), Painter(Target.Scene) {}

  // One frame at `time` seconds.
  void Frame(float time, const std::string& shot = std::string()) {
    Now = time;
    Painter.DrawFrame(Help, "en");
    Target.Render(shot);
  }

  text_test::TextRenderTarget Target;
  float Now = 0.0f;
  CHelpText Help;
  CHelpTextFontPainter Painter;
};

TEST_F(HelpTextPainterDisplay, LinesShowWhileTheirTimeRunsWithTheirFade) {
  // Nothing to show yet: no font is made.
  Frame(0.0f);
  EXPECT_EQ(Painter.Font(), nullptr);
  EXPECT_EQ(Painter.Text(), nullptr);

  // A label and its description, half a second from now, for two seconds.
  const std::array<float, 4> white{{1.0f, 1.0f, 1.0f, 1.0f}};
  Help.AddLine("F1", 10, 8, white, 1.0f, 0.5f, 2.0f);
  Help.AddLine("Help", 60, 8, white, 1.0f, 0.5f, 2.0f);
  const TRect lineBand{0, 4, 200, 8 + 32};
  const TRect label{8, 4, 58, 40};
  const TRect description{58, 4, 200, 40};

  Frame(0.25f);  // not started
  ASSERT_NE(Painter.Font(), nullptr);
  EXPECT_EQ(Target.LitCount({0, 0, 200, 64}), 0);

  Frame(0.5f + 0.125f);  // half way through the lead-in
  const int fadingIn = Target.MaxLevel(lineBand);

  Frame(1.5f, "help_lines");  // fully shown
  EXPECT_GT(Target.LitCount(label), 10);
  EXPECT_GT(Target.LitCount(description), 10);
  EXPECT_EQ(Target.LitCount({0, 0, 200, lineBand.Y0}), 0);
  EXPECT_EQ(Target.LitCount({0, lineBand.Y1, 200, 64}), 0);
  EXPECT_EQ(Target.LitCount({0, 0, 8, 64}), 0);
  const int full = Target.MaxLevel(lineBand);
  EXPECT_GT(full, 200);
  EXPECT_NEAR(fadingIn, full / 2, 20);

  Frame(2.5f - 0.0625f);  // a quarter of the lead-out left
  EXPECT_NEAR(Target.MaxLevel(lineBand), full / 4, 20);

  Frame(2.6f);  // over
  EXPECT_EQ(Target.LitCount({0, 0, 200, 64}, 0), 0);
  Frame(10.0f);
  EXPECT_EQ(Target.LitCount({0, 0, 200, 64}, 0), 0);
}

TEST_F(HelpTextPainterDisplay, SizeScalesTheText) {
  const std::array<float, 4> white{{1.0f, 1.0f, 1.0f, 1.0f}};
  Help.AddLine("Help", 10, 4, white, 0.5f, 0.0f, 5.0f);
  Help.AddLine("Help", 10, 24, white, 1.0f, 0.0f, 5.0f);
  Frame(0.0f);
  Frame(1.0f);
  auto width = [&](int y0, int y1) {
    int left = 200, right = -1;
    for (int y = y0; y < y1; ++y) {
      for (int x = 0; x < 200; ++x) {
        if (Target.Level(x, y) > 32) left = std::min(left, x), right = std::max(right, x);
      }
    }
    return right - left;
  };
  const int small = width(0, 22);
  const int large = width(24, 64);
  EXPECT_GT(small, 5);
  EXPECT_NEAR(large, 2 * small, 4);
}

TEST(HelpTextPainter, AFontThatCannotBeLoadedIsLoggedOnceAndNeverDrawn) {
  test_engine::Engine& engine = test_engine::Get();
  text_test::TextRenderTarget target(32, 32);
  CHelpTextFontPainter painter(target.Scene);
  const size_t before = engine.Log.Lines().size();
  EXPECT_FALSE(painter.Open("NoSuchFont.fnt"));
  EXPECT_FALSE(painter.Open("NoSuchFont.fnt"));
  size_t logged = 0;
  const std::vector<std::string> lines = engine.Log.Lines();
  for (size_t i = before; i < lines.size(); ++i) {
    logged += lines[i].find("No help text") != std::string::npos;
  }
  EXPECT_EQ(logged, 1u);

  float now = 0.0f;
  CHelpText help([&now] { return now; });
  help.AddLine("F1", 0, 0, {{1.0f, 1.0f, 1.0f, 1.0f}}, 1.0f, 0.0f, 5.0f);
  now = 1.0f;
  painter.DrawFrame(help, "en");
  EXPECT_EQ(painter.Text(), nullptr);
}

TEST(HelpTextPainter, TheLanguagesFontWhenTheResourcesHaveOne) {
  test_engine::Get();
  EXPECT_EQ(HelpFontFileName("en"), "UTF16Font.fnt");
  EXPECT_EQ(HelpFontFileName(""), "UTF16Font.fnt");
  // The Latin and Cyrillic glyphs share the one font file.
  EXPECT_EQ(HelpFontFileName("ru"), "UTF16Font.fnt");
}

}  // namespace
