#include "engine/tuning/tuning_key.h"

#include <cctype>

std::string TuningKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  }
  return key;
}
