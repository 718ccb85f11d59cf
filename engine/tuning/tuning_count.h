// Tuning values that the scene uses as counts or sizes (layers, sectors, trace segments,
// liveries). The tuning file holds any float: NaN, a negative or a huge value must not reach
// a resize or an integer conversion (a float beyond the integer's range converts to
// anything), so each such value passes here first.
#pragma once

#include <cstddef>
#include <string>

// The whole part of `value` within [low, high] (low <= high). NaN gives `low`. A value
// outside the range is logged once per call, naming the parameter `name`, and the bound
// it passed is used.
std::size_t TuningCount(const std::string& name, float value, std::size_t low, std::size_t high);
