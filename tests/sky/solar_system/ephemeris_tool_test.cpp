// orbiqua-ephemeris, run as a program: its lines for each Julian day.
#include "sky/sun/solar_position.h"
#include "services/time/astronomical_time.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kTool = std::string(ORBIQUA_BIN_DIR) + "/orbiqua-ephemeris";

// An exitCode of -1 means that the program did not start or did not end by itself; it matches
// neither the 0 nor the 2 that the tests expect.
struct RunResult {
  int exitCode = -1;
  std::vector<std::string> lines;
};

// The arguments reach the shell unquoted, so that "2451545 2460569.375" arrives as two arguments
// and an empty string as none. Standard error is dropped, which keeps messages out of the line
// counts.
RunResult RunTool(const std::string& arguments) {
  RunResult result;
  const std::string command = "'" + kTool + "' " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  // A line longer than 511 characters would arrive in pieces and be counted more than once.
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    result.lines.push_back(line);
  }
  // The output is read to its end first, so the program is not cut off while writing. WEXITSTATUS
  // has a meaning only after a normal exit.
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class EphemerisTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kTool.c_str(), X_OK) != 0) GTEST_SKIP() << kTool << " was not built (ORBIQUA_BENCH off)";
  }
};

TEST_F(EphemerisTool, PrintsTheSunMoonAndPlanetsForEachDay) {
  const RunResult run = RunTool("2451545 2460569.375");
  EXPECT_EQ(run.exitCode, 0);
  const char* const kBodies[] = {"sun",    "moon",   "mercury", "venus", "mars",
                                 "jupiter", "saturn", "uranus",  "neptune", "pluto"};
  // Two days of ten bodies each. This must stop the test on failure, because run.lines[10] is read
  // below.
  ASSERT_EQ(run.lines.size(), 20u);
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    std::istringstream in(run.lines[i]);
    double jd = 0, a = 0, b = 0, c = 0;
    std::string body;
    ASSERT_TRUE(static_cast<bool>(in >> jd >> body >> a >> b >> c)) << run.lines[i];
    EXPECT_EQ(body, kBodies[i % 10]) << run.lines[i];
    EXPECT_DOUBLE_EQ(jd, i < 10 ? 2451545.0 : 2460569.375);
  }

  // The sun's line: the renderer's subsolar point, its longitude as a signed longitude,
  // and the mean sidereal time.
  std::istringstream sun(run.lines[10]);
  double jd = 0, latitude = 0, longitude = 0, sidereal = 0;
  std::string body;
  sun >> jd >> body >> latitude >> longitude >> sidereal;
  float expectedLatitude = 0;
  float expectedLongitude = 0;
  SubsolarPointAt(2460569.375, expectedLatitude, expectedLongitude);
  EXPECT_NEAR(latitude, expectedLatitude, 1e-5);
  // The remainder folds the longitude into -180 to 180: 223.72 becomes -136.28.
  EXPECT_NEAR(longitude, std::remainder(expectedLongitude, 360.0), 1e-5);  // -136.28
  EXPECT_NEAR(sidereal, GreenwichMeanSiderealTime(2460569.375, JulianCenturies(2460569.375)), 1e-5);
}

TEST_F(EphemerisTool, RejectsWhatIsNotAJulianDay) {
  const RunResult run = RunTool("2451545x 2451545");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.lines.size(), 10u);  // the valid day is still printed
  EXPECT_EQ(RunTool("").exitCode, 2);
}

}  // namespace
