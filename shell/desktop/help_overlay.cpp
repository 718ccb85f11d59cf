#include "shell/desktop/help_overlay.h"

#include "shell/app/earth_wallpaper_application.h"
#include "services/time/global_timer.h"
#include "shell/app/screensaver_app.h"

#include <algorithm>
#include <mutex>

namespace {
// Lines of one layout start this far apart, and each lasts this much less than the one before.
constexpr float kLineDelay = 0.05f;
constexpr float kLineShortening = 0.125f;
constexpr float kShowTime = 7.0f;
}  // namespace

float GlobalClockTime() {
  const CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
  return timer ? timer->Time : 0.0f;
}

void CHelpStopwatch::Advance() {
  const float now = m_Clock();
  if (!HasReading) {
    Last = now;
    HasReading = true;
  }
  Total += (now - Last) * Speed;
  Last = now;
}

void CHelpStopwatch::Restart() {
  Total = 0.0f;
  Last = m_Clock();
  HasReading = true;
}

CHelpText& CHelpText::Get() {
  static CHelpText list;
  return list;
}

void CHelpText::AddLine(const std::string& text, float x, float y, const std::array<float, 4>& colour, float size,
                        float delay, float duration) {
  Clock.Advance();
  THelpLine line;
  line.Text = text;
  line.Start = Clock.Total + delay;
  line.Duration = duration;
  line.X = x;
  line.Y = y;
  line.Colour = colour;
  line.Size = size;
  Lines.push_back(std::move(line));
}

float CHelpText::Fade(const THelpLine& line, float time) const {
  const float age = time - line.Start;
  const float left = line.Start + line.Duration - time;
  if (age < 0.0f || left <= 0.0f) return 0.0f;
  float fade = 1.0f;
  if (LeadIn > 0.0f) fade = std::min(fade, age / LeadIn);
  if (LeadOut > 0.0f) fade = std::min(fade, left / LeadOut);
  return std::clamp(fade, 0.0f, 1.0f);
}

void CHelpText::Draw(IHelpTextPainter& painter) {
  Clock.Advance();
  for (const THelpLine& line : Lines) {
    const float fade = Fade(line, Clock.Total);
    if (fade <= 0.0f) continue;
    std::array<float, 4> colour = line.Colour;
    colour[3] *= fade;
    painter.DrawText(line.Text, line.X, line.Y, colour, line.Size);
  }
}

void CHelpOverlay::Init(TuningControl& tuning) {
  static const char* const kColour[] = {"Help.Text.Color.r", "Help.Text.Color.g", "Help.Text.Color.b",
                                        "Help.Text.Color.a"};
  {
    std::lock_guard<std::recursive_mutex> lock(tuning.Mutex);
    tuning.GetParameter("Help.Text.Scale", 0.8f);
    for (const char* name : kColour) tuning.GetParameter(name, 1.0f);
  }
  tuning.AddLink("Help.Text.Scale", [this](float value) { Scale = value; });
  tuning.AddLink(kColour[0], kColour[1], kColour[2], kColour[3],
                 [this](float r, float g, float b, float a) { Colour = {{r, g, b, a}}; });
}

void CHelpOverlay::Show(const std::vector<THotkey>& hotkeys, float monitorHeight, float interfaceScaleX,
                        float interfaceScaleY, CHelpText& text) {
  const float size = monitorHeight * Scale / 1200.0f;
  m_Watch.Advance();
  if (!m_bFirstCall && m_Watch.Total <= kShowTime) {
    // The last layout still shows: move it in time rather than laying it out again.
    m_Watch.Advance();
    const float t = m_Watch.Total;
    if (t <= m_fLastDelay + text.LeadIn) return;
    if (m_fLastDuration + m_fLastDelay - text.LeadOut <= t) return;
    const float shift = m_fLastDuration - (t - m_fLastDelay - text.LeadIn) - text.LeadOut;
    for (THelpLine& line : text.Lines) line.Start -= shift;
    m_Watch.Total += shift;
    return;
  }
  m_bFirstCall = false;
  const float x1 = 37.0f * interfaceScaleX;
  const float x2 = x1 + 50.0f * interfaceScaleX;
  float y = 100.0f * interfaceScaleY;
  const float step = 20.0f * interfaceScaleY + 2.0f * m_fSpacing;
  float delay = 0.0f;
  float duration = kShowTime;
  for (const THotkey& hotkey : hotkeys) {
    if (hotkey.Label.empty() || hotkey.Description.empty()) continue;
    text.AddLine(hotkey.Label, x1, y, Colour, size, delay, duration);
    text.AddLine(hotkey.Description, x2, y, Colour, size, delay, duration);
    y += step;
    delay += kLineDelay;
    duration -= kLineShortening;
  }
  m_Watch.Restart();
  m_fLastDelay = delay;
  m_fLastDuration = duration;
}

void CScreensaverApp::ShowHelp() {
  // A chosen monitor outside the records falls back to the first one.
  const unsigned index = CurMonitor >= 0 && static_cast<unsigned>(CurMonitor) < kMaxMonitors
                             ? static_cast<unsigned>(CurMonitor)
                             : 0u;
  const platform::Rect& rect = m_Monitors[index].Rect;
  m_Help.Show(m_Hotkeys, static_cast<float>(rect.bottom - rect.top), m_fInterfaceScaleX, m_fInterfaceScaleY,
              CHelpText::Get());
}

void CEarthWallpaperApplication::InitHelp() { m_Help.Init(m_Earth.Tuning); }
