// TuningControl: loading the tuning file, reading parameters with defaults, change links
// of one to five values, and the lock.
#include "engine/tuning/tuning_control.h"

#include "engine/tuning/tuning_grammar.h"

#include "tuning_test_log.h"
#include "tests/support/scratch_folder.h"

#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>

#include <boost/function/function_base.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The tests feed small tuning texts to a TuningControl and check three things: the parameter tree
// it builds, the lines it logs and the callbacks it runs. Loading fills a tree of branches and
// leaves, and reads go through GetParameter() or GetValue(), which hand out the stored records.
// AddLink() calls its callback at once with the current values, and SetParameter() calls it again
// for each announced change. The last tests check that this works when callbacks re-enter the
// control, and when its recursive lock is held.
typedef TuningControl::TPath TPath;

// Owns a fresh folder for one test and deletes it with its contents at the end.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the result is
    // copied into Path before `pattern` goes away.
    std::string pattern = test_support::TemporaryPath("orbiqua-tuning-XXXXXX");
    Path = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The overload with an error code does not throw for a file system error, which matters in a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = Path + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // its path is returned. Binary mode keeps the "\r\n" of the test texts as written.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  std::string Path;
};

// Log comes before Control, so it is already there when the control is built and still there when
// the control is destroyed.
class TuningControlTest : public ::testing::Test {
 protected:
  TuningLogCapture Log;
  TuningControl Control;
  TempFolder Folder;
};

// --- Loading ------------------------------------------------------------------------------

TEST_F(TuningControlTest, ABrokenLineIsLoggedAndTheRestOfTheFileLoads) {
  const std::string file = Folder.Write("values.txt",
                                        "A.One 1\r\n"
                                        "; a comment\r\n"
                                        "A.Two 2 3 oops\r\n"
                                        "Broken.Line <0, 1>\r\n"
                                        "\r\n"
                                        "B.Three 3\r\n"
                                        "C.Four[] 4; 5\r\n");
  // Load reports false as soon as one line is refused, although the other lines have taken effect.
  // A caller cannot read false as "nothing was loaded".
  EXPECT_FALSE(Control.Load(file));
  // Comment lines count towards the line number, so the broken line is number 4. The quoted text
  // has no carriage return.
  EXPECT_EQ(Log.Count("Parameter declaration error in 'Broken.Line <0, 1>' (line 4)"), 1);
  EXPECT_EQ(Log.CountContaining("Parameter declaration error"), 1);
  // The number is that of the top-level branches A, B and C. The refused line leaves no branch
  // "Broken" behind.
  EXPECT_EQ(Log.Count("TuntingControl: 3"), 1);
  EXPECT_EQ(Control.GetValue("A.One").Value, 1.0f);
  EXPECT_EQ(Control.GetValue("A.Two").Value, 2.0f);
  EXPECT_EQ(Control.GetValue("B.Three").Value, 3.0f);
  EXPECT_EQ(Control.Root.FindLeaf(TPath{"C", "Four"})->Values.size(), 2u);
  EXPECT_FALSE(Control.HasParameter("Broken.Line"));
  EXPECT_TRUE(Control.Root.Expanded);
}

// A file of garbage bytes: each refused line is logged printable (no terminal escape, no
// broken character reaches the log), and the good lines still load.
TEST_F(TuningControlTest, GarbageLinesAreLoggedPrintable) {
  // The second part is built with an explicit length, because a plain literal would end at its
  // leading zero byte.
  const std::string text = std::string("A.B 1\n\x1b[31m\xff\x01garbage\r\n") + std::string("\0\x02", 2) + "\nC.D 2\n";
  EXPECT_FALSE(Control.LoadText(text.data(), text.size()));
  EXPECT_EQ(Log.Count("Parameter declaration error in '\\x1b[31m\\xff\\x01garbage' (line 2)"), 1);
  EXPECT_EQ(Log.Count("Parameter declaration error in '\\x00\\x02' (line 3)"), 1);
  EXPECT_EQ(Control.GetValue("A.B").Value, 1.0f);
  EXPECT_EQ(Control.GetValue("C.D").Value, 2.0f);
}

// A number that is not finite (the reader gives 1e999 as an infinity) or so large that
// its square overflows would reach positions and angles as infinity or NaN: its line is
// refused with its number, and the value read before stays.
TEST_F(TuningControlTest, ALineWithANumberOutOfRangeIsRefusedAndTheEarlierValueStays) {
  const struct {
    const char* Line;
    bool Accepted;
    float Value;  // of A.B afterwards
  } cases[] = {
      {"A.B 1e999", false, 2.0f},
      {"A.B -1e999", false, 2.0f},
      {"A.B 3.5e38", false, 2.0f},  // finite as a double, beyond the float range
      {"A.B 3.4e38", false, 2.0f},  // a float, but its square is none
      {"A.B -1.0001e15", false, 2.0f},
      {"A.B inf", false, 2.0f},
      {"A.B nan", false, 2.0f},
      {"A.B -infinity", false, 2.0f},
      {"A.B 1 1e999", false, 2.0f},       // step
      {"A.B 1 1e300", false, 2.0f},       // step
      {"A.B 1 <-1e999, 5>", false, 2.0f},  // minimum
      {"A.B 1 <0, 1e39>", false, 2.0f},    // maximum
      {"A.B 1 {Far = 1e999}", false, 2.0f},
      {"A.B[] 1; 1e999; 3", false, 2.0f},
      {"A.B 1e15", true, 1e15f},
      {"A.B -1e15", true, -1e15f},
      {"A.B -7 0.1 <-10, 10>", true, -7.0f},
      {"A.B 1e-50", true, 0.0f},  // below the float range: zero, a finite number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    TuningLogCapture log;
    TuningControl control;
    const std::string text = std::string("A.B 2 0.1 <0, 5>\n") + c.Line + "\nC.D 1e999\n";
    EXPECT_FALSE(control.LoadText(text.data(), text.size()));  // C.D is refused in every case
    // A refused line is logged in one of two forms: the plain message, or the one that adds the
    // range as the reason. The sum accepts either form, but requires exactly one message for a
    // refused case and none for an accepted one.
    EXPECT_EQ(log.Count(std::string("Parameter declaration error in '") + c.Line + "' (line 2)") +
                  log.Count(std::string("Parameter declaration error in '") + c.Line +
                            "' (line 2): a number is not finite or beyond 1e+15; the line is ignored"),
              c.Accepted ? 0 : 1);
    EXPECT_EQ(log.Count("Parameter declaration error in 'C.D 1e999' (line 3): a number is not finite or beyond "
                        "1e+15; the line is ignored"),
              1);
    // The refusal of C.D is always counted, so an accepted case leaves one message and a refused
    // one leaves two.
    EXPECT_EQ(log.CountContaining("Parameter declaration error"), c.Accepted ? 1 : 2);
    const TuningControl::CLeaf* leaf = control.Root.FindLeaf(TPath{"A", "B"});
    ASSERT_NE(leaf, nullptr);
    ASSERT_FALSE(leaf->Values.empty());
    EXPECT_FLOAT_EQ(leaf->Values[0].Value, c.Value);
    // Checking the whole leaf also covers the array case, where a bad element in the middle must
    // not leave part of the new list behind.
    for (const TParameterValue& value : leaf->Values) EXPECT_TRUE(std::isfinite(value.Value));
    if (!c.Accepted) {
      // The earlier line's descriptor stays whole too.
      EXPECT_EQ(leaf->Values.size(), 1u);
      // The step of 0.1 is held as a power of ten, hence -1. It must not be touched by a refused
      // line that carries a step, a range or named values of its own.
      EXPECT_EQ(leaf->Desc.StepExponent, -1);
      EXPECT_TRUE(leaf->Desc.HasMin && leaf->Desc.HasMax);
      EXPECT_EQ(leaf->Desc.Max, 5.0f);
      EXPECT_TRUE(leaf->Desc.NamedValues.empty());
    }
    // A parameter that only a refused line names takes its caller's default.
    EXPECT_FALSE(control.HasParameter("C.D"));
    // This comes after the HasParameter check because GetParameter stores the default, after which
    // the parameter exists.
    EXPECT_EQ(control.GetParameter("C.D", 4.0f).Value, 4.0f);
  }
}

TEST_F(TuningControlTest, AFileOfGoodLinesLoadsAndSelectsItsSelectionLine) {
  const std::string file = Folder.Write("values.txt",
                                        "A.B.C 1\n"
                                        "A.B.D 2\n"
                                        "E.F 3\n"
                                        "Top 4\n"
                                        "(A.B.C)\n");
  EXPECT_TRUE(Control.Load(file));
  // The count is of the top-level branches: a top-level parameter is none.
  EXPECT_EQ(Log.Count("TuntingControl: 2"), 1);
  // Selecting A.B.C opens the branches on the way to it, so that the selected leaf can be seen.
  EXPECT_TRUE(Control.Root.FindBranch(TPath{"A"})->Expanded);
  EXPECT_TRUE(Control.Root.FindBranch(TPath{"A", "B"})->Expanded);
  EXPECT_EQ(Control.SelectedPathText, "A.B.C");
  // The selection points at the node in the tree itself and is not a copy.
  EXPECT_EQ(Control.SelectedNode, Control.Root.FindLeaf(TPath{"A", "B", "C"}));
  EXPECT_TRUE(Control.SelectedNode->Highlighted);
}

TEST_F(TuningControlTest, AMissingOrEmptyFileGivesNoData) {
  const std::string missing = Folder.Path + "/absent.txt";
  EXPECT_FALSE(Control.Load(missing));
  EXPECT_EQ(Log.Count("No file data for " + missing), 1);
  const std::string empty = Folder.Write("empty.txt", "");
  EXPECT_FALSE(Control.Load(empty));
  EXPECT_EQ(Log.Count("No file data for " + empty), 1);
  // Checked before the read below, which adds A.B to the tree.
  EXPECT_EQ(Control.Root.Branches.size() + Control.Root.Leaves.size(), 0u);
  // Every parameter then takes its caller's default.
  EXPECT_EQ(Control.GetParameter("A.B", 4.0f).Value, 4.0f);
}

TEST_F(TuningControlTest, TextIsReadOnlyUpToItsEnd) {
  // The bytes after the block would change the last line if they were read.
  const std::string block = "A.B 1\nC.D[] 1;2\nE.F 3";
  // Reading past the block would turn the last line into "E.F 35; 6 0.01", with the value 35 and a
  // step. The checks on the value and on the step exponent would both notice.
  const std::string withTail = block + "5; 6 0.01\n";
  EXPECT_TRUE(Control.LoadText(withTail.data(), block.size()));
  EXPECT_EQ(Control.GetValue("E.F").Value, 3.0f);
  EXPECT_EQ(Control.Root.FindLeaf(TPath{"E", "F"})->Desc.StepExponent, 0);
  EXPECT_EQ(Control.Root.FindLeaf(TPath{"C", "D"})->Values.size(), 2u);

  // A block that ends inside a line: what was read is a line of its own.
  TuningControl cut;
  // The first line takes 6 bytes and "C.D" takes 3. A name without a value is refused, but the
  // line before it stays loaded.
  EXPECT_FALSE(cut.LoadText(withTail.data(), 9));  // "A.B 1\nC.D"
  EXPECT_EQ(Log.Count("Parameter declaration error in 'C.D' (line 2)"), 1);
  EXPECT_TRUE(cut.HasParameter("A.B"));
  TuningControl cut2;
  // Here 6 + 8 bytes end just after the semicolon. An array may end with a separator, which adds
  // no empty element.
  EXPECT_TRUE(cut2.LoadText(withTail.data(), 14));  // "A.B 1\nC.D[] 1;"
  EXPECT_EQ(cut2.Root.FindLeaf(TPath{"C", "D"})->Values.size(), 1u);
}

TEST_F(TuningControlTest, TheFileIsFoundInTheResourceGroups) {
  // The resource group manager is a singleton that exists only while an Ogre root does. The root
  // is local, so the other tests run without one.
  Ogre::Root root("", "", "");
  // Written before the location is added, because Ogre lists the files of a folder when it takes
  // it in.
  Folder.Write("values.txt", "Res.Value 42\n");
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(Folder.Path, "FileSystem", "Tuning");
  Ogre::ResourceGroupManager::getSingleton().initialiseResourceGroup("Tuning");
  EXPECT_TRUE(Control.Load("values.txt"));
  EXPECT_EQ(Control.GetValue("Res.Value").Value, 42.0f);
  EXPECT_FALSE(Control.Load("missing-values.txt"));
  EXPECT_EQ(Log.Count("No file data for missing-values.txt"), 1);
}

// --- Values -------------------------------------------------------------------------------

TEST_F(TuningControlTest, GetParameterStoresTheDefaultOnlyForAMissingParameter) {
  EXPECT_EQ(Control.GetParameter("A.B", 5.0f).Value, 5.0f);
  // The first call stored 5, so the second default is ignored. When two callers name different
  // defaults, the first one to ask decides.
  EXPECT_EQ(Control.GetParameter("A.B", 7.0f).Value, 5.0f);

  ASSERT_TRUE(Control.GetLoader().Load("R.V 0.5 <0, 1>", TuningControl::LoadFile));
  EXPECT_EQ(Control.GetParameter("R.V", 3.0f).Value, 0.5f);
  ASSERT_TRUE(Control.GetLoader().Load("R.Out 3 <0, 1>", TuningControl::LoadFile));
  EXPECT_EQ(Control.GetParameter("R.Out", 0.5f).Value, 3.0f);  // file values are not clamped
}

TEST_F(TuningControlTest, ReadsMarkUsedAndUnhideButHasParameterChangesNothing) {
  ASSERT_TRUE(Control.GetLoader().Load("#A.B 1", TuningControl::LoadFile));
  // The leaf is fetched straight from the tree, since reading it through GetValue would already
  // change the two flags under test.
  TuningControl::CLeaf* leaf = Control.Root.FindLeaf(TPath{"A", "B"});
  EXPECT_TRUE(Control.HasParameter("A.B"));
  EXPECT_FALSE(Control.HasParameter("A.C"));
  // A is a branch, and only a leaf counts as a parameter.
  EXPECT_FALSE(Control.HasParameter("A"));
  // Asking for A.C must not have created it.
  EXPECT_EQ(Control.Root.FindLeaf(TPath{"A", "C"}), nullptr);
  EXPECT_TRUE(leaf->Desc.Hidden);
  EXPECT_FALSE(leaf->Used);
  Control.GetValue("A.B");
  EXPECT_FALSE(leaf->Desc.Hidden);
  EXPECT_TRUE(leaf->Used);
}

TEST_F(TuningControlTest, GetValueOfAnArrayIsItsFirstElement) {
  ASSERT_TRUE(Control.GetLoader().Load("A.L[] 4; 5; 6", TuningControl::LoadFile));
  TParameterValue& value = Control.GetValue("A.L");
  EXPECT_EQ(value.Value, 4.0f);
  // The result is a reference into the tree and not a copy. Change() below depends on that: what
  // it writes to the record is what later reads find.
  EXPECT_EQ(&value, &Control.Root.FindLeaf(TPath{"A", "L"})->Values[0]);
}

// --- Links --------------------------------------------------------------------------------

// Writes a parameter and announces it, as a caller that changes a value does.
void Change(TuningControl& control, const std::string& name, float value) {
  // The lock covers the read, the write and the announcement, so no other thread can change the
  // value in between. It is recursive, so calls that lock again on this thread do not block.
  std::lock_guard<std::recursive_mutex> lock(control.Mutex);
  TParameterValue& record = control.GetValue(name);
  record.Value = value;
  TuningControl::ClampValue(record);
  // The clamped value is announced, so the links receive what the record now holds.
  control.SetParameter(name, record.Value);
}

TEST_F(TuningControlTest, LinksOfOneToFiveValuesFireOncePerAnnouncedChange) {
  const std::string names[] = {"V.a", "V.b", "V.c", "V.d", "V.e"};
  // The values 1 to 5 are stored before any link is made, because registration reports the current
  // values at once.
  for (int i = 0; i < 5; ++i) Control.GetParameter(names[i], static_cast<float>(i + 1));

  // calls[k] collects the calls of the link with k + 1 values, which holds the names 0 to k.
  std::vector<std::vector<float>> calls[5];
  Control.AddLink(names[0], [&](float a) { calls[0].push_back({a}); });
  Control.AddLink(names[0], names[1], [&](float a, float b) { calls[1].push_back({a, b}); });
  Control.AddLink(names[0], names[1], names[2],
                  [&](float a, float b, float c) { calls[2].push_back({a, b, c}); });
  Control.AddLink(names[0], names[1], names[2], names[3], [&](float a, float b, float c, float d) {
    calls[3].push_back({a, b, c, d});
  });
  Control.AddLink(names[0], names[1], names[2], names[3], names[4],
                  [&](float a, float b, float c, float d, float e) {
                    calls[4].push_back({a, b, c, d, e});
                  });
  const std::vector<float> initial = {1, 2, 3, 4, 5};
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(calls[k].size(), 1u) << k + 1 << " values";
    EXPECT_EQ(calls[k][0], std::vector<float>(initial.begin(), initial.begin() + k + 1));
  }

  // Changing the i-th component reaches every link that has it, once, with all its
  // components' current values in order.
  std::vector<float> current = initial;
  for (int i = 0; i < 5; ++i) {
    current[i] = 10.0f + i;
    Change(Control, names[i], current[i]);
    for (int k = 0; k < 5; ++k) {
      // One call comes from the registration, and one from each change so far of a name the link
      // holds. For the link of two values (k = 1) after the fourth change (i = 3) that is 1 + 2 =
      // 3; for the link of four (k = 3) after the second change (i = 1) it is 1 + 2 = 3 as well.
      const std::size_t expected = 1 + (k >= i ? i + 1 : k + 1);
      ASSERT_EQ(calls[k].size(), expected) << k + 1 << " values, after changing " << names[i];
      if (k >= i) {
        EXPECT_EQ(calls[k].back(), std::vector<float>(current.begin(), current.begin() + k + 1));
      }
    }
  }
  // A name that no link has calls nothing.
  Change(Control, "V.none", 1.0f);
  // One call from the registration and one from changing V.a.
  EXPECT_EQ(calls[0].size(), 2u);
}

TEST_F(TuningControlTest, LinksRunInOrderOfKindThenRegistration) {
  std::vector<std::string> order;
  // The pair is registered first on purpose: it must still run after both single links.
  Control.AddLink("X", "Y", [&](float, float) { order.push_back("pair"); });
  Control.AddLink("X", [&](float) { order.push_back("first"); });
  Control.AddLink("X", [&](float) { order.push_back("second"); });
  // The same name in all three places is announced once for each place, which gives three calls.
  Control.AddLink("X", "X", "X", [&](float, float, float) { order.push_back("triple"); });
  // Drops the entries made by the registrations, so that only the announcement is compared.
  order.clear();
  Control.SetParameter("X", 1.0f);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "pair", "triple", "triple",
                                             "triple"}));
}

TEST_F(TuningControlTest, TheChangeHandlerSeesTheChangeFirstAndMayAlterIt) {
  struct Handler : TuningControl::CChangeHandler {
    void OnParameterChanged(TuningControl* control, const std::string& name, float* value) override {
      Control = control;
      Name = name;
      *value *= 2.0f;
    }
    TuningControl* Control = nullptr;
    std::string Name;
  } handler;
  // The handler gets a pointer to the value before the links run, so doubling it there turns the 3
  // into the 6 that the link receives.
  Control.ChangeHandler = &handler;
  float received = 0.0f;
  Control.AddLink("H", [&](float v) { received = v; });
  Control.SetParameter("H", 3.0f);
  EXPECT_EQ(handler.Control, &Control);
  EXPECT_EQ(handler.Name, "H");
  EXPECT_EQ(received, 6.0f);
}

TEST_F(TuningControlTest, AnEmptyCallbackRaisesTheBadFunctionCallError) {
  EXPECT_THROW(Control.AddLink("E", TuningControl::TCallback1()), boost::bad_function_call);
  // The failed registration is not rolled back. The empty callback stays in the list and makes the
  // later announcement throw too.
  EXPECT_EQ(Control.Links1.count("E"), 1u);  // inserted before the call
  bool laterCalled = false;
  Control.AddLink("E", [&](float) { laterCalled = true; });
  // Registration has just called the callback and set the flag, so it is cleared before the
  // announcement.
  laterCalled = false;
  EXPECT_THROW(Control.SetParameter("E", 1.0f), boost::bad_function_call);
  // The exception leaves SetParameter at the first link, so the ones registered after it are not
  // reached.
  EXPECT_FALSE(laterCalled);
  EXPECT_THROW(Control.AddLink("F", "G", TuningControl::TCallback2()), boost::bad_function_call);
}

// --- The lock -----------------------------------------------------------------------------

// Whether another thread can take the control's lock right now.
bool LockIsFree(TuningControl& control) {
  // The attempt has to come from another thread, because a recursive mutex lets its present owner
  // lock it again. get() waits for the answer, and the lock is given back at once if it was taken.
  return std::async(std::launch::async, [&control] {
           if (!control.Mutex.try_lock()) return false;
           control.Mutex.unlock();
           return true;
         }).get();
}

TEST_F(TuningControlTest, CallbacksMayCallBackIntoTheTree) {
  float nested = 0.0f;
  int inner = 0;
  // Registering the outer link runs this body at once: it stores a default, adds a link and
  // announces it, all from within AddLink. A lock that is not recursive would block here.
  Control.AddLink("Outer", [&](float) {
    nested = Control.GetParameter("Other", 9.0f).Value;
    Control.AddLink("Inner", [&](float) { ++inner; });
    Control.SetParameter("Inner", 1.0f);
  });
  EXPECT_EQ(nested, 9.0f);
  EXPECT_EQ(inner, 2);  // once at registration, once announced
  // The new inner link is called when it is registered, the third call, and the announcement then
  // reaches both inner links, which makes five.
  Change(Control, "Outer", 1.0f);  // a second inner link, then both announced
  EXPECT_EQ(inner, 5);
}

TEST_F(TuningControlTest, RegistrationHoldsTheLockAndAnnouncementsDoNot) {
  // Each flag starts at the opposite of what is expected, so a callback that never runs fails the
  // test.
  bool freeDuringRegistration = true;
  bool freeDuringOneValueAnnouncement = false;
  bool freeDuringGroupAnnouncement = false;
  bool registering = true;
  Control.AddLink("L", [&](float) {
    if (registering) {
      freeDuringRegistration = LockIsFree(Control);
    } else {
      freeDuringOneValueAnnouncement = LockIsFree(Control);
    }
  });
  Control.AddLink("L", "M", [&](float, float) {
    // Only the announcement is recorded here; the registration of this link is left out.
    if (!registering) freeDuringGroupAnnouncement = LockIsFree(Control);
  });
  registering = false;
  // Called directly and not through Change(), which holds the lock itself and would make it look
  // taken during the announcement.
  Control.SetParameter("L", 2.0f);
  EXPECT_FALSE(freeDuringRegistration);
  EXPECT_TRUE(freeDuringOneValueAnnouncement);
  EXPECT_TRUE(freeDuringGroupAnnouncement);
  EXPECT_TRUE(LockIsFree(Control));
}

}  // namespace
