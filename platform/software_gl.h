// The software GL (Mesa's llvmpipe, which draws where there is no graphics card) set up
// for this program's scenes before any GL is loaded.
#pragma once

#include <string>

namespace platform {

// The texture filtering the software GL uses unless the user says otherwise: its cheaper
// trilinear filtering (bilinear away from the steps between mip levels) and its cheaper
// choice of the mip level. The globe's maps, the clouds and the waves are sampled several
// times for every pixel, and the two save about a sixth of the processor time per frame;
// the pictures differ in a few hundred pixels by a few levels, along the horizon. A GL
// with a graphics card reads none of it.
constexpr const char* kSoftwareTextureFiltering = "brilinear,rho_approx";

// Sets the software GL's code generation options ($GALLIVM_PERF) to
// kSoftwareTextureFiltering when the environment names none, and returns the options in
// force (the user's own, when set; an empty value is the user's choice of none).
std::string PrepareSoftwareGl();

}  // namespace platform
