// A name made fit to be part of a tuning key: the names of models and entities hold blanks,
// hyphens and dots, which the tuning file's grammar reads as separators.
#pragma once

#include <string>

// The name with every character but letters, digits and '_' replaced by '_'.
std::string TuningKey(const std::string& name);
