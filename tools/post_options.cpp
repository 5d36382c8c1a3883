/*
 * Turns the words of a command line into a PostOptions, or into a help, version or error result.
 * ParsePostOptions runs getopt_long over the two option tables and stores each value, first
 * checking addresses, attributes, sizes and character sets with the small helpers. The getopt
 * globals are shared state: ParsePostOptions moves optind back to return a word, and HptValue
 * moves it on to take one more, so the order of these steps matters and two parses cannot run at
 * once. The words left over are counted only after the scan, when it is known whether a job file
 * was named.
 */
#include "tools/post_options.h"

#include <getopt.h>

#include <charconv>
#include <string>

#include "msgbase/base_files.h"
#include "msgbase/fido_address.h"
#include "poster/poster.h"
#include "support/charsets.h"
#include "support/text.h"

namespace tovik {
namespace {

// Codes of the options that have no short letter.
enum LongOnly : int {
  // These start above every char value, so none can be mistaken for an option letter or for the
  // ':' and '?' that getopt_long returns on errors.
  kOptFromAddr = 256,
  kOptToAddr,
  kOptHpt,
  kOptSquish,
  kOptChrs,
  kOptCharset,
  kOptNoSync,
  kOptConsoleCharset,
};

// The hpt words -nf/-nt and -af/-at read as -n and -a with the letter after them as their
// value; the name or address itself is the next word. -n as a word of its own is the dry run.
constexpr char kShortOptions[] = ":c:j:e:n:a:s:o:z:f:S:dxuqhV";

// 'F' and 'T' stand only for --from and --to: kShortOptions lacks them, so -F and -T are unknown
// options. --dry-run shares the code 'n' with -n but takes no value, which is how the switch tells
// them apart. getopt_long finds the end of the table by the row of zeros, so new rows go above it,
// and a new code needs its own case in the switch.
const option kLongOptions[] = {
    {"config", required_argument, nullptr, 'c'},
    {"jobs", required_argument, nullptr, 'j'},
    {"area", required_argument, nullptr, 'e'},
    {"from", required_argument, nullptr, 'F'},
    {"to", required_argument, nullptr, 'T'},
    {"from-addr", required_argument, nullptr, kOptFromAddr},
    {"to-addr", required_argument, nullptr, kOptToAddr},
    {"subject", required_argument, nullptr, 's'},
    {"origin", required_argument, nullptr, 'o'},
    {"tearline", required_argument, nullptr, 'z'},
    {"flags", required_argument, nullptr, 'f'},
    {"section-size", required_argument, nullptr, 'S'},
    {"hpt", required_argument, nullptr, kOptHpt},
    {"squish", required_argument, nullptr, kOptSquish},
    {"chrs", no_argument, nullptr, kOptChrs},
    {"charset", required_argument, nullptr, kOptCharset},
    {"no-sync", no_argument, nullptr, kOptNoSync},
    {"console-charset", required_argument, nullptr, kOptConsoleCharset},
    {"quiet", no_argument, nullptr, 'q'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"delete", no_argument, nullptr, 'd'},
    {"export", no_argument, nullptr, 'x'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The parsed address serves only as a test and is dropped. The caller keeps the text as typed, so
// 463/7 stays without a zone.
bool CheckAddress(const std::string& text, std::string& error) {
  FidoAddress address;
  if (TextToAddress(text, address)) return true;
  error = "not a FidoNet address: '" + text + "'";
  return false;
}

// Attribute names separated by blanks or commas, read as a job's FLAGS are; every word must
// be one of the names, since a misspelt flag would otherwise be dropped without a word.
bool ReadFlags(std::string_view text, std::uint32_t& attributes, std::string& error) {
  // ParseFlags puts the word it does not know into bad, and the message quotes it.
  std::string bad;
  if (ParseFlags(text, attributes, &bad)) return true;
  error = "unknown attribute '" + bad + "' (known: " + std::string(AttributeWordList()) + ")";
  return false;
}

// The whole text must be one decimal number that fits in 32 bits. from_chars skips no blanks and
// takes no plus sign. For "16k" it stops at the k, so end falls short of the end of the text; "-5"
// is read in full and fails the range test; 3000000000 sets ec. size is written only on success.
bool ReadSize(std::string_view text, std::int32_t& size, std::string& error) {
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) {
    error = "section size must be a number of bytes (0: no limit): '" + std::string(text) + "'";
    return false;
  }
  size = value;
  return true;
}

// The name or address after -nf, -nt, -af or -at: either glued to the word or the next word.
bool HptValue(int argc, char** argv, char option, std::string_view letters, std::string& value,
              std::string& error) {
  // The option as the error message names it: 'n' with the letters "fBot" gives "-nf". substr(0,
  // 1) is valid for empty letters too, and the next test checks for empty before it looks at
  // letters[0].
  const std::string word = std::string("-") + option + std::string(letters.substr(0, 1));
  if (letters.empty() || (letters[0] != 'f' && letters[0] != 't')) {
    error = "unknown option '-" + std::string(1, option) + std::string(letters) + "'";
    return false;
  }
  if (letters.size() > 1) {
    value = std::string(letters.substr(1));
    return true;
  }
  // For "-nf Bot" getopt took "f" as the value, and optind already points at Bot. Stepping past it
  // keeps getopt from reading the name again as an option or as the file to post. The word is
  // taken whatever it looks like, even with a leading dash.
  if (optind >= argc) {
    error = "option '" + word + "' needs a value";
    return false;
  }
  value = argv[optind++];
  return true;
}

}  // namespace

// Fields that no option names keep what the caller put in them, and a later option replaces an
// earlier one for the same field. The options are complete only when the result is kRun, since the
// other results can stop the scan halfway. Each path to kError sets error first. getopt may
// reorder argv.
OptionsResult ParsePostOptions(int argc, char** argv, PostOptions& o, std::string& error) {
  // An early return can leave getopt in the middle of a word of joined letters; in glibc 0, unlike
  // 1, clears that position too.
  optind = 0;  // a fresh scan, also when called more than once
  // Keeps getopt from printing its own messages; the caller gets the text in error.
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
    // optarg is null for an option without a value, and a std::string must not be built from null.
    // The empty value then marks --dry-run in case 'n'.
    std::string value = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'c':
        o.ConfigFile = value;
        o.ConfigGiven = true;
        break;
      case 'j':
        o.JobFile = value;
        break;
      case 'e':
        o.AreaTag = value;
        break;
      case 'F':
        o.FromName = value;
        break;
      case 'T':
        o.ToName = value;
        break;
      case 'n': {
        // "-n" alone took the next word as its value: that word is no hpt name but the next
        // argument, and -n the dry run.
        if (optarg == argv[optind - 1] && optind >= 2 &&
            std::string_view(argv[optind - 2]) == "-n") {
          // For "tovik-post -n tovik.txt" getopt returns with optind 3 and optarg equal to
          // argv[2], while argv[1] is "-n". Setting optind back to 2 makes the next call read
          // tovik.txt as a word of its own; otherwise HptValue would take it for -nt with the name
          // "ovik.txt". With "-nfBot" optarg points inside the word, so the pointer comparison
          // fails and the name is read.
          o.DryRun = true;
          --optind;
          break;
        }
        if (value.empty()) {  // --dry-run
          o.DryRun = true;
          break;
        }
        std::string name;
        // The result goes into name, not value, because the first letter of value must still
        // choose between sender and recipient. HptValue has made sure that it is f or t.
        if (!HptValue(argc, argv, 'n', value, name, error)) return OptionsResult::kError;
        (value[0] == 'f' ? o.FromName : o.ToName) = name;
        break;
      }
      case 'a': {
        std::string address;
        if (!HptValue(argc, argv, 'a', value, address, error)) return OptionsResult::kError;
        if (!CheckAddress(address, error)) return OptionsResult::kError;
        (value[0] == 'f' ? o.FromAddr : o.ToAddr) = address;
        break;
      }
      case kOptFromAddr:
      case kOptToAddr:
        if (!CheckAddress(value, error)) return OptionsResult::kError;
        (c == kOptFromAddr ? o.FromAddr : o.ToAddr) = value;
        break;
      case 's':
        o.Subject = value;
        break;
      case 'o':
        o.Origin = value;
        break;
      case 'z':
        o.TearLine = value;
        break;
      case 'f': {
        // Starts from zero for each -f, so a second -f replaces the first and does not add to it.
        std::uint32_t attributes = 0;
        if (!ReadFlags(value, attributes, error)) return OptionsResult::kError;
        o.Attributes = attributes;
        break;
      }
      case 'S': {
        std::int32_t size = 0;
        if (!ReadSize(value, size, error)) return OptionsResult::kError;
        o.SectionSize = size;
        break;
      }
      case kOptHpt:
        o.HptConfig = value;
        break;
      case kOptSquish:
        o.SquishConfig = value;
        break;
      case kOptChrs:
        o.Chrs = true;
        break;
      case kOptNoSync:
        o.NoSync = true;
        break;
      case kOptCharset:
      case kOptConsoleCharset: {
        // Only the check needs the parsed value; the options keep the name.
        Charset charset;
        if (!ParseCharset(value, charset)) {
          error = "unknown character set '" + value + "' (cp866, utf-8 or koi8-r)";
          return OptionsResult::kError;
        }
        (c == kOptCharset ? o.Charset : o.ConsoleCharset) = value;
        break;
      }
      case 'q':
        o.Quiet = true;
        break;
      case 'd':
        o.EraseFile = true;
        break;
      case 'x':
        // Every posting goes into the echo-toss log already, when one is configured.
        break;
      case 'u':
        error = "-u: posting uuencoded binaries is not supported";
        return OptionsResult::kError;
      // As in other tools, help and version are given on the spot; what follows is not read.
      case 'h':
        return OptionsResult::kHelp;
      case 'V':
        return OptionsResult::kVersion;
      // The colon that begins kShortOptions makes getopt return ':' for a missing value instead of
      // '?'. "file.txt -n" ends up here because no word is left for -n to take. A last "-nf" does
      // not: its f counts as the value, and HptValue reports the missing name.
      case ':':
        if (optopt == 'n') {  // a -n at the very end
          o.DryRun = true;
          break;
        }
        error = "option '" + std::string(argv[optind - 1]) + "' needs a value";
        return OptionsResult::kError;
      default:
        error = "unknown option '" + std::string(argv[optind - 1]) + "'";
        return OptionsResult::kError;
    }
  }
  // GNU getopt moves words that are not options behind the options, so those from optind on are
  // the files, wherever they stood. "report.txt --chrs" ends with argc 3 and optind 2, which makes
  // rest 1.
  const int rest = argc - optind;
  // An empty -j value counts as no job file, and then exactly one file is required.
  if (!o.JobFile.empty()) {
    if (rest > 0) {
      error = "a job file and a file to post cannot be given together";
      return OptionsResult::kError;
    }
  } else if (rest != 1) {
    error =
        rest == 0 ? "no file to post (and no job file)" : "only one file can be posted at a time";
    return OptionsResult::kError;
  } else {
    o.FileName = argv[optind];
  }
  return OptionsResult::kRun;
}

// This text is written by hand, apart from the option tables and from AttributeWordList, so a new
// option or attribute name has to be added here as well. The raw string prints line breaks and
// leading blanks as they stand.
std::string PostUsage() {
  return R"(Usage: tovik-post [OPTION]... FILE
  or:  tovik-post [OPTION]... -j JOBFILE
Post a text file, or the jobs of a job file, into a message area of the tosser configuration.

  -c, --config=CONFIG      read CONFIG instead of ./tovik.cfg (which is optional)
  -j, --jobs=JOBFILE       post the due jobs of JOBFILE, one [section] per job
  -e, --area=TAG           the area to post into
  -nf, --from=NAME         sender name
  -nt, --to=NAME           recipient name
  -af, --from-addr=ADDR    origin address
  -at, --to-addr=ADDR      destination address
  -s, --subject=TEXT       subject
  -o, --origin=TEXT        text of the origin line
  -z, --tearline=TEXT      text after "--- " on the tear line
  -f, --flags=NAMES        attributes, separated by blanks or commas: Pvt Cra Rcv Snt Att
                           Trs Orp K/s Loc Hld FRq RRq RRc ARq URq Sca, or hpt's pvt crash
                           read sent att fwd orphan k/s loc hld xx2 frq rrq cpt arq urq
                           (Loc is always set)
  -S, --section-size=BYTES split larger files into sections of BYTES (0: never)
      --hpt=FILE           find the area in this hpt configuration
      --squish=FILE        find the area in this Squish configuration
      --chrs               add a "CHRS: CP866 2" control line to every message
      --charset=NAME       the files and words given are in NAME: cp866 (default), utf-8
                           or koi8-r; they are stored as CP866
      --no-sync            do not wait for the disk after storing (as SYNC No)
      --console-charset=NAME  the console's charset instead of the locale's: utf-8,
                           koi8-r or cp866
  -q, --quiet              nothing on standard output; warnings and errors still go to
                           standard error and the log (for cron)
  -n, --dry-run            show what would be posted and which files would change;
                           write nothing
  -d, --delete             erase the file once it is posted
  -x, --export             accepted for hpt scripts: the echo-toss log is always written
  -h, --help               show this help and exit
  -V, --version            show the version and exit

Options override the configuration file and the keys of every job. Without -e, FILE goes
into the netmail area of the tosser configuration.
Exit status: 0 when everything due was done, 1 when anything failed (a configuration that
cannot be read, an area not found, a post, the echo-toss log), 2 for a bad command line.
)";
}

std::string PostShortUsage() {
  return "Usage: tovik-post [OPTION]... FILE  or  tovik-post [OPTION]... -j JOBFILE\n"
         "Try 'tovik-post --help' for more information.\n";
}

}  // namespace tovik
