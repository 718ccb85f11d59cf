/*
 * Checks the merge of two tuning texts, where lines are matched by parameter name, and the
 * manifest parser with the credits made from its rows. The small cases use literal text, and two
 * tests read the repository's own files under ORBIQUA_SOURCE_DIR, so an edit to that data can fail
 * here with the code unchanged.
 */
#include "content/converters/manifest.h"
#include "content/converters/tuning_values.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace content;

namespace {

// A file that cannot be opened gives an empty string, not an error, so callers whose result would
// mean nothing then assert that it is not empty. Binary mode keeps line ends as they are for exact
// comparisons.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

TEST(TuningValues, LineNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"EarthRadius 18600 1 <1, > (0)", "EarthRadius"}, {"#Scale.3 0.5", "Scale.3"}, {"Flares[] 1; 2", "Flares"},
      {"; a comment", ""}, {"%Camera", ""}, {"(Camera.Atlas)", ""}, {"   ", ""}};
  for (const auto& [line, name] : cases) EXPECT_EQ(TuningLineName(line), name) << line;
}

TEST(TuningValues, AdditionsReplaceTheirLinesAndKeepTheRest) {
  const std::string base = "; colours\nBackgroundColor.r 0.04 0.01 <0, 1> (2)\nEarthRadius 1000\n#Scale.1 0.9\n";
  const std::string additions = "; the globe\nEarthRadius 18600 1 <1, > (0)\nScale.1 1 0.01 <0, 1> (2)\n";
  // The base's EarthRadius and #Scale.1 lines go, since the additions name both and a leading # is
  // no part of a name. The additions then follow whole after a blank line.
  const std::string merged = MergeTuningFiles(base, additions);
  EXPECT_EQ(merged,
            "; colours\nBackgroundColor.r 0.04 0.01 <0, 1> (2)\n\n"
            "; the globe\nEarthRadius 18600 1 <1, > (0)\nScale.1 1 0.01 <0, 1> (2)\n");
  std::vector<std::string> problems;
  EXPECT_TRUE(CheckTuningFile(merged, additions, problems)) << problems.front();
  problems.clear();
  EXPECT_FALSE(CheckTuningFile(base, additions, problems));
  EXPECT_FALSE(problems.empty());
}

// The files in the repository: the content's values merged into the renderer's read back
// with every value, and the committed credits match the manifest.
TEST(TuningValues, RepositoryFilesMergeAndReadBack) {
  const std::string base = Read(ORBIQUA_SOURCE_DIR "/resources/Resources/values/values.txt");
  const std::string additions = Read(ORBIQUA_SOURCE_DIR "/content/values.txt");
  ASSERT_FALSE(base.empty());
  ASSERT_FALSE(additions.empty());
  std::vector<std::string> problems;
  const std::string merged = MergeTuningFiles(base, additions);
  EXPECT_TRUE(CheckTuningFile(merged, additions, problems)) << problems.front();
  // Every parameter of the renderer's own file is still there.
  problems.clear();
  std::string baseParameters;
  std::istringstream lines(base);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = TuningLineName(line);
    // The space after the name keeps Scale.1 from being found in Scale.10. Parameters the
    // additions set are left out because their base values are meant to be replaced.
    if (!name.empty() && line.find("[]") == std::string::npos && additions.find(name + " ") == std::string::npos) {
      baseParameters += line + "\n";
    }
  }
  EXPECT_TRUE(CheckTuningFile(merged, baseParameters, problems)) << problems.front();
}

TEST(Manifest, CommittedCreditsMatchTheManifest) {
  std::vector<TSource> sources;
  std::string error;
  ASSERT_TRUE(ParseManifest(Read(ORBIQUA_SOURCE_DIR "/content/manifest.tsv"), sources, error)) << error;
  // Without a lower bound, an emptied manifest and equally empty credits would still agree.
  EXPECT_GE(sources.size(), 40u);
  EXPECT_EQ(Read(ORBIQUA_SOURCE_DIR "/content/CREDITS.md"), MakeCredits(sources))
      << "run: orbiqua-content credits content/manifest.tsv content/CREDITS.md";
}

TEST(Manifest, LinesWithoutSevenFieldsAreRefused) {
  std::vector<TSource> sources;
  std::string error;
  EXPECT_TRUE(ParseManifest("# comment\n\nid\tp\t1\tusr/a\tGPL\tme\ta.dds\n", sources, error));
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].Becomes, "a.dds");
  EXPECT_FALSE(ParseManifest("id\tp\t1\tusr/a\tGPL\tme\n", sources, error));
  EXPECT_EQ(error, "line 1: expected seven tab-separated fields");
  // Six tabs are not enough: an empty third field is refused too.
  EXPECT_FALSE(ParseManifest("id\tp\t\tusr/a\tGPL\tme\ta\n", sources, error));
}
