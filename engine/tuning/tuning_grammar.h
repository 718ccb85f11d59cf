// The reader of the tuning file's lines. Each line is one of: a parameter line
// ("#"? name values step? range? (type|precision)? {named value}*), a section line
// ("%" name: opens a branch or an array parameter in the on-screen view), a selection line
// ("(" path ")"), a comment line (a backslash, "/" or ";" first) or an empty line.
#pragma once

#include "engine/tuning/tuning_control.h"

#include <memory>
#include <string>
#include <vector>

class TuningControl::CStructLoader {
 public:
  explicit CStructLoader(CBranch& root);
  ~CStructLoader();
  CStructLoader(const CStructLoader&) = delete;
  CStructLoader& operator=(const CStructLoader&) = delete;

  // Reads one line (without its line feed) and applies it to the tree. False when the
  // line is none of the known kinds, and when a number on it is not finite or beyond
  // TuningControl::kMaxMagnitude (OutOfRange then tells so, and the line changes
  // nothing); true also for empty and comment lines.
  bool Load(const std::string& line, TLoadMode mode);
  // The same over [first, last); the line needs no terminating zero.
  bool Load(const char* first, const char* last, TLoadMode mode);

  // Actions of the grammar, run as their tokens match.
  void OnPathPart(const char* first, const char* last);
  void OnArrayMark();
  void OnHidden();
  void OnType(const char* first, const char* last);
  void OnPrecision(int precision);
  void OnValueName(const char* first, const char* last);
  void ClearPath();
  void OnParameter();
  void OnSection();
  void OnSelection();

  CBranch& Root;
  TLoadMode Mode = LoadFile;
  TParameterDesc Desc;
  std::vector<float> Values;
  TPath Path;
  std::string ValueName;
  // The path of the last selection line read; kept across lines and loads.
  TPath SelectedPath;
  // Set when a number of the line being read is not finite or beyond kMaxMagnitude.
  bool OutOfRange = false;

 private:
  struct TGrammar;
  friend struct TGrammar;

  void ResetLine();

  std::unique_ptr<TGrammar> Grammar;
};
