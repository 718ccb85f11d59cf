// Writes the product page, the HTML document that the renderer opens when it cannot start
// the settings dialog: the page's template with the content's credits in place of the line
// "@CREDITS@".
//
//   orbiqua-product-page TEMPLATE CREDITS.md OUT
//
// The credits are the small part of Markdown that CREDITS.md is written in: "#" and "##"
// headings, paragraphs, and tables whose first row names the columns. Every text is escaped
// for HTML.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The cells of a table row "| a | b |".
std::vector<std::string> Cells(const std::string& row) {
  std::string inner = Trim(row);
  if (!inner.empty() && inner.front() == '|') inner.erase(0, 1);
  if (!inner.empty() && inner.back() == '|') inner.pop_back();
  std::vector<std::string> cells;
  std::string cell;
  for (const char c : inner) {
    if (c == '|') {
      cells.push_back(Trim(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  cells.push_back(Trim(cell));
  return cells;
}

bool IsSeparatorRow(const std::string& row) {
  for (const std::string& cell : Cells(row)) {
    if (cell.empty() || cell.find_first_not_of("-:") != std::string::npos) return false;
  }
  return true;
}

// The credits as HTML, below the page's own "Credits" heading (<h2>): "#" becomes <h3>.
std::string CreditsHtml(std::istream& in) {
  std::ostringstream out;
  std::string paragraph;
  std::vector<std::string> table;
  auto flush = [&]() {
    if (!paragraph.empty()) out << "<p>" << Escape(paragraph) << "</p>\n";
    paragraph.clear();
    if (table.empty()) return;
    out << "<table>\n";
    for (size_t i = 0; i < table.size(); ++i) {
      if (i == 1 && IsSeparatorRow(table[i])) continue;
      const char* tag = i == 0 ? "th" : "td";
      out << "<tr>";
      for (const std::string& cell : Cells(table[i])) out << "<" << tag << ">" << Escape(cell) << "</" << tag << ">";
      out << "</tr>\n";
    }
    out << "</table>\n";
    table.clear();
  };
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = Trim(line);
    if (text.empty()) {
      flush();
    } else if (text.front() == '|') {
      if (!paragraph.empty()) flush();
      table.push_back(text);
    } else if (text.rfind("## ", 0) == 0) {
      flush();
      out << "<h4>" << Escape(text.substr(3)) << "</h4>\n";
    } else if (text.rfind("# ", 0) == 0) {
      flush();
      out << "<h3>" << Escape(text.substr(2)) << "</h3>\n";
    } else {
      if (!table.empty()) flush();
      paragraph += paragraph.empty() ? text : " " + text;
    }
  }
  flush();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: orbiqua-product-page TEMPLATE CREDITS.md OUT\n";
    return 2;
  }
  std::ifstream page(argv[1]);
  std::ifstream credits(argv[2]);
  if (!page || !credits) {
    std::cerr << "orbiqua-product-page: cannot read " << (page ? argv[2] : argv[1]) << "\n";
    return 1;
  }
  const std::string creditsHtml = CreditsHtml(credits);
  std::ostringstream out;
  std::string line;
  bool placed = false;
  while (std::getline(page, line)) {
    if (Trim(line) == "@CREDITS@") {
      out << creditsHtml;
      placed = true;
    } else {
      out << line << "\n";
    }
  }
  if (!placed) {
    std::cerr << "orbiqua-product-page: the template has no @CREDITS@ line\n";
    return 1;
  }
  const std::string temporary = std::string(argv[3]) + ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
      std::cerr << "orbiqua-product-page: cannot write " << temporary << "\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[3]) != 0) {
    std::cerr << "orbiqua-product-page: cannot write " << argv[3] << "\n";
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
