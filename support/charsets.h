// The character sets that text reaches a station in, besides the station's own CP866: UTF-8
// (Linux editors and scripts, newer readers) and KOI8-R (Unix mail of old). Text that comes in
// is turned into CP866; stored text that names another set is turned into UTF-8 to be shown.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

enum class Charset { kCp866, kUtf8, kKoi8r };

// A set's name as a sysop writes it ("cp866", "866", "ibm866", "utf-8", "utf8", "koi8-r",
// "koi8r"; any letter case); false for any other name.
bool ParseCharset(std::string_view name, Charset& charset);
std::string_view CharsetName(Charset charset);

// The set that a CHRS control line's value names ("UTF-8 4", "KOI8-R 2", "CP866 2"); CP866
// for any other or no value (the station's own set).
Charset CharsetOfChrs(std::string_view value);

// Text in `from` as CP866. A character that CP866 lacks, and a byte that is no part of a
// well-formed UTF-8 sequence, becomes "?".
std::string ToCp866(std::string_view text, Charset from);
// Text in `from` as UTF-8; malformed UTF-8 bytes become U+FFFD.
std::string ToUtf8(std::string_view text, Charset from);
// CP866 text in `to`; a character that `to` lacks becomes "?".
std::string FromCp866(std::string_view text, Charset to);

// True when the text is well-formed UTF-8 and holds at least one sequence of two or more
// bytes: a file written in UTF-8, not CP866 (whose Russian letters almost never form such
// sequences throughout a text).
bool LooksLikeUtf8(std::string_view text);

}  // namespace tovik
