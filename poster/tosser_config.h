// Reading a tosser's configuration the way the tosser itself reads it: a station's
// configuration is rarely one file. The hpt tosser's language has includes, variables with
// [name] expansion, conditional blocks and a changeable comment character; the Squish
// tosser's has includes and ";" comments. The reader walks the whole tree and hands on the
// lines that the tosser would act on, one at a time, each with the file and line it came from.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/log_file.h"
#include "support/platform.h"
#include "support/text_file.h"

namespace tovik {

enum class ConfigLanguage {
  kPlain,   // one file, every line as it stands
  kHpt,     // include, set, [name], if/ifdef/ifndef/elseif/else/endif, CommentChar, "#"
  kSquish,  // Include, ";" comments anywhere in a line
};

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> EnvironmentValue(Platform& os, const std::string& name);

// True when `text` matches the shell wildcard `pattern` ("*", "?", "[abc]", "[a-z]",
// "[!abc]"), letter case ignored in both alphabets.
bool ShellWildcardMatch(std::string_view pattern, std::string_view text);

class TosserConfigReader {
 public:
  // Gets each line the tosser reads, comments removed and variables expanded; returns true
  // to stop the reading there.
  using LineHandler = std::function<bool(std::string_view line)>;

  // Malformed constructs are logged as errors through `log`, naming the file and line.
  TosserConfigReader(LogFile& log, ConfigLanguage language);

  // Reads the configuration that starts at `path` through all its includes (a relative include
  // from the current directory, else from the main file's directory). The main file is
  // opened as every configuration is (a failure is shown on the screen); an include that
  // cannot be opened, or that would be read a second time, is logged and passed over.
  // Returns true when the handler stopped the reading.
  bool Read(std::string_view path, const LineHandler& take);
  // The same, from the main file `path` already opened for reading as `main`, which a caller
  // that had to open it anyway hands on instead of opening it twice.
  bool Read(TextFile& main, std::string_view path, const LineHandler& take);

  // Where the line last handed on came from: the file's name as the configuration gives it,
  // and its line number (1 for the first line).
  const std::string& File() const { return file_; }
  int Line() const { return line_; }

  // A variable as a "set" line gives it (an empty value removes it). [OS] and [module] are
  // set from the start.
  void SetVariable(const std::string& name, std::string_view value);

  // Includes deeper than this are taken for a loop through names that we cannot tell apart.
  static constexpr int kMaxIncludeDepth = 32;

 private:
  // One open block of a conditional, in the file that opened it.
  struct Block {
    bool outer_active;  // the lines around the block are read
    bool taken;         // a branch of this block has been read already
    bool active;        // the current branch is read
    bool had_else;
    int line;  // where the block began
  };

  // Reads the lines of one open file; true when the handler stopped the reading.
  bool ReadLines(TextFile& file, const std::string& name, int depth, const LineHandler& take);
  // Handles one line as read; true when the handler stopped the reading.
  bool TakeLine(std::string_view raw, int depth, std::vector<Block>& blocks,
                const LineHandler& take);
  bool Include(std::string_view argument, int depth, const LineHandler& take);
  void Set(std::string_view argument);
  bool Condition(std::string_view expression);
  bool Defined(std::string_view name) const;
  std::string Expand(std::string_view line) const;
  std::optional<std::string> Lookup(const std::string& name) const;
  std::string_view StripComment(std::string_view line) const;
  void Error(const std::string& what);

  LogFile& log_;
  ConfigLanguage language_;
  char comment_char_ = '#';
  std::map<std::string, std::string> variables_;
  std::set<std::string> seen_files_;  // full names of the files read in this run
  // The main file's name, until an include needs its full name in seen_files_ (most
  // configurations include nothing, and the look-up costs a start-up).
  std::string main_unseen_;
  std::string file_;
  std::string base_dir_;  // the main file's directory ("" for the current one), with its "/"
  int line_ = 0;
};

}  // namespace tovik
