// The hot-key help lines: their layout, timing and fade against a fake clock, and the
// text style linked to the tuning tree.
#include "engine/tuning/tuning_control.h"
#include "services/time/global_timer.h"
#include "shell/desktop/help_overlay.h"
#include "shell/app/screensaver_app.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Checks how CHelpOverlay turns hotkeys into timed lines and how CHelpText fades and draws them.
// In the fixture both objects read the same variable as their clock, so a test moves time by
// assigning it and never sleeps. A call to Show either adds lines to the text, shifts the ones
// already there or leaves them alone, depending on how far the previous layout has run. The last
// tests cover the style values that Init links to the tuning tree, and the stopwatch that runs on
// the global timer.
THotkey Hotkey(const std::string& label, const std::string& description) {
  THotkey h;
  h.Label = label;
  h.Description = description;
  return h;
}

// A help list and layout state on one fake clock.
class HelpOverlayTest : public ::testing::Test {
 protected:
  // The clocks read the variable at each call, and it is declared before both objects, so it has
  // its value even if a constructor asks for the time. The scale is set by hand because the
  // fixture never calls Init.
  HelpOverlayTest() : text([this] { return now; }), overlay([this] { return now; }) { overlay.Scale = 0.8f; }

  void Show() { overlay.Show(hotkeys, 768.0f, 1.0f, 1.0f, text); }

  float now = 0.0f;
  CHelpText text;
  CHelpOverlay overlay;
  std::vector<THotkey> hotkeys{Hotkey("0", "- Close the screensaver"), Hotkey("M", "- Mute"),
                               Hotkey("S", "- Open settings")};
};

TEST_F(HelpOverlayTest, OneRequestLaysOutALabelAndADescriptionPerHotkey) {
  now = 1000.0f;  // the first request lays out whatever the clock says
  Show();
  ASSERT_EQ(text.Lines.size(), 6u);
  // The rows fit a step of 20 times the vertical scale plus a fixed 2: 22 here, and 32 in the next
  // test, where the scale is 1.5.
  const float ys[] = {100.0f, 122.0f, 144.0f};
  // Each row starts 0.05 s later but lasts 0.125 s less, so the last row appears last and goes
  // first: the rows end at 7.0, 6.925 and 6.85 s.
  const float durations[] = {7.0f, 6.875f, 6.75f};
  for (std::size_t i = 0; i < 3; ++i) {
    const THelpLine& label = text.Lines[2 * i];
    const THelpLine& description = text.Lines[2 * i + 1];
    EXPECT_EQ(label.Text, hotkeys[i].Label);
    EXPECT_EQ(description.Text, hotkeys[i].Description);
    EXPECT_FLOAT_EQ(label.X, 37.0f);
    EXPECT_FLOAT_EQ(description.X, 87.0f);
    for (const THelpLine* line : {&label, &description}) {
      EXPECT_FLOAT_EQ(line->Y, ys[i]);
      // The starts are close to 0 although the clock reads 1000, so line times count from the
      // first request and not from the clock's own zero.
      EXPECT_NEAR(line->Start, 0.05f * static_cast<float>(i), 1e-5f);
      EXPECT_NEAR(line->Duration, durations[i], 1e-5f);
      EXPECT_FLOAT_EQ(line->Size, 768.0f * 0.8f / 1200.0f);
      EXPECT_FALSE(line->Flag);
    }
  }
}

TEST_F(HelpOverlayTest, EntriesWithoutLabelOrDescriptionAddNoLine) {
  hotkeys = {Hotkey("", "- Nothing"), Hotkey("A", "- First"), Hotkey("B", ""), Hotkey("C", "- Second")};
  overlay.Show(hotkeys, 1200.0f, 2.0f, 1.5f, text);
  ASSERT_EQ(text.Lines.size(), 4u);
  EXPECT_EQ(text.Lines[0].Text, "A");
  EXPECT_EQ(text.Lines[2].Text, "C");
  EXPECT_FLOAT_EQ(text.Lines[0].X, 74.0f);
  EXPECT_FLOAT_EQ(text.Lines[1].X, 174.0f);
  EXPECT_FLOAT_EQ(text.Lines[0].Y, 150.0f);
  // "C" takes the second row, and below the second delay and duration, because skipped entries use
  // up none of them.
  EXPECT_FLOAT_EQ(text.Lines[2].Y, 150.0f + 30.0f + 2.0f);
  EXPECT_NEAR(text.Lines[2].Start, 0.05f, 1e-5f);
  EXPECT_NEAR(text.Lines[2].Duration, 6.875f, 1e-5f);
}

TEST_F(HelpOverlayTest, RepeatedRequestsShiftOrAppend) {
  Show();  // at 0: T = 0.15, U = 6.625
  std::vector<float> starts;
  for (const THelpLine& l : text.Lines) starts.push_back(l.Start);

  // Still starting (not past the last delay plus the lead-in): nothing changes.
  now = 0.3f;
  // The last delay plus the lead-in is 0.15 + 0.25 = 0.4 s, so a request at 0.3 s comes too early
  // to count.
  Show();
  ASSERT_EQ(text.Lines.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(text.Lines[i].Start, starts[i]);

  // Showing: every line moves back in time by the shift.
  now = 2.0f;
  Show();
  // This comes to 6.625 - 1.6 - 0.25 = 4.775 s. The rows now end between 2.075 and 2.225 s instead
  // of 6.85 and 7 s, so a second request while the help is showing makes it fade out at once.
  const float shift = 6.625f - (2.0f - 0.15f - 0.25f) - 0.25f;
  ASSERT_EQ(text.Lines.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(text.Lines[i].Start, starts[i] - shift, 1e-4f);

  // The shift moved the layout's clock on, so it is ending now: nothing changes.
  now = 2.1f;
  // The layout's clock now stands at 2.1 + 4.775 = 6.875 s, still short of 7. In the next step it
  // reaches 7.275 s, which allows a new set.
  Show();
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(text.Lines[i].Start, starts[i] - shift, 1e-4f);

  // More than 7 s on the layout's clock: a new set after the old one.
  now = 2.5f;
  Show();
  ASSERT_EQ(text.Lines.size(), 12u);
  EXPECT_NEAR(text.Lines[6].Start, 2.5f, 1e-4f);
  EXPECT_NEAR(text.Lines[10].Start, 2.6f, 1e-4f);
}

TEST_F(HelpOverlayTest, LaterRequestAfterTheLinesEndedLaysOutAgain) {
  Show();
  now = 7.5f;
  Show();
  // The six ended lines stay in the list, and the new ones are added behind them.
  ASSERT_EQ(text.Lines.size(), 12u);
  EXPECT_NEAR(text.Lines[6].Start, 7.5f, 1e-4f);
}

struct TFadeCase {
  float time;
  float fade;
};

TEST_F(HelpOverlayTest, LinesFadeInAndOutAndDrawWithTheirFade) {
  text.AddLine("L", 1.0f, 2.0f, {{0.5f, 0.25f, 1.0f, 0.8f}}, 3.0f, 1.0f, 7.0f);  // shows from 1 s to 8 s
  const THelpLine& line = text.Lines.front();
  // Both ramps last 0.25 s: at 1.125 s half of the fade-in is done, and at 7.9 s the remaining 0.1
  // s gives 0.1 / 0.25 = 0.4. The fade is 0 exactly at the start and at the end.
  const TFadeCase cases[] = {{0.9f, 0.0f}, {1.0f, 0.0f}, {1.125f, 0.5f}, {1.25f, 1.0f}, {4.0f, 1.0f},
                             {7.9f, 0.4f}, {8.0f, 0.0f}, {9.0f, 0.0f}};
  for (const TFadeCase& c : cases) EXPECT_NEAR(text.Fade(line, c.time), c.fade, 1e-4f) << c.time;

  struct Painter : IHelpTextPainter {
    void DrawText(const std::string& t, float x, float y, const std::array<float, 4>& colour, float size) override {
      calls.push_back(t);
      last = colour;
      lastX = x;
      lastY = y;
      lastSize = size;
    }
    std::vector<std::string> calls;
    std::array<float, 4> last{};
    float lastX = 0, lastY = 0, lastSize = 0;
  } painter;
  now = 0.5f;
  text.Draw(painter);
  // A line that has not started is not passed to the painter at all, not even with zero alpha.
  EXPECT_TRUE(painter.calls.empty());
  now = 1.125f;
  text.Draw(painter);
  ASSERT_EQ(painter.calls.size(), 1u);
  EXPECT_FLOAT_EQ(painter.last[0], 0.5f);
  // The fade scales the alpha only: 0.8 * 0.5 = 0.4, while the red part keeps its 0.5.
  EXPECT_NEAR(painter.last[3], 0.4f, 1e-4f);
  EXPECT_FLOAT_EQ(painter.lastX, 1.0f);
  EXPECT_FLOAT_EQ(painter.lastY, 2.0f);
  EXPECT_FLOAT_EQ(painter.lastSize, 3.0f);
}

TEST(HelpOverlayStyle, TuningTreeGivesTheStyle) {
  TuningControl tuning;
  // It has to be set before Init, which supplies a default only where the tree has no value yet.
  tuning.GetParameter("Help.Text.Color.g", 0.5f);  // a value from the tuning file stays
  CHelpOverlay overlay([] { return 0.0f; });
  overlay.Init(tuning);
  EXPECT_TRUE(tuning.HasParameter("Help.Text.Scale"));
  EXPECT_FLOAT_EQ(overlay.Scale, 0.8f);
  EXPECT_FLOAT_EQ(overlay.Colour[0], 1.0f);
  EXPECT_FLOAT_EQ(overlay.Colour[1], 0.5f);
  EXPECT_FLOAT_EQ(overlay.Colour[3], 1.0f);

  CHelpText text([] { return 0.0f; });
  const std::vector<THotkey> hotkeys{Hotkey("M", "- Mute")};
  overlay.Show(hotkeys, 1200.0f, 1.0f, 1.0f, text);
  {
    // GetValue hands out references into the tree, so the lock is held for as long as they are
    // used. The mutex is recursive, so calls made meanwhile on this thread can take it again.
    std::lock_guard<std::recursive_mutex> lock(tuning.Mutex);
    TParameterValue& value = tuning.GetValue("Help.Text.Scale");
    value.Value = 0.5f;
    TuningControl::ClampValue(value);
    tuning.SetParameter("Help.Text.Scale", value.Value);
    TParameterValue& alpha = tuning.GetValue("Help.Text.Color.a");
    alpha.Value = 0.25f;
    TuningControl::ClampValue(alpha);
    tuning.SetParameter("Help.Text.Color.a", alpha.Value);
  }
  // The overlay shows the new values without a second Init, because its fields stay linked to the
  // tree.
  EXPECT_FLOAT_EQ(overlay.Scale, 0.5f);
  EXPECT_FLOAT_EQ(overlay.Colour[3], 0.25f);
  // Lines laid out before keep their size.
  EXPECT_FLOAT_EQ(text.Lines[0].Size, 0.8f);
}

TEST(HelpOverlayClock, FollowsTheGlobalTimer) {
  // This has to come before the timer below is created: without one the global time reads 0.
  EXPECT_FLOAT_EQ(GlobalClockTime(), 0.0f);
  unsigned long ms = 0;
  CGlobalTimer timer([&] { return ms; }, [&] { ms = 0; });
  CHelpStopwatch watch;
  ms = 1500;
  timer.Update();
  watch.Advance();  // the first reading only starts the count
  EXPECT_FLOAT_EQ(watch.Total, 0.0f);
  ms = 2500;
  timer.Update();
  watch.Advance();
  // Only the time between the two readings counts: 2500 - 1500 ms gives 1 s, and the 1.5 s before
  // the first reading is left out.
  EXPECT_NEAR(watch.Total, 1.0f, 1e-4f);
  EXPECT_NEAR(GlobalClockTime(), timer.Time, 1e-6f);
}

}  // namespace
