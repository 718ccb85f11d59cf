#include "engine/tuning/tuning_count.h"

#include "services/log/log_line.h"

#include <cmath>

std::size_t TuningCount(const std::string& name, float value, std::size_t low, std::size_t high) {
  // Compared as floats (as doubles for the bounds' sake) before any conversion.
  const double whole = std::isnan(value) ? std::nan("") : std::floor(static_cast<double>(value));
  std::size_t count = low;
  if (whole >= static_cast<double>(low) && whole <= static_cast<double>(high)) {
    count = static_cast<std::size_t>(whole);
  } else {
    count = whole > static_cast<double>(high) ? high : low;
    LogMessage(FormatString("Tuning value %s = %g is out of its range [%zu, %zu]; %zu is used", name.c_str(),
                            static_cast<double>(value), low, high, count));
  }
  return count;
}
