#include "engine/unique_names.h"

#include "services/log/log_line.h"

namespace {
int g_UniqueNameCounter = 0;
}  // namespace

int NextUniqueNameNumber() { return ++g_UniqueNameCounter; }

std::string MakeUniqueName(const std::string& base) {
  return base + FormatString("%i", NextUniqueNameNumber());
}
