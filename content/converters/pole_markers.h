// "Pole_stars.SSS": the markers of the poles. Over each pole a glowing star, a quad that
// stands along the globe's axis (object "bb_PoleStar_North" / "bb_PoleStar_South",
// material "PoleStar") and that the renderer turns about the axis towards the camera; and
// around each pole the word "ARCTIC" or "ANTARCTIC" in letters lying on the ice, their
// tops towards the pole (materials "Arctic_letter_<L>" / "Antarctic_letter_<L>"). The
// images are drawn here (cairo; the letters in a font file of the caller's choosing), each
// with a light map of its own so that the markers glow on the night side too.
#pragma once

#include "content/converters/image.h"
#include "engine/scene_pack/scene_pack.pb.h"

#include <string>

namespace content {

constexpr char kPoleMarkersPack[] = "Pole_stars.SSS";
constexpr char kPoleStarMaterial[] = "PoleStar";
// The height of the stars over the poles and the latitude of the letters' centres (degrees
// from the equator), in scene units.
constexpr float kPoleStarHeight = 900.0f;
constexpr float kPoleStarSize = 700.0f;
constexpr double kPoleLetterLatitude = 77.0;
constexpr float kPoleLetterSize = 420.0f;

// The star: a bright core, a soft halo and four long rays, white on transparent black.
TImage DrawPoleStar(int size);
// One capital letter, white with a dark rim, centred on a transparent square; false with
// a reason when the font cannot be read.
bool DrawLetter(const std::string& fontFile, char letter, int size, TImage& image, std::string& reason);

// The whole pack; raises std::runtime_error naming the font when it cannot be read.
ScenePack::Scene MakePoleMarkersPack(const std::string& fontFile);

}  // namespace content
