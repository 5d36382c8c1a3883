// The command line of tovik-post: our own options, short and long, and the option words of
// the hpt tosser's "post" command (-nf, -nt, -af, -at, -s, -e, -z, -o, -f, -d, -x, -u), so
// that a sysop's posting script works with only the command name changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chat/chat_config.h"
#include "tools/version.h"

namespace tovik {

struct PostOptions {
  std::string ConfigFile{kConfigFileName};  // the one tovik reads
  bool ConfigGiven = false;                 // -c: the file must then be there
  std::string JobFile;                      // -j
  std::string FileName;                     // the one file to post

  // Values that override the configuration and the jobs; unset ones leave them alone.
  std::optional<std::string> AreaTag;
  std::optional<std::string> FromName;
  std::optional<std::string> ToName;
  std::optional<std::string> FromAddr;  // address texts, checked while parsing
  std::optional<std::string> ToAddr;
  std::optional<std::string> Subject;
  std::optional<std::string> Origin;
  std::optional<std::string> TearLine;
  std::optional<std::uint32_t> Attributes;
  std::optional<std::int32_t> SectionSize;
  std::optional<std::string> HptConfig;
  std::optional<std::string> SquishConfig;
  std::optional<std::string> Charset;         // --charset: the name, checked while parsing
  std::optional<std::string> ConsoleCharset;  // --console-charset: the console's charset
  bool Quiet = false;                         // -q: nothing on standard output
  bool DryRun = false;                        // -n: show what would be done, write nothing
  bool Chrs = false;                          // add the character-set control line
  bool EraseFile = false;                     // -d: erase a file once it is posted
  bool NoSync = false;                        // --no-sync: do not wait for the disk (SYNC No)
};

enum class OptionsResult {
  kRun,
  kHelp,
  kVersion,
  kError,  // `error` says why
};

// Reads the arguments (argv[0] is the program name). Every option is checked here, so that a
// run never starts with half of what the sysop asked for.
OptionsResult ParsePostOptions(int argc, char** argv, PostOptions& options, std::string& error);

// The --help text.
std::string PostUsage();
// The two lines that follow a command-line error on standard error.
std::string PostShortUsage();

}  // namespace tovik
