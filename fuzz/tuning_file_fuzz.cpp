// The tuning-file reader over arbitrary bytes: every line is read, every number stored is
// finite and within TuningControl::kMaxMagnitude, the tree is written out and read back,
// and the view's rows are walked.
#include "engine/tuning/tuning_control.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Aborts on a value, limit or named value out of range: the reader refuses such lines.
void CheckInRange(float value) {
  if (!std::isfinite(value) || std::fabs(value) > TuningControl::kMaxMagnitude * (1.0 + 1e-6)) std::abort();
}

void CheckInRange(const TuningControl::CBranch& branch) {
  for (const auto& entry : branch.Leaves) {
    const TuningControl::CLeaf& leaf = entry.second;
    for (const TParameterValue& value : leaf.Values) CheckInRange(value.Value);
    CheckInRange(leaf.Desc.Min);
    CheckInRange(leaf.Desc.Max);
    for (const TNamedValue& named : leaf.Desc.NamedValues) CheckInRange(named.Value);
  }
  for (const auto& entry : branch.Branches) CheckInRange(entry.second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TuningControl control;
  control.LoadText(reinterpret_cast<const char*>(data), size);
  CheckInRange(control.Root);

  // Every row of the view names a node.
  const int32_t rows = control.Root.GetRowCount();
  for (int32_t row = 0; row < rows && row < 4096; ++row) {
    if (!control.Root.GetRow(row, std::string()).Node) std::abort();
  }

  // The written form is always readable again.
  char* buffer = nullptr;
  size_t written = 0;
  if (FILE* file = open_memstream(&buffer, &written)) {
    control.Root.WriteParameters(file, std::string());
    control.Root.WriteExpanded(file, std::string());
    std::fclose(file);
    TuningControl copy;
    copy.LoadText(buffer, written);
    std::free(buffer);
  }
  return 0;
}
