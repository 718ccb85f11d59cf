// The two catalogue files of the sky as the renderer reads them: whole 92-byte star records,
// and the constellation file read strictly in sequence, keeping what is whole and never
// reading past the end.
#include "sky/stars/constellation_file.h"
#include "sky/stars/star_catalogue.h"
#include "tests/sky/stars/sky_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using sky_test::TSkyConstellation;
using sky_test::TSkyStar;

std::vector<TConstellationRecord> Read(const std::string& bytes, std::size_t starCount,
                                       TConstellationFileReport& report) {
  return ReadConstellationFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), starCount, report);
}

// Orion with two figures and a boundary, Lyra with a figure only.
std::vector<TSkyConstellation> TwoConstellations() {
  return {{"Orion", {{0, 1, 2}, {3}}, {{2, 0}}, {{80.0f, 10.0f}, {90.0f, 10.0f}, {90.0f, -10.0f}}},
          {"Lyra", {{4, 5}}, {}, {}}};
}

}  // namespace

TEST(StarCatalogueFile, WholeRecordsOnlyInFileOrder) {
  std::vector<TSkyStar> stars(40000);
  for (std::size_t i = 0; i < stars.size(); ++i) stars[i] = {static_cast<float>(i % 360), 1.0f, static_cast<float>(i), 0x11223344u};
  std::string bytes = sky_test::StarFile(stars);
  bytes.append(50, '\x7f');  // no whole record: ignored
  const auto read = ReadStarCatalogue(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_EQ(read.size(), 40000u);
  EXPECT_EQ(read[39999].Magnitude(), 39999.0f);
  EXPECT_EQ(read[361].RightAscension(), 1.0f);
  const uint32_t colour = read[7].Colour();
  EXPECT_EQ(0, std::memcmp(&colour, bytes.data() + 7 * 92 + 28, 4));  // the file's bytes unchanged
  EXPECT_TRUE(ReadStarCatalogue(nullptr, 1000).empty());
  EXPECT_TRUE(ReadStarCatalogue(reinterpret_cast<const uint8_t*>(bytes.data()), 91).empty());
}

TEST(StarCatalogueFile, AnEntryKeepsWhatItReadWhateverBecomesOfTheBytes) {
  std::string bytes = sky_test::StarFile({{12.5f, -30.0f, 3.25f, 0xFF8040FFu}});
  const auto before = ReadStarCatalogue(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const TStarEntry a = before[0];
  const float values[3] = {a.RightAscension(), a.Declination(), a.Magnitude()};
  const uint32_t colour = a.Colour();
  for (std::size_t at : {0u, 3u, 16u, 27u, 32u, 91u}) bytes[at] = '\x5a';
  EXPECT_EQ(values[0], a.RightAscension());
  EXPECT_EQ(values[1], a.Declination());
  EXPECT_EQ(values[2], a.Magnitude());
  EXPECT_EQ(colour, a.Colour());
  // The bytes it reads too: the entry keeps its own copy, and the file may go.
  for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = '\x5a';
  bytes.clear();
  bytes.shrink_to_fit();
  EXPECT_EQ(values[0], a.RightAscension());
  EXPECT_EQ(values[1], a.Declination());
  EXPECT_EQ(values[2], a.Magnitude());
  EXPECT_EQ(colour, a.Colour());
}

TEST(StarCatalogueFile, StarsStandWhereTheyStoodAtTheEpoch) {
  const Ogre::Vector3 below = SkyPosition(280.46061837f, 0.0f);
  EXPECT_NEAR(below.x, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(below.y, -300000000.0f);
  EXPECT_NEAR(below.z, 0.0f, 1.0f);
  const Ogre::Vector3 pole = SkyPosition(123.0f, 90.0f);
  EXPECT_NEAR(pole.x, 0.0f, 20.0f);
  EXPECT_NEAR(pole.y, 0.0f, 20.0f);
  EXPECT_FLOAT_EQ(pole.z, 300000000.0f);
  // Six hours of right ascension later the star stands a quarter turn east, on +X.
  const Ogre::Vector3 east = SkyPosition(280.46061837f + 90.0f, 0.0f);
  EXPECT_NEAR(east.x, 300000000.0f, 20.0f);
  EXPECT_NEAR(east.y, 0.0f, 20.0f);
}

TEST(StarCatalogueFile, BrightestMagnitudeSkipsWhatIsNotANumber) {
  std::vector<TSkyStar> stars = {{0, 0, 4.0f, 0}, {0, 0, std::numeric_limits<float>::quiet_NaN(), 0}, {0, 0, 1.5f, 0}};
  const std::string bytes = sky_test::StarFile(stars);
  const auto read = ReadStarCatalogue(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(BrightestMagnitude(read, 9.0f), 1.5f);
  EXPECT_EQ(BrightestMagnitude(read, -2.0f), -2.0f);  // the limit when every star is fainter
}

TEST(ConstellationFileReader, ReadsAWholeFile) {
  const auto written = TwoConstellations();
  TConstellationFileReport report;
  const auto read = Read(sky_test::ConstellationFile(written), 6, report);
  EXPECT_TRUE(report.Clean()) << DescribeConstellationFileReport(report, read.size());
  EXPECT_EQ(DescribeConstellationFileReport(report, read.size()), "");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].Name, "Orion");
  EXPECT_EQ(read[0].Sets[0], written[0].Set1);
  EXPECT_EQ(read[0].Sets[1], written[0].Set2);
  EXPECT_EQ(read[0].Boundary, written[0].Boundary);
  EXPECT_EQ(read[1].Name, "Lyra");
  EXPECT_TRUE(read[1].Sets[1].empty());
  EXPECT_TRUE(read[1].Boundary.empty());

  // A file without any constellation, and no file at all.
  for (const std::string& bytes : {sky_test::ConstellationFile({}), std::string()}) {
    EXPECT_TRUE(Read(bytes, 6, report).empty());
    EXPECT_TRUE(report.Clean());
  }
}

// Cut anywhere, the file gives the entries that lie wholly before the cut and says it
// ended early; nothing past the end is read (the bytes are copied to a block of exactly
// that size, so a sanitizer would catch a read beyond it).
TEST(ConstellationFileReader, ACutFileKeepsItsWholeEntries) {
  const std::string bytes = sky_test::ConstellationFile(TwoConstellations());
  const std::size_t firstEnd = sky_test::ConstellationFile({TwoConstellations()[0]}).size();
  for (std::size_t size = 1; size < bytes.size(); ++size) {
    std::vector<uint8_t> block(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    TConstellationFileReport report;
    const auto read = ReadConstellationFile(block.data(), block.size(), 6, report);
    EXPECT_TRUE(report.Truncated) << size;
    EXPECT_EQ(read.size(), size >= firstEnd ? 1u : 0u) << size;
  }
}

TEST(ConstellationFileReader, CountsBeyondTheFileAreNotBelieved) {
  struct TCase {
    const char* What;
    std::string Bytes;
    std::size_t Entries;
  };
  const std::string one = sky_test::ConstellationFile({TwoConstellations()[1]});
  auto patched = [](std::string bytes, std::size_t at, uint32_t value) {
    std::memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  // Lyra's layout: count, name length, "Lyra", set 1 count, k, 2 indices, set 2 count, points.
  const std::vector<TCase> cases = {
      {"more entries than the file holds", patched(one, 0, 1000000), 1},
      {"a name longer than the file", patched(one, 4, 0xFFFFFFF0u), 0},
      {"more polylines than the file holds", patched(one, 12, 0x40000000u), 0},
      {"a polyline longer than the file", patched(one, 16, 0xFFFFFFFFu), 0},
      {"more boundary points than the file holds", patched(one, 32, 0x20000000u), 0},
  };
  for (const TCase& c : cases) {
    TConstellationFileReport report;
    const auto read = Read(c.Bytes, 6, report);
    EXPECT_TRUE(report.Truncated) << c.What;
    EXPECT_EQ(read.size(), c.Entries) << c.What;
    EXPECT_NE(DescribeConstellationFileReport(report, read.size()).find("the file ends early"), std::string::npos)
        << c.What;
  }
}

TEST(ConstellationFileReader, StarsBeyondTheCatalogueCutTheirPolylines) {
  TConstellationFileReport report;
  // Index 9 does not exist in a catalogue of 6 stars; 0 and 7 neither at the ends.
  const auto read = Read(sky_test::ConstellationFile({{"Cut", {{0, 1, 9, 2, 3}, {7, 4}, {}}, {}, {}}}), 6, report);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].Sets[0], (std::vector<std::vector<uint32_t>>{{0, 1}, {2, 3}, {4}}));
  EXPECT_EQ(report.BadIndices, 2u);
  EXPECT_EQ(report.EmptyPolylines, 1u);
  EXPECT_FALSE(report.Truncated);
  EXPECT_EQ(DescribeConstellationFileReport(report, read.size()),
            "1 of 1 constellations read; 2 star indices beyond the catalogue left out; 1 empty polylines left out");

  // Against an empty catalogue every index is beyond it.
  const auto none = Read(sky_test::ConstellationFile(TwoConstellations()), 0, report);
  ASSERT_EQ(none.size(), 2u);
  EXPECT_TRUE(none[0].Sets[0].empty());
  EXPECT_EQ(report.BadIndices, 8u);
}

TEST(ConstellationFileReader, TrailingBytesAndPointsThatAreNotNumbersAreLeftOut) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::string bytes = sky_test::ConstellationFile({{"Odd", {}, {}, {{1.0f, 2.0f}, {nan, 3.0f}, {4.0f, INFINITY}, {5.0f, 6.0f}}}});
  bytes += "xyz";
  TConstellationFileReport report;
  const auto read = Read(bytes, 6, report);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].Boundary, (std::vector<std::pair<float, float>>{{1.0f, 2.0f}, {5.0f, 6.0f}}));
  EXPECT_EQ(report.BadPoints, 2u);
  EXPECT_EQ(report.TrailingBytes, 3u);
}
