// The letters of the pole markers: drawn one after another from one font, every capital
// comes out the same height (a font freed between letters left later ones in a stale size).
#include "content/converters/pole_markers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Rows of the image that hold opaque ink.
int InkHeight(const content::TImage& image) {
  int rows = 0;
  for (int y = 0; y < image.Height; ++y) {
    for (int x = 0; x < image.Width; ++x) {
      if (image.At(x, y)[3] > 200) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

TEST(PoleMarkerLetters, CapitalsDrawnInTurnShareOneHeight) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "no DejaVu Sans Bold on this machine";
  const int size = 128;
  content::TImage first;
  std::string reason;
  ASSERT_TRUE(content::DrawLetter(kFont, 'A', size, first, reason)) << reason;
  const int height = InkHeight(first);
  EXPECT_GT(height, size / 2);
  for (const char letter : std::string("RCTICNT")) {
    SCOPED_TRACE(letter);
    content::TImage image;
    ASSERT_TRUE(content::DrawLetter(kFont, letter, size, image, reason)) << reason;
    EXPECT_NEAR(InkHeight(image), height, height * 0.1);
  }
}

TEST(PoleMarkerLetters, AFontThatDoesNotLoadIsRefusedWithAReason) {
  content::TImage image;
  std::string reason;
  EXPECT_FALSE(content::DrawLetter("/nonexistent/font.ttf", 'A', 64, image, reason));
  EXPECT_EQ(reason, "does not load as a font");
}

}  // namespace
