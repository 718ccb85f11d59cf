// The atmosphere's ring draws only what can show, on the built content through the scene
// root (tests/sky/tools/atmosphere_ring_probe): near the globe, where most of the ring lies
// out of view, the ring's vertex program runs for a small part of the mesh's vertices, from
// far away for the circles that give the picture, in strips a few pixels wide; near the
// globe the picture is the one the mesh's whole strip gives, to the pixel (within the
// globe's outline too, where the ring shows between the globe's facets), and from afar,
// where the part merges strips thinner than a pixel, it differs from it by a few levels at
// most while the ring shades far fewer fragments. Skipped when no content was built.
#include "tests/support/probe_suite.h"

#include <gtest/gtest.h>

namespace {

class AtmosphereRingTest : public test_support::ProbeSuite<AtmosphereRingTest> {
 public:
  static test_support::TProbeSuiteSpec Spec() {
    return {"atmosphere-ring", "atmosphere_ring_probe", "1280 720", "setup|shutdown|ring"};
  }
};

TEST_F(AtmosphereRingTest, DrawsAPartOfTheRingAndThePictureOfTheWhole) {
  const struct {
    const char* View;
    double MostOfWhole;      // the part's vertices may be at most this share of the whole's
    double LitPixels;        // the ring lights at least these many pixels: it is in the view
    double MostFragments;    // the part's fragments may be at most this share of the whole's
    double MostChange;       // the largest difference in a channel from the whole's picture
  } views[] = {
      // Low over the globe: the limb by day, at dusk, with the sun in view; the strips are
      // wide on the screen and all stay, within the globe's outline too.
      {"day-low", 0.15, 100000, 1.0, 0},
      {"dusk", 0.15, 100000, 1.0, 0},
      {"sun", 0.15, 100000, 1.0, 0},
      // The night side from 1.6 radii: the rim of the air around it, mostly out of view.
      {"night", 0.15, 1000, 0.8, 2},
      // The whole globe from 3 radii: every bearing in view, the band of the air some 50
      // pixels wide, its strips merged to 7 pixels each, to 4 along the globe's outline,
      // where the glow turns fastest (7 there would take the picture 13 levels off the
      // whole's).
      {"whole-globe", 0.1, 10000, 0.3, 10},
  };
  for (const auto& view : views) {
    SCOPED_TRACE(view.View);
    const auto ring = Line("ring", view.View);
    if (ring.empty()) continue;
    EXPECT_GT(ring.at("lit"), view.LitPixels) << lines_;
    EXPECT_GT(ring.at("whole_vertices"), 30000.0) << lines_;
    EXPECT_GT(ring.at("part_vertices"), 0.0) << lines_;
    EXPECT_LE(ring.at("part_vertices"), view.MostOfWhole * ring.at("whole_vertices")) << lines_;
    EXPECT_LT(ring.at("part_indices"), ring.at("whole_indices")) << lines_;
    EXPECT_LE(ring.at("part_fragments"), view.MostFragments * ring.at("whole_fragments")) << lines_;
    EXPECT_LE(ring.at("most_change"), view.MostChange) << lines_;
    if (view.MostChange == 0) {
      EXPECT_EQ(ring.at("changed"), 0.0) << lines_;
    }
  }
}

}  // namespace
