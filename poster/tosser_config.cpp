/*
 * Reads a configuration file line by line, following its includes, and passes the lines that count
 * to a handler, which ends the whole reading by returning true. Both forms of Read lead to
 * ReadLines, which gives each line to TakeLine; an include goes on to Include, which comes back to
 * ReadLines one level deeper. Variables, the comment character, the files seen and the current
 * place are shared by all levels, while the open if blocks belong to one file. Error reports the
 * place that ReadLines keeps up to date.
 */
#include "poster/tosser_config.h"

#include <cstdlib>
#include <string>

#include "support/address_text.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/text.h"

namespace tovik {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result points into the caller's text, as do those of FirstWordOf and Unquote, so that text
// must outlive them.
std::string_view Trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Splits off the first blank- or tab-separated word; `rest` gets what follows it, trimmed.
std::string_view FirstWordOf(std::string_view text, std::string_view* rest = nullptr) {
  text = Trim(text);
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  if (rest) *rest = Trim(text.substr(end));
  return text.substr(0, end);
}

// The text between the first double quote and the next one (or the end) when it begins with
// a quote; else the text itself.
std::string_view Unquote(std::string_view text) {
  if (text.empty() || text[0] != '"') return text;
  text.remove_prefix(1);
  return text.substr(0, text.find('"'));
}

// One character of the pattern at `p` against `c` (both already upper-cased); `next` gets the
// position after that pattern element.
bool MatchElement(std::string_view pattern, std::size_t p, char c, std::size_t& next) {
  if (pattern[p] == '?') {
    next = p + 1;
    return true;
  }
  if (pattern[p] == '[') {
    std::size_t q = p + 1;
    // [!]A] excludes ] and A: q moves to 2, the search for the end starts at 3 and finds 4, so B
    // matches and A does not.
    const bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
    if (negate) ++q;
    // A "]" right after the opening (and the negation) is a member, not the end.
    const std::size_t close = pattern.find(']', q + 1);
    if (close != std::string_view::npos) {
      bool member = false;
      for (std::size_t i = q; i < close; ++i) {
        // A dash makes a range only with a member on both sides of it: [A-C] takes B, while [A-]
        // takes just A and the dash.
        if (i + 2 < close && pattern[i + 1] == '-') {
          member |= pattern[i] <= c && c <= pattern[i + 2];
          i += 2;
        } else {
          member |= pattern[i] == c;
        }
      }
      next = close + 1;
      return member != negate;
    }
    // Without its closing bracket the "[" is an ordinary character.
  }
  next = p + 1;
  return pattern[p] == c;
}

}  // namespace

std::optional<std::string> EnvironmentValue(Platform& os, const std::string& name) {
  std::string value;
  if (!os.Environment(name, &value)) return std::nullopt;
  return value;
}

bool ShellWildcardMatch(std::string_view pattern_text, std::string_view text_in) {
  const std::string pattern = UpStr(pattern_text);
  const std::string text = UpStr(text_in);
  // Backtracking to the last "*" only: linear in practice, and never worse than the product of
  // the two lengths.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string::npos, star_t = 0;
  while (t < text.size()) {
    std::size_t next = 0;
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_t = t;
    } else if (p < pattern.size() && MatchElement(pattern, p, text[t], next)) {
      p = next;
      ++t;
    } else if (star != std::string::npos) {
      // With *AB against AAB the first try matches A, then fails at B; p returns to 1, behind the
      // star, which now covers one more character, and AB matches from t = 1.
      p = star;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

TosserConfigReader::TosserConfigReader(LogFile& log, ConfigLanguage language)
    : log_(log), language_(language) {
  if (language_ == ConfigLanguage::kHpt) {
    variables_["OS"] = "UNIX";
    variables_["module"] = "hpt";
  }
}

void TosserConfigReader::SetVariable(const std::string& name, std::string_view value) {
  // An empty value removes the variable, after which Lookup finds one of that name in the
  // environment again.
  if (value.empty()) {
    variables_.erase(name);
  } else {
    variables_[name] = std::string(value);
  }
}

// False for a file that cannot be opened as well as for one read to its end; true means that the
// handler stopped the reading.
bool TosserConfigReader::Read(std::string_view path, const LineHandler& take) {
  const std::string name(path);
  file_ = name;
  line_ = 0;
  TextFile file(log_.Os());
  if (!OpenTextForReading(file, name)) return false;
  return Read(file, path, take);
}

bool TosserConfigReader::Read(TextFile& main, std::string_view path, const LineHandler& take) {
  // Each main file starts afresh except for the variables: those set before the call, or left by
  // an earlier file, stay.
  seen_files_.clear();
  comment_char_ = '#';
  const std::string name(path);
  file_ = name;
  line_ = 0;
  base_dir_ = DirOf(name);
  main_unseen_ = name;
  return ReadLines(main, name, 0, take);
}

bool TosserConfigReader::ReadLines(TextFile& file, const std::string& name, int depth,
                                   const LineHandler& take) {
  // One list per file: an if must be closed in the file that opened it, and an included file
  // starts with no open block.
  std::vector<Block> blocks;
  std::string line;
  int number = 0;
  while (!file.Eof()) {
    ++number;
    if (!file.ReadLine(line)) {
      log_.LogLine("Error reading " + name + "\n\r" + line + "\n\r");
    }
    // An include read before this line has moved the place on.
    file_ = name;
    line_ = number;
    if (TakeLine(line, depth, blocks, take)) return true;
  }
  file_ = name;
  for (const Block& block : blocks) {
    line_ = block.line;
    Error("if without endif");
  }
  return false;
}

bool TosserConfigReader::TakeLine(std::string_view raw, int depth, std::vector<Block>& blocks,
                                  const LineHandler& take) {
  switch (language_) {
    case ConfigLanguage::kPlain:
      return take(raw);
    case ConfigLanguage::kSquish: {
      // Here a semicolon starts a comment wherever it stands, even inside quotes, and no variables
      // are expanded.
      const std::string_view text = raw.substr(0, raw.find(';'));
      std::string_view rest;
      if (UpStr(FirstWordOf(text, &rest)) == "INCLUDE") return Include(rest, depth, take);
      return take(text);
    }
    case ConfigLanguage::kHpt:
      break;
  }

  // The innermost block is enough, since each block also keeps whether the branch around it was
  // read.
  const bool active = blocks.empty() || blocks.back().active;
  std::string_view rest;
  // The comment character itself must not be taken for the start of a comment here.
  if (UpStr(FirstWordOf(raw, &rest)) == "COMMENTCHAR") {
    if (!active) return false;
    const std::string value = Expand(rest);
    const std::string_view allowed = "!#$%;";
    if (value.size() == 1 && allowed.find(value[0]) != std::string_view::npos) {
      comment_char_ = value[0];
    } else {
      Error("CommentChar must be one of " + std::string(allowed) + ", not \"" + value + "\"");
    }
    return false;
  }

  // The comment is cut and the keyword read before variables are expanded, so a value holding " #"
  // stays whole and a value cannot bring in a directive.
  const std::string_view text = StripComment(raw);
  const std::string keyword = UpStr(FirstWordOf(text, &rest));
  if (keyword == "IF" || keyword == "IFDEF" || keyword == "IFNDEF") {
    if (!active) {
      // Inside a branch that is not read: only the nesting counts.
      blocks.push_back({false, true, false, false, line_});
      return false;
    }
    bool holds;
    if (keyword == "IF") {
      holds = Condition(Expand(rest));
    } else {
      holds = Defined(FirstWordOf(Expand(rest))) == (keyword == "IFDEF");
    }
    blocks.push_back({true, holds, holds, false, line_});
    return false;
  }
  if (keyword == "ELSEIF" || keyword == "ELIF") {
    if (blocks.empty()) {
      Error(keyword == "ELIF" ? "elif without if" : "elseif without if");
      return false;
    }
    Block& block = blocks.back();
    if (block.had_else) {
      Error("elseif after else");
      block.active = false;
    } else if (!block.outer_active || block.taken) {
      block.active = false;
    } else {
      // Reached only while no earlier branch held; setting taken along with active shuts out every
      // later elseif and else.
      block.active = block.taken = Condition(Expand(rest));
    }
    return false;
  }
  if (keyword == "ELSE") {
    if (blocks.empty()) {
      Error("else without if");
      return false;
    }
    Block& block = blocks.back();
    if (block.had_else) Error("second else in one if");
    block.active = block.outer_active && !block.taken;
    // Counts as taken even when it was not read, so that a second else stays inactive after its
    // error.
    block.taken = true;
    block.had_else = true;
    return false;
  }
  if (keyword == "ENDIF") {
    if (blocks.empty()) {
      Error("endif without if");
    } else {
      blocks.pop_back();
    }
    return false;
  }
  // This test comes after the if family, which must be followed in skipped branches too, or an
  // inner endif would close the outer block.
  if (!active) return false;
  if (keyword == "INCLUDE") return Include(Expand(rest), depth, take);
  if (keyword == "SET") {
    Set(Expand(rest));
    return false;
  }
  // The handler gets a temporary text that ends with the call, so it must copy what it keeps.
  return take(Expand(text));
}

bool TosserConfigReader::Include(std::string_view argument, int depth, const LineHandler& take) {
  std::string name(Unquote(Trim(argument)));
  if (name.empty()) {
    Error("include names no file");
    return false;
  }
  // A relative name is the tosser's own: from the current directory. Run from elsewhere (cron
  // with -c /fido/tovik.cfg), it is looked for beside the main file.
  const bool relative = name[0] != '/' && name[0] != '\\' && !(name.size() > 1 && name[1] == ':');
  if (relative && !base_dir_.empty() && !PathExists(log_.Os(), name) &&
      PathExists(log_.Os(), base_dir_ + name)) {
    name = base_dir_ + name;
  }
  // The main file has depth 0, so kMaxIncludeDepth levels of includes can be open below it.
  if (depth + 1 > kMaxIncludeDepth) {
    Error("includes nested too deep, " + name + " not read");
    return false;
  }
  // The main file joins the seen ones at the first include, so a file without includes needs no
  // path expansion; from then on an include of the main file is refused too.
  if (!main_unseen_.empty()) {
    seen_files_.insert(ExpandPath(log_.Os(), OsPath(log_.Os(), main_unseen_)));
    main_unseen_.clear();
  }
  const std::string key = ExpandPath(log_.Os(), OsPath(log_.Os(), name));
  if (seen_files_.contains(key)) {
    Error(name + " is included a second time, not read again");
    return false;
  }
  TextFile file(log_.Os());
  if (!file.OpenToRead(name)) {
    Error("cannot include " + name + ": " +
          IOErrorText(IoResultOf(log_.Os(), file.LastFailure()), name));
    return false;
  }
  // Noted only after a successful open, so a file that failed may be named again, but before its
  // lines are read, so it cannot include itself.
  seen_files_.insert(key);
  return ReadLines(file, name, depth + 1, take);
}

void TosserConfigReader::Set(std::string_view argument) {
  // Only the first equals sign splits: set a=b=c gives a the value b=c.
  const std::size_t equals = argument.find('=');
  const std::string name(Trim(argument.substr(0, equals)));
  if (equals == std::string_view::npos || name.empty()) {
    Error("set needs name=value: \"" + std::string(argument) + "\"");
    return;
  }
  SetVariable(name, Unquote(Trim(argument.substr(equals + 1))));
}

bool TosserConfigReader::Condition(std::string_view expression) {
  expression = Trim(expression);
  std::string_view rest;
  const std::string_view first = FirstWordOf(expression, &rest);
  // A lone "not" has nothing to negate and falls through to the error below; "not not a==b" undoes
  // itself.
  if (UpStr(first) == "NOT" && first.size() < expression.size()) return !Condition(rest);
  for (std::size_t i = 0; i + 1 < expression.size(); ++i) {
    // The leftmost operator splits the expression, even one that stands inside quotes.
    const std::string_view op = expression.substr(i, 2);
    if (op != "==" && op != "!=" && op != "=~" && op != "!~") continue;
    const std::string_view left = Unquote(Trim(expression.substr(0, i)));
    const std::string_view right = Unquote(Trim(expression.substr(i + 2)));
    // The right side is the pattern: "hpt" =~ "h*" holds, and !~ turns the result round.
    if (op[1] == '~') return ShellWildcardMatch(right, left) == (op[0] == '=');
    return (UpStr(left) == UpStr(right)) == (op[0] == '=');
  }
  Error("condition not understood: \"" + std::string(expression) + "\"");
  return false;
}

bool TosserConfigReader::Defined(std::string_view name) const {
  return !name.empty() && Lookup(std::string(name)).has_value();
}

std::optional<std::string> TosserConfigReader::Lookup(const std::string& name) const {
  const auto found = variables_.find(name);
  if (found != variables_.end()) return found->second;
  return EnvironmentValue(log_.Os(), name);
}

std::string TosserConfigReader::Expand(std::string_view line) const {
  std::size_t open = line.find('[');
  if (open == std::string_view::npos) return std::string(line);
  std::string out;
  while (open != std::string_view::npos) {
    const std::size_t close = line.find(']', open + 1);
    if (close == std::string_view::npos) break;
    out.append(line.substr(0, open));
    const std::string name(line.substr(open + 1, close - open - 1));
    if (name.empty()) {
      out.append("[]");
    } else if (const auto value = Lookup(name)) {
      out.append(*value);
    }
    // The search goes on behind the closing bracket of the line, not in the inserted value, so a
    // value holding [OS] is not expanded again and cannot loop.
    line.remove_prefix(close + 1);
    open = line.find('[');
  }
  out.append(line);
  return CutText(out);
}

std::string_view TosserConfigReader::StripComment(std::string_view line) const {
  // A comment starts at the comment character at the start of the line or after a blank, so
  // that "-$m" or a "#" inside a path survives; a quoted description may hold one too.
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == comment_char_ && !quoted && (i == 0 || IsBlank(line[i - 1]))) {
      return line.substr(0, i);
    }
  }
  return line;
}

void TosserConfigReader::Error(const std::string& what) {
  log_.LogError(file_ + ", line " + NumToText(line_) + ": " + what);
}

}  // namespace tovik
