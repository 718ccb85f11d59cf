// The grammar of the tuning file's lines (Boost Spirit Classic). Whitespace (the classic
// six characters) is skipped before every token; words, identifiers, numbers and "[]" are
// read without whitespace inside. The line forms are tried in the order parameter,
// section, selection, comment, and the first that matches the beginning of the line is
// taken; what follows it is ignored. Actions run as soon as their token matches.
#include "engine/tuning/tuning_grammar.h"

#include "services/log/log_line.h"

#include <boost/bind/bind.hpp>
#include <boost/spirit/include/classic_core.hpp>

#include <cmath>

namespace sc = boost::spirit::classic;

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Blank, tab, line feed, vertical tab, form feed, carriage return; nothing else (no
// locale-dependent classes).
struct TWhiteSpaceParser : sc::char_parser<TWhiteSpaceParser> {
  template <typename CharT>
  bool test(CharT c) const {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }
};

// A letter, a digit or "_": the characters of a word.
struct TWordCharParser : sc::char_parser<TWordCharParser> {
  template <typename CharT>
  bool test(CharT c) const {
    return IsLetter(static_cast<char>(c)) || IsDigit(static_cast<char>(c)) || c == '_';
  }
};

// A letter or "_": the first character of an identifier.
struct TIdentStartParser : sc::char_parser<TIdentStartParser> {
  template <typename CharT>
  bool test(CharT c) const {
    return IsLetter(static_cast<char>(c)) || c == '_';
  }
};

typedef sc::skip_parser_iteration_policy<TWhiteSpaceParser> TIterationPolicy;
typedef sc::scanner_policies<TIterationPolicy> TScannerPolicies;
typedef sc::scanner<const char*, TScannerPolicies> TScanner;
typedef sc::rule<TScanner> TRule;

// Whether a number read as a double may be a tuning value: finite, and within
// TuningControl::kMaxMagnitude. Infinities, NaNs, numbers beyond the float range (1e999,
// which the reader gives as an infinity) and numbers whose square passes it are not.
bool IsTuningNumber(double value) {
  return std::isfinite(value) && std::fabs(value) <= TuningControl::kMaxMagnitude;
}

// The exponent of a step: 0 for steps below 1e-7, else the whole part of log10 (in single
// precision). Only finite steps get here.
int32_t StepExponentOf(float step) {
  if (!(step >= 0.0000001f)) return 0;
  return static_cast<int32_t>(std::log10(step));
}

const char kNotVectorMessage[] =
    "Ошибка файла настроек: невекторный параметр содержит более одного значения.";
const char kUnknownTypeMessage[] = "Ошибка файла настроек: неизвестный тип параметра: %s";

}  // namespace

// The rules, built once per loader, with their actions bound to it.
struct TuningControl::CStructLoader::TGrammar {
  explicit TGrammar(CStructLoader& loader) : Loader(loader) {
    using boost::placeholders::_1;
    using sc::ch_p;
    using sc::int_p;
    using sc::real_p;
    using sc::str_p;
    CStructLoader* const l = &loader;

    const TWordCharParser wordChar;
    const TIdentStartParser identStart;

    Word = sc::lexeme_d[+wordChar];
    Identifier = sc::lexeme_d[identStart >> *wordChar];
    Path = Word[boost::bind(&CStructLoader::OnPathPart, l, _1, boost::placeholders::_2)] >>
           *(ch_p('.') >> Word[boost::bind(&CStructLoader::OnPathPart, l, _1,
                                           boost::placeholders::_2)]);
    Name = Path >> !str_p("[]")[boost::bind(&CStructLoader::OnArrayMark, l)];
    Values = real_p[boost::bind(&TGrammar::OnValue, this, _1)] >>
             *(ch_p(';') >> real_p[boost::bind(&TGrammar::OnValue, this, _1)]);
    Step = real_p[boost::bind(&TGrammar::OnStep, this, _1)];
    Range = ch_p('<') >> !real_p[boost::bind(&TGrammar::OnMin, this, _1)] >> ch_p(',') >>
            !real_p[boost::bind(&TGrammar::OnMax, this, _1)] >> ch_p('>');
    TypeOrPrecision =
        ch_p('(') >>
        (Identifier[boost::bind(&CStructLoader::OnType, l, _1, boost::placeholders::_2)] |
         int_p[boost::bind(&CStructLoader::OnPrecision, l, _1)]) >>
        ch_p(')');
    NamedValue =
        ch_p('{') >>
        Identifier[boost::bind(&CStructLoader::OnValueName, l, _1, boost::placeholders::_2)] >>
        ch_p('=') >> real_p[boost::bind(&TGrammar::OnNamedValue, this, _1)] >> ch_p('}');

    ParameterLine = (!ch_p('#')[boost::bind(&CStructLoader::OnHidden, l)] >> Name >> Values >>
                     !Step >> !Range >> !TypeOrPrecision >> *NamedValue)
        [boost::bind(&CStructLoader::OnParameter, l)];
    SectionLine = (ch_p('%')[boost::bind(&CStructLoader::ClearPath, l)] >> Name)
        [boost::bind(&CStructLoader::OnSection, l)];
    SelectionLine = (ch_p('(') >> Path >> ch_p(')'))[boost::bind(&CStructLoader::OnSelection, l)];
    CommentLine = (ch_p('\\') | ch_p('/') | ch_p(';')) >> *sc::anychar_p;
    Line = ParameterLine | SectionLine | SelectionLine | CommentLine;
  }

  TGrammar(const TGrammar&) = delete;
  TGrammar& operator=(const TGrammar&) = delete;

  bool Parse(const char* first, const char* last) const {
    return sc::parse(first, last, Line, TWhiteSpaceParser()).hit;
  }

  // Every number of the line passes here first: one that is no tuning number marks the
  // line refused (it then changes nothing) and is not stored.
  bool Accept(double value) {
    if (IsTuningNumber(value)) return true;
    Loader.OutOfRange = true;
    return false;
  }

  // Each number of the values: a parameter without "[]" keeps only its last value.
  void OnValue(double value) {
    if (!Accept(value)) return;
    if (!Loader.Values.empty() && !Loader.Desc.IsArray) {
      LogMessage(kNotVectorMessage);
      Loader.Values.clear();
    }
    Loader.Values.push_back(static_cast<float>(value));
  }
  void OnStep(double step) {
    if (Accept(step)) Loader.Desc.StepExponent = StepExponentOf(static_cast<float>(step));
  }
  void OnMin(double value) {
    if (!Accept(value)) return;
    Loader.Desc.Min = static_cast<float>(value);
    Loader.Desc.HasMin = true;
  }
  void OnMax(double value) {
    if (!Accept(value)) return;
    Loader.Desc.Max = static_cast<float>(value);
    Loader.Desc.HasMax = true;
  }
  void OnNamedValue(double value) {
    if (Accept(value)) Loader.Desc.NamedValues.push_back(TNamedValue{Loader.ValueName, static_cast<float>(value)});
  }

  CStructLoader& Loader;
  TRule Word, Identifier, Path, Name, Values, Step, Range, TypeOrPrecision, NamedValue;
  TRule ParameterLine, SectionLine, SelectionLine, CommentLine, Line;
};

TuningControl::CStructLoader::CStructLoader(CBranch& root)
    : Root(root), Grammar(std::make_unique<TGrammar>(*this)) {}

TuningControl::CStructLoader::~CStructLoader() = default;

bool TuningControl::CStructLoader::Load(const std::string& line, TLoadMode mode) {
  return Load(line.data(), line.data() + line.size(), mode);
}

bool TuningControl::CStructLoader::Load(const char* first, const char* last, TLoadMode mode) {
  OutOfRange = false;
  if (first == last || *first == '\n' || *first == '\r') return true;
  Mode = mode;
  ResetLine();
  const bool hit = Grammar->Parse(first, last);
  return hit && !OutOfRange;
}

void TuningControl::CStructLoader::ResetLine() {
  Desc = TParameterDesc();
  Values.clear();
  ClearPath();
}

void TuningControl::CStructLoader::OnPathPart(const char* first, const char* last) {
  Path.emplace_back(first, last);
}

void TuningControl::CStructLoader::OnArrayMark() { Desc.IsArray = true; }

void TuningControl::CStructLoader::OnHidden() { Desc.Hidden = true; }

void TuningControl::CStructLoader::OnType(const char* first, const char* last) {
  const std::string word(first, last);
  if (word == "bool") {
    Desc.Type = Bool;
  } else if (word == "int") {
    Desc.Type = Int;
  } else {
    Desc.Type = Float;
    if (word != "float") LogMessage(FormatString(kUnknownTypeMessage, word.c_str()));
  }
}

void TuningControl::CStructLoader::OnPrecision(int precision) { Desc.Precision = precision; }

void TuningControl::CStructLoader::OnValueName(const char* first, const char* last) {
  ValueName.assign(first, last);
}

void TuningControl::CStructLoader::ClearPath() {
  Path.clear();
  Desc.IsArray = false;
}

void TuningControl::CStructLoader::OnParameter() {
  // A line with a number out of range changes nothing: the value read before stays.
  if (OutOfRange) {
    ResetLine();
    return;
  }
  // One lookup serves both steps: an existing leaf lends its hidden state to the line,
  // then takes the line's descriptor and values.
  bool created = false;
  if (CLeaf* leaf = Root.TakeLeaf(Path.begin(), Path.end(), created)) {
    if (!created) Desc.Hidden = leaf->IsHidden();
    leaf->Set(Desc, Values);
  }
  ResetLine();
}

void TuningControl::CStructLoader::OnSection() {
  CNode* node = nullptr;
  if (Desc.IsArray) {
    node = Root.FindLeaf(Path);
  } else {
    node = Root.FindBranch(Path);
  }
  if (node) node->SetExpanded(true);
}

void TuningControl::CStructLoader::OnSelection() { SelectedPath = Path; }
