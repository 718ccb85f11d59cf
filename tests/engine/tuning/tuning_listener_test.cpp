// CTuningControlListener: reading parameters, recording links and removing them.
#include "engine/tuning/tuning_listener.h"

#include "engine/tuning/tuning_grammar.h"
#include "support/pretty_function.h"
#include "tuning_test_log.h"

#include <OgreColourValue.h>
#include <OgreVector.h>

#include <boost/function/function_base.hpp>
#include <gtest/gtest.h>

#include <memory>

namespace {

typedef TuningControl::TPath TPath;

std::size_t LinkCount(const TuningControl& control) {
  return control.Links1.size() + control.Links2.size() + control.Links3.size() +
         control.Links4.size() + control.Links5.size();
}

class TuningListener : public ::testing::Test {
 protected:
  void LoadLine(const std::string& line) {
    ASSERT_TRUE(Control.GetLoader().Load(line, TuningControl::LoadFile)) << line;
  }
  void Change(const std::string& name, float value) {
    std::lock_guard<std::recursive_mutex> lock(Control.Mutex);
    TParameterValue& record = Control.GetValue(name);
    record.Value = value;
    TuningControl::ClampValue(record);
    Control.SetParameter(name, record.Value);
  }

  TuningLogCapture Log;
  TuningControl Control;
};

TEST_F(TuningListener, WithoutAControlReadsGiveTheDefaultAndNothingIsLinked) {
  CTuningControlListener listener;
  EXPECT_EQ(listener.GetParameter("A", 3.5f), 3.5f);
  EXPECT_EQ(Log.Count(test_support::PrettyFunction("float CTuningControlListener::GetParameter(const std::string&, float) const") +
                      ": Tuning control isn't set."),
            1);
  bool called = false;
  const TuningControl::THandle1& handle = listener.AddParameterLink("A", [&](float) { called = true; });
  EXPECT_FALSE(handle.has_value());
  const TuningControl::THandles3& handles =
      listener.AddParameterLink("A", "B", "C", [&](float, float, float) { called = true; });
  EXPECT_TRUE(handles.empty());
  EXPECT_FALSE(called);
  EXPECT_EQ(Log.CountContaining("CTuningControlListener::AddParameterLink("), 2);
  EXPECT_EQ(Log.CountContaining("Tuning control isn't set."), 3);

  float target = 0.25f;
  listener.AddParameterLink<float>("T", {}, &target, nullptr);
  EXPECT_EQ(target, 0.25f);
  EXPECT_EQ(Log.CountContaining("Tuning control isn't set."), 5);  // the seeding and the link
}

TEST_F(TuningListener, ADestroyedListenerLeavesNoLinkBehind) {
  int calls = 0;
  {
    CTuningControlListener listener(&Control);
    listener.AddParameterLink("P1", [&](float) { ++calls; });
    listener.AddParameterLink("P1", "P2", [&](float, float) { ++calls; });
    listener.AddParameterLink("P1", "P2", "P3", [&](float, float, float) { ++calls; });
    listener.AddParameterLink("P1", "P2", "P3", "P4", [&](float, float, float, float) { ++calls; });
    listener.AddParameterLink("P1", "P2", "P3", "P4", "P5",
                              [&](float, float, float, float, float) { ++calls; });
    Ogre::Vector3 v;
    listener.AddParameterLink<Ogre::Vector3>("Vec", {}, &v, nullptr);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(LinkCount(Control), 1u + 2 + 3 + 4 + 5 + 3);
    Change("P1", 1.0f);
    EXPECT_EQ(calls, 10);
  }
  EXPECT_EQ(LinkCount(Control), 0u);
  Change("P1", 2.0f);
  Change("Vec.x", 2.0f);
  EXPECT_EQ(calls, 10);
}

TEST_F(TuningListener, OtherListenersKeepTheirLinks) {
  int kept = 0;
  CTuningControlListener staying(&Control);
  staying.AddParameterLink("P", [&](float) { ++kept; });
  {
    CTuningControlListener leaving(&Control);
    leaving.AddParameterLink("P", [&](float) {});
  }
  Change("P", 1.0f);
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(LinkCount(Control), 1u);
}

TEST_F(TuningListener, AttachingAnotherControlMovesNoLinks) {
  TuningControl other;
  CTuningControlListener listener(&Control);
  listener.AddParameterLink("P", [](float) {});
  listener.SetTuningControl(&Control);
  EXPECT_TRUE(Log.Lines.empty());
  EXPECT_EQ(LinkCount(Control), 1u);

  listener.SetTuningControl(&other);
  EXPECT_EQ(Log.Count(test_support::PrettyFunction("void CTuningControlListener::SetTuningControl(TuningControl*)") +
                      ": Tuning conttol's already set."),
            1);
  EXPECT_EQ(LinkCount(Control), 0u);
  EXPECT_EQ(listener.GetTuningControl(), &other);
  listener.AddParameterLink("P", [](float) {});
  EXPECT_EQ(LinkCount(other), 1u);

  listener.SetTuningControl(nullptr);
  EXPECT_EQ(Log.CountContaining("Tuning conttol's already set."), 2);
  EXPECT_EQ(LinkCount(other), 0u);
  listener.SetTuningControl(&Control);  // from none: nothing to report
  EXPECT_EQ(Log.CountContaining("Tuning conttol's already set."), 2);
}

TEST_F(TuningListener, SingleLinksAreRemovedOnce) {
  CTuningControlListener listener(&Control);
  int oneCalls = 0, twoCalls = 0;
  const TuningControl::THandle1 one = listener.AddParameterLink("P", [&](float) { ++oneCalls; });
  const TuningControl::THandles2 two =
      listener.AddParameterLink("P", "Q", [&](float, float) { ++twoCalls; });
  listener.ClearParameterLink(one);
  listener.ClearParameterLink(two);
  EXPECT_EQ(LinkCount(Control), 0u);
  Change("P", 1.0f);
  EXPECT_EQ(oneCalls, 1);
  EXPECT_EQ(twoCalls, 1);
  EXPECT_TRUE(Log.Lines.empty());

  listener.ClearParameterLink(one);
  EXPECT_EQ(Log.Count("void CTuningControlListener::ClearParameterLink(TuningControl::THandle1): "
                      "id not found."),
            1);
  listener.ClearParameterLink(two);
  listener.ClearParameterLink(TuningControl::THandle1());
  EXPECT_EQ(Log.CountContaining("id not found."), 3);

  // A handle of another listener is not this one's to remove.
  CTuningControlListener other(&Control);
  const TuningControl::THandle1 foreign = other.AddParameterLink("P", [](float) {});
  listener.ClearParameterLink(foreign);
  EXPECT_EQ(Control.Links1.size(), 1u);
}

TEST_F(TuningListener, AnEmptyStandardCallbackRaisesAtRegistration) {
  CTuningControlListener listener(&Control);
  EXPECT_THROW(listener.AddParameterLink("P", std::function<void(float)>()),
               boost::bad_function_call);
  EXPECT_THROW(listener.AddParameterLink("P", "Q", std::function<void(float, float)>()),
               boost::bad_function_call);
}

TEST_F(TuningListener, AFloatMemberIsSeededAndFollowsTheParameter) {
  CTuningControlListener listener(&Control);
  float scale = 0.7f;
  listener.AddParameterLink<float>("Help.Text.Scale", {}, &scale, nullptr);
  EXPECT_FLOAT_EQ(Control.GetValue("Help.Text.Scale").Value, 0.7f);
  EXPECT_FLOAT_EQ(scale, 0.7f);

  LoadLine("Help.Text.Size 0.9");
  float size = 0.7f;
  float delivered = 0.0f;
  listener.AddParameterLink<float>("Help.Text", {"Size", "ignored"}, &size,
                                   [&](float v) { delivered = v; });
  EXPECT_FLOAT_EQ(size, 0.9f);
  EXPECT_FLOAT_EQ(delivered, 0.9f);
  Change("Help.Text.Size", 1.5f);
  EXPECT_FLOAT_EQ(size, 1.5f);
  EXPECT_FLOAT_EQ(delivered, 1.5f);
  EXPECT_FALSE(Control.HasParameter("Help.Text.Size.ignored"));
}

TEST_F(TuningListener, VectorsLinkOneParameterPerComponent) {
  CTuningControlListener listener(&Control);
  Ogre::Vector3 position(1.0f, 2.0f, 3.0f);
  Ogre::Vector3 seen;
  listener.AddParameterLink<Ogre::Vector3>("Pos", {"u"}, &position,
                                           [&](Ogre::Vector3 v) { seen = v; });
  EXPECT_TRUE(Control.HasParameter("Pos.u"));
  EXPECT_TRUE(Control.HasParameter("Pos.y"));
  EXPECT_TRUE(Control.HasParameter("Pos.z"));
  EXPECT_FALSE(Control.HasParameter("Pos.x"));
  EXPECT_EQ(seen, Ogre::Vector3(1.0f, 2.0f, 3.0f));
  Change("Pos.y", 5.0f);
  EXPECT_EQ(position, Ogre::Vector3(1.0f, 5.0f, 3.0f));
  EXPECT_EQ(seen, position);

  Ogre::Vector2 size(4.0f, 5.0f);
  listener.AddParameterLink<Ogre::Vector2>("Size", {}, &size, nullptr);
  EXPECT_EQ(Control.GetValue("Size.x").Value, 4.0f);
  EXPECT_EQ(Control.GetValue("Size.y").Value, 5.0f);

  LoadLine("Plane.w 9");
  Ogre::Vector4 plane(1.0f, 2.0f, 3.0f, 4.0f);
  listener.AddParameterLink<Ogre::Vector4>("Plane", {}, &plane, nullptr);
  EXPECT_EQ(plane, Ogre::Vector4(1.0f, 2.0f, 3.0f, 9.0f));
  EXPECT_EQ(Control.Links4.size(), 4u);

  // Without a target the parameters start at 0 and only the callback hears of them.
  Ogre::Vector2 heard(7.0f, 7.0f);
  listener.AddParameterLink<Ogre::Vector2>("Free", {}, nullptr, [&](Ogre::Vector2 v) { heard = v; });
  EXPECT_EQ(heard, Ogre::Vector2(0.0f, 0.0f));
}

TEST_F(TuningListener, ColoursLinkThreeOrFourComponents) {
  CTuningControlListener listener(&Control);
  Ogre::ColourValue rgb(0.1f, 0.2f, 0.3f, 0.5f);
  Ogre::ColourValue seen;
  listener.AddParameterLink<Ogre::ColourValue>("Fog", {"r", "g", "b"}, &rgb,
                                               [&](Ogre::ColourValue c) { seen = c; });
  EXPECT_EQ(Control.Links3.size(), 3u);
  EXPECT_FALSE(Control.HasParameter("Fog.a"));
  EXPECT_EQ(rgb, Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1.0f));
  EXPECT_EQ(seen, rgb);

  Ogre::ColourValue rgba(0.1f, 0.2f, 0.3f, 0.5f);
  listener.AddParameterLink<Ogre::ColourValue>("Sky", {"R", "G", "B", "A"}, &rgba, nullptr);
  EXPECT_EQ(Control.Links4.size(), 4u);
  EXPECT_FLOAT_EQ(Control.GetValue("Sky.A").Value, 0.5f);
  Change("Sky.A", 0.75f);
  EXPECT_FLOAT_EQ(rgba.a, 0.75f);

  Ogre::ColourValue plain(0.5f, 0.5f, 0.5f, 0.5f);
  listener.AddParameterLink<Ogre::ColourValue>("Plain", {}, &plain, nullptr);
  EXPECT_TRUE(Control.HasParameter("Plain.r"));
  EXPECT_TRUE(Control.HasParameter("Plain.b"));
  EXPECT_FALSE(Control.HasParameter("Plain.a"));
  EXPECT_EQ(plain.a, 1.0f);
}

}  // namespace
