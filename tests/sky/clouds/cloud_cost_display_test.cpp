// What the cloud cover asks of the GL on the built content, from the cloud cost probe's fixed
// views (low over Frankfurt by day, the whole sunlit globe, the globe with its evening
// limb): the cover is shaded about once over the pixels it covers, and its meshes stay
// light. The counts come from GL pipeline statistics and do not depend on the machine's
// speed. Skipped when no content was built.
#include "tests/support/probe_suite.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

class CloudCostTest : public test_support::ProbeSuite<CloudCostTest> {
 public:
  static test_support::TProbeSuiteSpec Spec() {
    // One frame timed each way: only the counts are read here.
    return {"cloud-cost", "cloud_cost_probe", "640 360 1", "cost", false};
  }
};

// Eight blended shells, four a stack, would shade 3.5 to 4.8 fragments per pixel of the
// frame in these views, and every one of them would shade its whole mesh's vertices.
TEST_F(CloudCostTest, CoverIsShadedAboutOncePerPixel) {
  for (const char* view : {"low", "globe", "limb"}) {
    SCOPED_TRACE(view);
    const auto values = Line("cost", view);
    if (values.empty()) continue;
    EXPECT_LT(values.at("clouds_fpp"), 1.3) << lines_;
    EXPECT_GT(values.at("clouds_fpp"), 0.3) << "the cover is drawn\n" << lines_;
    EXPECT_LT(values.at("clouds_vertices"), 15000.0) << lines_;
  }
}

// On a software rasteriser every block of pixels a triangle's edge crosses is shaded once
// for each triangle beside it. From afar the shells' triangles are a few dozen pixels
// across, and their fine grid cost the whole sunlit globe 0.91 fragments per pixel and the
// limb 1.23 at this size, with 5762 vertices: over a grid twice as coarse they take
// 0.67 and 1.05. Near the ground (the low view) the triangles are large and the grid stays.
TEST_F(CloudCostTest, FromAfarTheShellsTrianglesAreFewAndWide) {
  struct TCase {
    const char* View;
    double Fragments;
    double Vertices;
  };
  for (const TCase& c : {TCase{"globe", 0.78, 2500.0}, TCase{"limb", 1.15, 2500.0}}) {
    SCOPED_TRACE(c.View);
    const auto values = Line("cost", c.View);
    if (values.empty()) continue;
    EXPECT_LT(values.at("clouds_fpp"), c.Fragments) << lines_;
    EXPECT_LT(values.at("clouds_vertices"), c.Vertices) << lines_;
  }
}

}  // namespace
