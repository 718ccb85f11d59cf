#include "content/converters/constellation_file.h"
#include "content/converters/constellation_sources.h"
#include "sky/stars/constellation_file.h"

#include <gtest/gtest.h>


using namespace content;


TEST(ConstellationSources, ReadsFiguresAndSkipsLinesThatDoNotParse) {
  const std::string fab =
      "# western figures\n"
      "Ori 3  26727 26311 26311 25930 25930 27989\r\n"
      "\n"
      "Lyr 1 91262 91919\n"
      "Bad 2 1 2 3\n"          // a pair short
      "Bad two 1 2\n"          // no count
      "Bad 1 1 x\n"            // not a number
      ".Orib\t1\t27989\t28614\n"
      "Ori 1 27989 28614\n";  // a second line of the same figure
  const TParsed<std::vector<TFigure>> parsed = ParseFigures(fab);
  EXPECT_EQ(parsed.Skipped, 3u);
  ASSERT_EQ(parsed.Value.size(), 3u);
  EXPECT_EQ(parsed.Value[0].Abbreviation, "Ori");
  ASSERT_EQ(parsed.Value[0].Pairs.size(), 4u);
  EXPECT_EQ(parsed.Value[0].Pairs[1], std::make_pair(26311u, 25930u));
  EXPECT_EQ(parsed.Value[0].Pairs[3], std::make_pair(27989u, 28614u));
  EXPECT_EQ(parsed.Value[2].Abbreviation, ".Orib");
}

TEST(ConstellationSources, ReadsNamesAndCrossIdentification) {
  const auto names = ParseConstellationNames("Ori\t\"Orion\"\t_(\"Orion\")\nCMa \"Canis Major\"\nbroken line\n");
  EXPECT_EQ(names.Skipped, 1u);
  EXPECT_EQ(names.Value.at("CMa"), "Canis Major");
  // HIP, (empty), SAO, HD, HR.
  const auto ids = ParseCrossIdentification("# HIP\t\tSAO\tHD\tHR\n1\t\t128522\t224700\t\n7\t\t108952\t\t\nx\t\t1\t2\t\n27989\t\t113271\t39801\t2061\n");
  EXPECT_EQ(ids.Skipped, 1u);
  EXPECT_EQ(ids.Value.size(), 2u);
  EXPECT_EQ(ids.Value.at(1), 224700u);
  EXPECT_EQ(ids.Value.at(27989), 39801u);
}

TEST(ConstellationSources, ReadsBoundariesInDegrees) {
  const std::string text =
      "  1.0 5.0 1\n"  // a point before any name
      ":Orion\n"
      "  5.5 10.0 1\n"
      " -0.5 -20.5 0\n"
      " -0.000000000005 -20.5 0\n"  // so little below 0 that adding 360 gives 360 itself
      "  abc 1 1\n"
      "  6.0 95.0 1\n"
      ":Lyra \n"
      "  18.25 30 1\n";
  const auto parsed = ParseBoundaries(text);
  EXPECT_EQ(parsed.Skipped, 3u);
  ASSERT_EQ(parsed.Value.size(), 2u);
  EXPECT_EQ(parsed.Value[0].Name, "Orion");
  ASSERT_EQ(parsed.Value[0].Points.size(), 3u);
  EXPECT_FLOAT_EQ(parsed.Value[0].Points[0].first, 82.5f);
  EXPECT_FLOAT_EQ(parsed.Value[0].Points[1].first, 352.5f);  // -0.5 h wraps
  EXPECT_FLOAT_EQ(parsed.Value[0].Points[1].second, -20.5f);
  EXPECT_EQ(parsed.Value[0].Points[2].first, 0.0f);
  EXPECT_EQ(parsed.Value[1].Name, "Lyra");
  EXPECT_FLOAT_EQ(parsed.Value[1].Points[0].first, 273.75f);
}

TEST(ConstellationFile, JoinsPairsThatContinueIntoPolylines) {
  const std::vector<TPolyline> lines = JoinSegments({{1, 2}, {2, 3}, {3, 4}, {7, 8}, {8, 1}, {5, 6}});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (TPolyline{1, 2, 3, 4}));
  EXPECT_EQ(lines[1], (TPolyline{7, 8, 1}));
  EXPECT_EQ(lines[2], (TPolyline{5, 6}));
  EXPECT_TRUE(JoinSegments({}).empty());
}

// The small sky: four catalogue stars, Orion in both figure sets (the second with an extra
// stroke), Lyra with a star missing from the catalogue, and boundaries of Orion and Serpens.
TEST(ConstellationFile, BuildsAndWritesWhatTheRendererReads) {
  std::vector<TCatalogueStar> stars(4);
  stars[0].HD = 39801;  // Betelgeuse, HIP 27989
  stars[1].HD = 36861;  // HIP 26207
  stars[2].HD = 0;
  stars[3].HD = 34085;  // Rigel, HIP 24436
  const std::map<uint32_t, uint32_t> hipToHd = {{27989, 39801}, {26207, 36861}, {24436, 34085}, {91262, 172167}};
  const std::map<std::string, std::string> names = {{"Ori", "Orion"}, {"Lyr", "Lyra"}};
  const std::vector<TFigure> set1 = {{"Ori", {{27989, 26207}, {26207, 24436}}}, {"Lyr", {{91262, 27989}}}};
  const std::vector<TFigure> set2 = {{"Ori", {{24436, 27989}}}, {".Orib", {{26207, 27989}}}};
  const std::vector<TBoundary> boundaries = {{"Orion", {{80.0f, 10.0f}, {90.0f, 10.0f}, {90.0f, -10.0f}}},
                                             {"Serpens Caput", {{230.0f, 5.0f}}}};
  const TConstellationBuild build = BuildConstellations(set1, set2, names, boundaries, hipToHd, stars);
  EXPECT_EQ(build.MissingStars, 1u);  // Lyra's star is fainter than the catalogue

  // Read back by the renderer's own reader: a clean file, every entry whole.
  const std::string bytes = WriteConstellationFile(build.Constellations);
  TConstellationFileReport report;
  const std::vector<TConstellationRecord> read =
      ReadConstellationFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), stars.size(), report);
  EXPECT_TRUE(report.Clean()) << DescribeConstellationFileReport(report, read.size());
  EXPECT_EQ(report.DeclaredCount, 3u);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].Name, "Lyra");
  EXPECT_TRUE(read[0].Sets[0].empty());
  EXPECT_EQ(read[1].Name, "Orion");
  ASSERT_EQ(read[1].Sets[0].size(), 1u);
  EXPECT_EQ(read[1].Sets[0][0], (std::vector<uint32_t>{0, 1, 3}));
  ASSERT_EQ(read[1].Sets[1].size(), 2u);
  EXPECT_EQ(read[1].Sets[1][0], (std::vector<uint32_t>{3, 0}));
  EXPECT_EQ(read[1].Sets[1][1], (std::vector<uint32_t>{1, 0}));
  ASSERT_EQ(read[1].Boundary.size(), 3u);
  EXPECT_FLOAT_EQ(read[1].Boundary[2].second, -10.0f);
  EXPECT_EQ(read[2].Name, "Serpens Caput");
  EXPECT_EQ(read[2].Boundary.size(), 1u);
  for (const auto& c : read) {
    for (const auto& set : c.Sets) {
      for (const auto& line : set) {
        for (uint32_t index : line) EXPECT_LT(index, stars.size());
      }
    }
  }
}
