// The tuning file's line grammar, what each line does to the tree, and the written form
// read back.
#include "engine/tuning/tuning_grammar.h"

#include "tuning_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Tests the line loader of a tuning tree from both sides: what a single line leaves behind, and
// whether a tree written out as text loads back as an equivalent tree. The first half feeds lines
// to a TuningControl and inspects its leaves, branches, selected path and log messages. The second
// half writes a tree to memory, loads that text into an empty control and walks the two trees
// together. That walk allows for the differences the text form brings, such as parameters nobody
// has read coming back hidden. Sections are written after parameters, because a section line has
// an effect only on nodes that already exist.
typedef TuningControl::TPath TPath;

// In English: "Settings file error: a non-vector parameter contains more than one value." The
// tests compare text, so a change of the loader's wording has to be repeated here.
const char kNotVector[] =
    "Ошибка файла настроек: невекторный параметр содержит более одного значения.";
// In English: "Settings file error: unknown parameter type: ". This is only the start of the
// message; the rejected word follows it, as in "... Int".
const char kUnknownType[] = "Ошибка файла настроек: неизвестный тип параметра: ";

// What one line is expected to leave in a fresh tree.
struct LineCase {
  // A case starts with the expectations of a line that creates no leaf and logs nothing; the
  // chained setters then add what differs. Accepted is separate from creating a leaf:
  // "%Camera.Atlas" is accepted and leaves none.
  explicit LineCase(const char* text, bool accepted = true) : Text(text), Accepted(accepted) {}
  LineCase& Leaf(TPath path, std::vector<float> values) {
    Path = std::move(path);
    Values = std::move(values);
    return *this;
  }
  // The exponent goes into the case's own StepExponent, and the test compares that field, not
  // Desc.StepExponent. It is a power of ten: a step of 0.01 is expected as -2, 20 as 1 and 0.5 as
  // 0.
  LineCase& Step(int32_t exponent) { return Set(StepExponent, exponent); }
  LineCase& Precision(int32_t precision) { return Set(Desc.Precision, precision); }
  LineCase& Min(float value) {
    Desc.HasMin = true;
    Desc.Min = value;
    return *this;
  }
  LineCase& Max(float value) {
    Desc.HasMax = true;
    Desc.Max = value;
    return *this;
  }
  LineCase& Type(TParameterType type) { return Set(Desc.Type, type); }
  LineCase& Array() { return Set(Desc.IsArray, true); }
  LineCase& Hidden() { return Set(Desc.Hidden, true); }
  LineCase& Named(const char* name, float value) {
    Desc.NamedValues.push_back({name, value});
    return *this;
  }
  LineCase& NotVectorLogged(int count) { return Set(NotVectorMessages, count); }
  LineCase& UnknownTypeLogged(const char* word) {
    UnknownType = word;
    return *this;
  }
  // The field and the value have separate types so that plain literals can be assigned to fields
  // of another type. Returning the case itself is what allows the calls to be chained.
  template <class T, class V>
  LineCase& Set(T& field, V value) {
    field = value;
    return *this;
  }

  std::string Text;
  bool Accepted;
  TPath Path;  // empty: the line creates no leaf
  std::vector<float> Values;
  TParameterDesc Desc;
  int32_t StepExponent = 0;
  int NotVectorMessages = 0;
  std::string UnknownType;
};

std::string Describe(const LineCase& c) { return "line \"" + c.Text + "\""; }

// Counts the leaves of a tree.
std::size_t LeafCount(const TuningControl::CBranch& branch) {
  std::size_t count = branch.Leaves.size();
  // Leaves holds only the leaves directly under this node, so the deeper ones are added by
  // recursion. Branches without leaves add nothing to the count.
  for (const auto& entry : branch.Branches) count += LeafCount(entry.second);
  return count;
}

// GoogleTest builds a new fixture for each test, so Control starts with an empty tree and lines
// loaded by one test can't affect another.
class TuningGrammar : public ::testing::Test {
 protected:
  bool Load(const std::string& line) { return Control.GetLoader().Load(line, TuningControl::LoadFile); }
  // The pointer leads into Control's own tree and is null when the path has no leaf, so tests
  // assert on it before using it.
  TuningControl::CLeaf* Leaf(const TPath& path) { return Control.Root.FindLeaf(path); }

  // Declared before Control, so it is constructed first and destroyed last and exists for the
  // whole life of Control.
  TuningLogCapture Log;
  TuningControl Control;
};

// Loads each line into its own empty tree and compares the whole outcome: return value, log
// messages, number of leaves and each described field of the leaf. A field that a case doesn't
// mention is checked against its default, so unexpected side effects fail too.
TEST_F(TuningGrammar, EveryLineFormReadsAsDescribed) {
  // After the values the parts are read in a fixed order: step, range, type or precision, named
  // values. A part out of order is ignored while the line is still accepted: "(float) <0, 1>"
  // leaves no minimum or maximum. Closing brackets of these parts may be missing, as in "(3",
  // which still gives precision 3. Without "[]" the last value wins and each extra one is logged,
  // so "1; 2; 3" leaves 3 and two messages.
  const LineCase cases[] = {
      // The example lines.
      LineCase("Help.Text.Scale 0.7 0.01 <0.1, 2> (2)")
          .Leaf({"Help", "Text", "Scale"}, {0.7f}).Step(-2).Min(0.1f).Max(2.0f).Precision(2),
      LineCase("Scale.NumPoints 5 1 <1, > (int)")
          .Leaf({"Scale", "NumPoints"}, {5.0f}).Step(0).Min(1.0f).Type(Int).Precision(0),
      LineCase("Camera.Atlas.ClipPlanes[] 1; 100000")
          .Leaf({"Camera", "Atlas", "ClipPlanes"}, {1.0f, 100000.0f}).Array(),
      LineCase("#PowerManager.WaitTime 3").Leaf({"PowerManager", "WaitTime"}, {3.0f}).Hidden(),
      LineCase("StarrySky.Planets.ScaleAnimationSpeed 3 {Slow = 1} {Fast = 10}")
          .Leaf({"StarrySky", "Planets", "ScaleAnimationSpeed"}, {3.0f})
          .Named("Slow", 1.0f).Named("Fast", 10.0f),
      LineCase("%Camera.Atlas"),
      LineCase("(Camera.Atlas.ClipPlanes)"),
      LineCase("; any text"),
      // Empty, blank and comment lines.
      LineCase(""),
      LineCase("\r"),
      LineCase("\n"),
      LineCase(" \t ", false),
      LineCase("\\ comment"),
      LineCase("/ comment"),
      LineCase("// comment"),
      LineCase("   ; indented comment"),
      LineCase("# some text", false),
      // Whitespace rules.
      LineCase("# A.B 1").Leaf({"A", "B"}, {1.0f}).Hidden(),
      LineCase("A . B 1").Leaf({"A", "B"}, {1.0f}),
      LineCase("\tA.B\t1\r").Leaf({"A", "B"}, {1.0f}),
      LineCase("A.B[ ] 1", false),
      LineCase("A.B [] 1").Leaf({"A", "B"}, {1.0f}).Array(),
      LineCase("Scale.1 4").Leaf({"Scale", "1"}, {4.0f}),
      LineCase("_x.9_ 4").Leaf({"_x", "9_"}, {4.0f}),
      LineCase("A.B- 1", false),
      LineCase("Ä.B 1", false),
      // Values.
      LineCase("A.B 1; 2").Leaf({"A", "B"}, {2.0f}).NotVectorLogged(1),
      LineCase("A.B 1; 2; 3").Leaf({"A", "B"}, {3.0f}).NotVectorLogged(2),
      LineCase("A.B[] 1; 2; 3").Leaf({"A", "B"}, {1.0f, 2.0f, 3.0f}).Array(),
      LineCase("A.B 1; x").Leaf({"A", "B"}, {1.0f}),
      LineCase("A.B", false),
      LineCase("A.B <0, 1>", false),
      LineCase("A.B -1.5e2").Leaf({"A", "B"}, {-150.0f}),
      LineCase("A.B +.5").Leaf({"A", "B"}, {0.5f}),
      LineCase("A.B 2.").Leaf({"A", "B"}, {2.0f}),
      LineCase("A.B 1e", false),
      LineCase("A.B 1e40", false),  // beyond TuningControl::kMaxMagnitude: refused, no leaf
      LineCase("A.B nan", false),
      // Step.
      LineCase("A.B 1 0.5").Leaf({"A", "B"}, {1.0f}).Step(0),
      LineCase("A.B 1 0.001").Leaf({"A", "B"}, {1.0f}).Step(-3),
      LineCase("A.B 1 20").Leaf({"A", "B"}, {1.0f}).Step(1),
      LineCase("A.B 1 -2").Leaf({"A", "B"}, {1.0f}).Step(0),
      LineCase("A.B 1 0.00000001").Leaf({"A", "B"}, {1.0f}).Step(0),
      LineCase("A.B 1 1e300", false),
      LineCase("A.B 1 1e15").Leaf({"A", "B"}, {1.0f}).Step(15),
      // Range.
      LineCase("A.B 1 <, 5>").Leaf({"A", "B"}, {1.0f}).Max(5.0f),
      LineCase("A.B 1 <,>").Leaf({"A", "B"}, {1.0f}),
      LineCase("A.B 1 <-1, 1").Leaf({"A", "B"}, {1.0f}).Min(-1.0f).Max(1.0f),
      LineCase("A.B 1 <2 (int)").Leaf({"A", "B"}, {1.0f}).Min(2.0f),
      // Type and precision.
      LineCase("A.B 1 (float) <0, 1>").Leaf({"A", "B"}, {1.0f}),
      LineCase("A.B 1 (bool)").Leaf({"A", "B"}, {1.0f}).Type(Bool).Precision(0),
      LineCase("A.B 1 ( int )").Leaf({"A", "B"}, {1.0f}).Type(Int).Precision(0),
      LineCase("A.B 1 (Int)").Leaf({"A", "B"}, {1.0f}).UnknownTypeLogged("Int"),
      LineCase("A.B 1 (-5)").Leaf({"A", "B"}, {1.0f}),
      LineCase("A.B 1 (3").Leaf({"A", "B"}, {1.0f}).Precision(3),
      LineCase("A.B 1 (99999999999) {N = 1}").Leaf({"A", "B"}, {1.0f}),
      // Named values.
      LineCase("A.B 1 {Low = 0} {High = 1}").Leaf({"A", "B"}, {1.0f}).Named("Low", 0.0f).Named("High", 1.0f),
      LineCase("A.B 1 {Low = 0").Leaf({"A", "B"}, {1.0f}).Named("Low", 0.0f),
      LineCase("A.B 1 {9x = 0}").Leaf({"A", "B"}, {1.0f}),
      LineCase("A.B 1 2 <0, 3> (1) {One = 1} trailing text")
          .Leaf({"A", "B"}, {1.0f}).Step(0).Min(0.0f).Max(3.0f).Precision(1).Named("One", 1.0f),
      // Other lines that are not accepted.
      LineCase("%", false),
      LineCase("()", false),
      LineCase("(A.B", false),
      LineCase("= 1", false),
  };

  for (const LineCase& c : cases) {
    // A new capture for each case, so the message counts below belong to this line alone.
    TuningLogCapture log;
    TuningControl control;
    EXPECT_EQ(control.GetLoader().Load(c.Text, TuningControl::LoadFile), c.Accepted) << Describe(c);
    EXPECT_EQ(log.Count(kNotVector), c.NotVectorMessages) << Describe(c);
    EXPECT_EQ(log.CountContaining(kUnknownType), c.UnknownType.empty() ? 0 : 1) << Describe(c);
    if (!c.UnknownType.empty()) {
      EXPECT_EQ(log.Count(kUnknownType + c.UnknownType), 1) << Describe(c);
    }
    // This covers accepted lines such as comments as well as refused ones: "A.B 1e" must not leave
    // a half-read leaf behind.
    if (c.Path.empty()) {
      EXPECT_EQ(LeafCount(control.Root), 0u) << Describe(c);
      continue;
    }
    EXPECT_EQ(LeafCount(control.Root), 1u) << Describe(c);
    const TuningControl::CLeaf* leaf = control.Root.FindLeaf(c.Path);
    // A failed ASSERT ends the whole test, not just this case. It is needed here because the lines
    // below dereference the leaf, and the size check does the same for the indexing.
    ASSERT_NE(leaf, nullptr) << Describe(c);
    ASSERT_EQ(leaf->Values.size(), c.Values.size()) << Describe(c);
    for (std::size_t i = 0; i < c.Values.size(); ++i) {
      EXPECT_FLOAT_EQ(leaf->Values[i].Value, c.Values[i]) << Describe(c) << " value " << i;
    }
    const TParameterDesc& d = leaf->Desc;
    EXPECT_EQ(d.StepExponent, c.StepExponent) << Describe(c);
    EXPECT_EQ(d.Precision, c.Desc.Precision) << Describe(c);
    EXPECT_EQ(d.HasMin, c.Desc.HasMin) << Describe(c);
    // A bound has a meaning only when its flag is set, so its number is compared only then.
    if (c.Desc.HasMin) {
      EXPECT_FLOAT_EQ(d.Min, c.Desc.Min) << Describe(c);
    }
    EXPECT_EQ(d.HasMax, c.Desc.HasMax) << Describe(c);
    if (c.Desc.HasMax) {
      EXPECT_FLOAT_EQ(d.Max, c.Desc.Max) << Describe(c);
    }
    EXPECT_EQ(d.Type, c.Desc.Type) << Describe(c);
    EXPECT_EQ(d.IsArray, c.Desc.IsArray) << Describe(c);
    EXPECT_EQ(d.Hidden, c.Desc.Hidden) << Describe(c);
    ASSERT_EQ(d.NamedValues.size(), c.Desc.NamedValues.size()) << Describe(c);
    for (std::size_t i = 0; i < d.NamedValues.size(); ++i) {
      EXPECT_EQ(d.NamedValues[i].Name, c.Desc.NamedValues[i].Name) << Describe(c);
      EXPECT_FLOAT_EQ(d.NamedValues[i].Value, c.Desc.NamedValues[i].Value) << Describe(c);
    }
    // Loading a value doesn't count as reading it; a parameter stays unused until the program asks
    // for it.
    EXPECT_FALSE(leaf->Used) << Describe(c);
  }
}

TEST_F(TuningGrammar, NoNumberIsReadPastTheEndOfTheLine) {
  // The line ends where the given range ends, not at a terminating zero.
  const std::string text = "A.B[] 1;2 0.01 <0,5> (int)";
  // The cuts fall after "1", after ";2", after the first "0" of the step, after the complete step
  // and its space, after "<0,", after ">", after the next space and inside "(int)". The shortest
  // still holds "A.B[] 1", so the leaf must exist for each cut.
  const std::size_t cuts[] = {7, 9, 11, 15, 18, 20, 21, 23};
  for (std::size_t cut : cuts) {
    TuningControl control;
    std::string line = text.substr(0, cut);
    // A std::string keeps a zero after its last character, which would stop a number parser that
    // ran too far. The vector holds just the bytes of the line, so such a read leaves the buffer,
    // where a memory checker can notice it.
    std::vector<char> bytes(line.begin(), line.end());  // no terminating zero
    control.GetLoader().Load(bytes.data(), bytes.data() + bytes.size(), TuningControl::LoadFile);
    const TuningControl::CLeaf* leaf = control.Root.FindLeaf(TPath{"A", "B"});
    ASSERT_NE(leaf, nullptr) << cut;
    if (cut == 7) {
      EXPECT_EQ(leaf->Values.size(), 1u);
      EXPECT_EQ(leaf->Values[0].Value, 1.0f);
    }
    // A step of 0 gives exponent 0, while the complete 0.01 would give -2.
    if (cut == 11) {
      EXPECT_EQ(leaf->Desc.StepExponent, 0);  // "0." is the step
    }
    if (cut == 18) {  // "... <0," : the maximum after the cut is not read
      EXPECT_TRUE(leaf->Desc.HasMin);
      EXPECT_FALSE(leaf->Desc.HasMax);
    }
  }
}

// The leaf is updated in place: the second line drops the old range and named values, but the
// hidden state is decided by the line that created the leaf.
TEST_F(TuningGrammar, ASecondLineReplacesTheParameterButKeepsItsHiddenState) {
  ASSERT_TRUE(Load("#A.B 1 <0, 5> {One = 1}"));
  TuningControl::CLeaf* leaf = Leaf({"A", "B"});
  ASSERT_NE(leaf, nullptr);
  EXPECT_TRUE(leaf->Desc.Hidden);
  ASSERT_TRUE(Load("A.B 2 (int)"));
  // The same address means that a pointer to a leaf stays usable when its line is loaded again.
  EXPECT_EQ(Leaf({"A", "B"}), leaf);
  EXPECT_TRUE(leaf->Desc.Hidden);
  EXPECT_EQ(leaf->Values[0].Value, 2.0f);
  EXPECT_EQ(leaf->Desc.Type, Int);
  EXPECT_FALSE(leaf->Desc.HasMin);
  EXPECT_TRUE(leaf->Desc.NamedValues.empty());

  // The opposite direction: a leaf created without "#" stays visible when a later line has one.
  ASSERT_TRUE(Load("C.D 1"));
  ASSERT_TRUE(Load("#C.D 1"));
  EXPECT_FALSE(Leaf({"C", "D"})->Desc.Hidden);
}

TEST_F(TuningGrammar, SectionLinesOpenOnlyNodesThatExist) {
  // The line is still accepted, since a missing node is not an error, but it must not create the
  // node.
  ASSERT_TRUE(Load("%A.B"));  // before any line creates A.B: nothing happens
  EXPECT_EQ(Control.Root.FindBranch(TPath{"A", "B"}), nullptr);
  EXPECT_EQ(LeafCount(Control.Root), 0u);

  ASSERT_TRUE(Load("A.B.C 1"));
  ASSERT_TRUE(Load("A.L[] 1; 2"));
  ASSERT_TRUE(Load("A.S 1"));
  ASSERT_TRUE(Load("%A.B"));
  EXPECT_TRUE(Control.Root.FindBranch(TPath{"A", "B"})->Expanded);
  // Only the last node of the path is opened, not the ones above it.
  EXPECT_FALSE(Control.Root.FindBranch(TPath{"A"})->Expanded);

  // Without "[]" the path is looked up among branches only, so a leaf of that name is left alone.
  ASSERT_TRUE(Load("%A.L"));  // only a leaf: nothing
  EXPECT_FALSE(Leaf({"A", "L"})->Expanded);
  ASSERT_TRUE(Load("% A . L []"));
  EXPECT_TRUE(Leaf({"A", "L"})->Expanded);
  ASSERT_TRUE(Load("%A.S[]"));  // "[]" finds the leaf whether or not it is an array
  EXPECT_TRUE(Leaf({"A", "S"})->Expanded);
  // The three leaves are A.B.C, A.L and A.S; the section lines added none.
  EXPECT_EQ(LeafCount(Control.Root), 3u);
}

// The loader keeps one selected path and each complete selection line overwrites it. Parameter
// lines and a selection line without its closing bracket leave it as it was, and the selected path
// doesn't have to exist in the tree.
TEST_F(TuningGrammar, TheLastSelectionLineHolds) {
  EXPECT_TRUE(Load("(A.B)"));
  EXPECT_EQ(Control.GetLoader().SelectedPath, (TPath{"A", "B"}));
  EXPECT_TRUE(Load("( C . D . E )"));
  EXPECT_EQ(Control.GetLoader().SelectedPath, (TPath{"C", "D", "E"}));
  EXPECT_TRUE(Load("X.Y 1"));
  EXPECT_FALSE(Load("(broken"));
  EXPECT_EQ(Control.GetLoader().SelectedPath, (TPath{"C", "D", "E"}));
  EXPECT_EQ(LeafCount(Control.Root), 1u);
}

// --- The written form read back ---------------------------------------------------------

std::string Written(const TuningControl& control) {
  char* buffer = nullptr;
  std::size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  control.Root.WriteParameters(file, std::string());
  control.Root.WriteExpanded(file, std::string());
  // open_memstream guarantees buffer and size only after a flush or close, so the stream is closed
  // before they are read. The buffer then belongs to the caller and must be freed.
  std::fclose(file);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// Splits text into lines and sorts them, so that two trees can be compared even though their hash
// maps iterate in different orders. Only text ended by a line break counts as a line; a remainder
// without one is dropped.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Compares a written tree with the one read back. The arguments are not interchangeable: expected
// is the original, and several checks first convert its fields to what the text can carry. A
// failed ASSERT returns only from the current call, so the callers carry on with the next node.
void ExpectSameTree(const TuningControl::CBranch& expected, const TuningControl::CBranch& actual,
                    const std::string& path) {
  // Equal sizes, together with finding each expected name below, prove that both nodes hold the
  // same names, with no extra ones in actual.
  ASSERT_EQ(expected.Branches.size(), actual.Branches.size()) << path;
  ASSERT_EQ(expected.Leaves.size(), actual.Leaves.size()) << path;
  for (const auto& entry : expected.Branches) {
    const std::string child = path + "." + entry.first;
    auto found = actual.Branches.find(entry.first);
    ASSERT_NE(found, actual.Branches.end()) << child;
    // The path is empty only at the root, so the expanded flag of first-level branches is not
    // compared. From the second level on it must match.
    if (!path.empty()) {
      EXPECT_EQ(entry.second.Expanded, found->second.Expanded) << child;
    }
    ExpectSameTree(entry.second, found->second, child);
  }
  for (const auto& entry : expected.Leaves) {
    const std::string child = path + "." + entry.first;
    auto found = actual.Leaves.find(entry.first);
    ASSERT_NE(found, actual.Leaves.end()) << child;
    const TuningControl::CLeaf& e = entry.second;
    const TuningControl::CLeaf& a = found->second;
    // The text keeps steps down to 0.000001, exponent -6. A smaller one, such as -7, is expected
    // back as 0.
    EXPECT_EQ(e.Desc.StepExponent < -6 ? 0 : e.Desc.StepExponent, a.Desc.StepExponent) << child;
    // "(int)" carries no precision: an integer parameter reads back with precision 0.
    EXPECT_EQ(e.Desc.Type == Int ? 0 : e.Desc.Precision, a.Desc.Precision) << child;
    EXPECT_EQ(e.Desc.HasMin, a.Desc.HasMin) << child;
    EXPECT_EQ(e.Desc.HasMax, a.Desc.HasMax) << child;
    if (e.Desc.HasMin) {
      EXPECT_FLOAT_EQ(e.Desc.Min, a.Desc.Min) << child;
    }
    if (e.Desc.HasMax) {
      EXPECT_FLOAT_EQ(e.Desc.Max, a.Desc.Max) << child;
    }
    EXPECT_EQ(e.Desc.Type, a.Desc.Type) << child;
    EXPECT_EQ(e.Desc.IsArray, a.Desc.IsArray) << child;
    // Unread parameters are written with "#" and read back hidden.
    EXPECT_EQ(e.Desc.Hidden || !e.Used, a.Desc.Hidden) << child;
    // Only an array leaf keeps its expanded state; a single-value leaf that was expanded is
    // expected back closed.
    EXPECT_EQ(e.Desc.IsArray && e.Expanded, a.Expanded) << child;
    ASSERT_EQ(e.Desc.NamedValues.size(), a.Desc.NamedValues.size()) << child;
    for (std::size_t i = 0; i < e.Desc.NamedValues.size(); ++i) {
      EXPECT_EQ(e.Desc.NamedValues[i].Name, a.Desc.NamedValues[i].Name) << child;
      EXPECT_FLOAT_EQ(e.Desc.NamedValues[i].Value, a.Desc.NamedValues[i].Value) << child;
    }
    ASSERT_EQ(e.Values.size(), a.Values.size()) << child;
    for (std::size_t i = 0; i < e.Values.size(); ++i) {
      EXPECT_FLOAT_EQ(e.Values[i].Value, a.Values[i].Value) << child << "[" << i << "]";
    }
  }
}

// Loads `text` line by line into `control`; every line must be accepted.
void LoadAll(TuningControl& control, const std::string& text) {
  std::size_t start = 0;
  // The "<=" lets text that ends in a line break produce one last empty line, which the loader
  // accepts. After it, start is size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    EXPECT_TRUE(control.GetLoader().Load(line, TuningControl::LoadFile)) << line;
    start = end + 1;
  }
}

TEST_F(TuningGrammar, WrittenLinesReadBackIntoTheSameTree) {
  LoadAll(Control,
          "Help.Text.Scale 0.7 0.01 <0.1, 2> (2)\n"
          "Scale.NumPoints 5 1 <1, > (int)\n"
          "Camera.Atlas.ClipPlanes[] 1; 100000\n"
          "#PowerManager.WaitTime 3\n"
          "StarrySky.Planets.ScaleAnimationSpeed 3 {Slow = 1} {Fast = 10}\n"
          "Flags.On 1 (bool)\n"
          "Range.Low 0.25 <-1.5, >\n"
          "Range.High 0.25 < , 8.5>\n"
          "Steps.Big 1 1000\n"
          "Steps.Small 1 0.000001\n"
          "Root 7\n"
          "%Camera.Atlas\n"
          "%Camera.Atlas.ClipPlanes[]\n");
  // Reading marks these two parameters as used, so they are written without "#". The others are
  // written with it and come back hidden, which gives the comparison both kinds.
  Control.GetValue("Help.Text.Scale");
  Control.GetValue("Camera.Atlas.ClipPlanes");

  TuningControl copy;
  LoadAll(copy, Written(Control));
  ExpectSameTree(Control.Root, copy.Root, "");
  // Written again, the copy gives the same lines (in the order of its own hash maps).
  copy.GetValue("Help.Text.Scale");
  // The used state isn't part of the text, so the copy has to read the same two parameters before
  // it is written; otherwise their lines would gain a "#".
  copy.GetValue("Camera.Atlas.ClipPlanes");
  EXPECT_EQ(SortedLines(Written(copy)), SortedLines(Written(Control)));
}

// Repeats the round trip on 20 random trees, which reach combinations the fixed lines don't, such
// as a name that is both a leaf and a branch or a minimum above its maximum.
TEST_F(TuningGrammar, GeneratedTreesSurviveWritingAndReading) {
  // The seed is fixed and the standard defines the output of mt19937, so a failing tree can be
  // produced again.
  std::mt19937 random(20240611);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Numbers with few decimals pass the six-decimal text unchanged.
  auto number = [&]() { return static_cast<float>(pick(200001) - 100000) / 64.0f; };
  const char* words[] = {"Sky", "Sun", "Rays", "x", "y", "_a", "12", "Camera", "Atlas", "Fog"};

  for (int round = 0; round < 20; ++round) {
    TuningControl original;
    // With ten words and one to four names a path can come up again; SetLeaf then acts on an
    // existing leaf, so a tree may end with fewer than 60.
    for (int n = 0; n < 60; ++n) {
      TPath path;
      const int depth = 1 + pick(4);
      for (int d = 0; d < depth; ++d) path.push_back(words[pick(10)]);
      TParameterDesc desc;
      desc.Type = static_cast<TParameterType>(pick(3));
      // Gives -6 to 6, staying at or above the smallest step the text can hold.
      desc.StepExponent = pick(13) - 6;
      desc.Precision = pick(3) == 0 ? TParameterDesc::kNoPrecision : pick(9) - 4;
      if (pick(2)) {
        desc.HasMin = true;
        desc.Min = number();
      }
      if (pick(2)) {
        desc.HasMax = true;
        desc.Max = number();
      }
      desc.IsArray = pick(3) == 0;
      desc.Hidden = pick(4) == 0;
      // Only the first six words are used, because the seventh, "12", starts with a digit and the
      // loader ignores named values like "{9x = 0}".
      for (int k = pick(3); k > 0; --k) desc.NamedValues.push_back({words[pick(6)], number()});
      // A single-value parameter gets exactly one number, since only one would survive reading. An
      // array gets one to four, never none, because a line without a value is refused.
      std::vector<float> values(desc.IsArray ? 1 + pick(4) : 1);
      for (float& v : values) v = number();
      original.Root.SetLeaf(path, desc, values);
      TuningControl::CLeaf* leaf = original.Root.FindLeaf(path);
      // Set directly instead of through GetValue, so about half of the leaves are written as
      // unread.
      leaf->Used = pick(2) == 0;
      leaf->Expanded = pick(2) == 0;
      // A path has at least one name, so end() - 1 is valid and the range names the parent node.
      // For a single name the range is empty.
      if (TuningControl::CBranch* parent = original.Root.FindBranch(path.begin(), path.end() - 1)) {
        parent->Expanded = pick(2) == 0;
      }
    }
    TuningControl copy;
    LoadAll(copy, Written(original));
    ExpectSameTree(original.Root, copy.Root, "");
    // ExpectSameTree can't end this test by itself, so the loop stops after the first failing
    // round and the log shows one broken tree only.
    if (HasFailure()) break;
  }
}

}  // namespace
