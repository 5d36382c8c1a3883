#include "chat/chat_scanner.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chat/chat_publish.h"
#include "support/address_text.h"
#include "support/dates.h"
#include "support/text.h"

namespace tovik {

namespace {

constexpr int kSecondsPerDay = 24 * 60 * 60;

// The upper case of every byte, as UpStr folds it; lets the per-line tests compare without
// building upper-cased copies.
constexpr const std::array<char, 256>& kUpper = kUpperBytes;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A digit folds to itself alone, and nothing else to a digit.
const bool kDigitsFoldAlone = [] {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (IsDigit(kUpper[static_cast<std::size_t>(b)]) != IsDigit(c) ||
        (IsDigit(c) && kUpper[static_cast<std::size_t>(b)] != c)) {
      return false;
    }
  }
  return true;
}();

// The two texts, of one size, differ only where both hold digits.
bool SameButDigits(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  const auto same_at = [&](std::size_t j) {
    return a[j] == b[j] || (IsDigit(a[j]) && IsDigit(b[j]));
  };
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has the instructions.
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  const auto digits = [&](__m128i v) {
    const __m128i d = _mm_sub_epi8(v, zero);
    return _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
  };
  const auto same16 = [&](std::size_t j) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + j));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + j));
    const __m128i eq = _mm_cmpeq_epi8(x, y);
    return _mm_movemask_epi8(eq) == 0xFFFF ||
           _mm_movemask_epi8(_mm_or_si128(eq, _mm_and_si128(digits(x), digits(y)))) == 0xFFFF;
  };
  if (a.size() >= 16) {
    for (; i + 16 <= a.size(); i += 16) {
      if (!same16(i)) return false;
    }
    // The last bytes as the last sixteen, some of them looked at twice.
    return i == a.size() || same16(a.size() - 16);
  }
#endif
  // Eight bytes at a time: most of them are equal.
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x == y) continue;
    for (std::size_t j = i; j < i + 8; ++j) {
      if (!same_at(j)) return false;
    }
  }
  for (; i < a.size(); ++i) {
    if (!same_at(i)) return false;
  }
  return true;
}

// The first 8 bytes of the text as a word; zero bytes past the end of a shorter text.
std::uint64_t TextWord(std::string_view text) {
  std::uint64_t word = 0;
  if (text.size() >= 8) {
    std::memcpy(&word, text.data(), 8);
    return word;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  return word;
}

// Empties the fields in place: their storage is reused from chat to chat.
void ClearChat(ChatInfo& chat) {
  chat.Date.clear();
  chat.Time.clear();
  chat.Sysop.clear();
  chat.Address.clear();
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline char Upper(char c) { return kUpper[static_cast<unsigned char>(c)]; }

std::size_t SkipBlanks(std::string_view line, std::size_t pos) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  return pos;
}

// The byte is the only one that folds to its upper case.
bool IsCaseless(char c) {
  const char up = Upper(c);
  for (int b = 0; b < 256; ++b) {
    if (kUpper[static_cast<std::size_t>(b)] == up && static_cast<char>(b) != c) return false;
  }
  return up == c;
}

// The bytes of `text`, letter case folded, are those of the upper-cased `up`.
inline bool FoldedEqual(std::string_view text, std::string_view up) {
  for (std::size_t j = 0; j < up.size(); ++j) {
    if (Upper(text[j]) != up[j]) return false;
  }
  return true;
}

// Matches a literal part at `pos` of the line, a run at a time: blanks of the line before each
// run passed, a run of blanks taking any run of blanks (or none), letter case ignored. The
// position after it (and after the line's blanks where the literal ends in blanks), or npos.
// The first `matched` bytes of its first run are already matched (in the word before it),
// when the literal does not begin with blanks.
inline std::size_t MatchRuns(const MarkerTemplate::Part& part, std::string_view line,
                             std::size_t pos, std::size_t matched = 0) {
  const char* lit = part.text.data();
  for (const MarkerTemplate::Part::Run& run : part.runs) {
    const std::size_t from = run.from + matched, size = run.size - matched;
    matched = 0;
    pos = SkipBlanks(line, pos);
    if (line.size() - pos < size) return std::string_view::npos;
    const char* at = line.data() + pos;
    if (run.caseless) {
      // Short runs: compared in place, without a call.
      for (std::size_t j = 0; j < size; ++j) {
        if (at[j] != lit[from + j]) return std::string_view::npos;
      }
    } else if (!FoldedEqual(std::string_view(at, size), std::string_view(lit + from, size))) {
      return std::string_view::npos;
    }
    pos += size;
  }
  // Blanks after the last run, or of a literal of blanks alone, take the line's blanks.
  if (part.runs.empty() || part.runs.back().from + part.runs.back().size < part.text.size()) {
    pos = SkipBlanks(line, pos);
  }
  return pos;
}

// The end of `count` words from `pos` (which stands on a non-blank), or npos when the line has
// fewer; `last_start` gets where the last word begins.
std::size_t WordsEnd(std::string_view line, std::size_t pos, std::int32_t count,
                     std::size_t& last_start) {
  for (std::int32_t n = 0; n < count; ++n) {
    pos = SkipBlanks(line, pos);
    if (pos >= line.size()) return std::string_view::npos;
    last_start = pos;
    while (pos < line.size() && !IsBlank(line[pos])) ++pos;
  }
  return pos;
}

const struct {
  std::string_view name;
  MarkerField field;
} kFieldNames[] = {{"@DATE", MarkerField::kDate},
                   {"@TIME", MarkerField::kTime},
                   {"@SYSOP", MarkerField::kSysop},
                   {"@ADDR", MarkerField::kAddr},
                   {"@SKIP", MarkerField::kSkip}};

void SetValue(MarkerValues* values, MarkerField field, std::string_view value) {
  if (values == nullptr) return;
  switch (field) {
    case MarkerField::kDate:
      values->Date = value;
      break;
    case MarkerField::kTime:
      values->Time = value;
      break;
    case MarkerField::kSysop:
      values->Sysop = value;
      break;
    case MarkerField::kAddr:
      values->Address = value;
      break;
    default:
      break;
  }
}

}  // namespace

MarkerTemplate::MarkerTemplate(std::string_view tmpl) {
  std::string literal;
  auto flush = [&] {
    if (literal.empty()) return;
    Part part;
    part.text = std::move(literal);
    parts_.push_back(std::move(part));
    literal.clear();
  };
  std::size_t i = 0;
  while (i < tmpl.size()) {
    MarkerField field = MarkerField::kText;
    std::size_t name_size = 0;
    if (tmpl[i] == '@') {
      for (const auto& f : kFieldNames) {
        std::string_view here = tmpl.substr(i, f.name.size());
        if (here.size() == f.name.size() &&
            std::equal(here.begin(), here.end(), f.name.begin(),
                       [](char a, char b) { return Upper(a) == b; })) {
          field = f.field;
          name_size = f.name.size();
          break;
        }
      }
    }
    if (field == MarkerField::kText) {
      literal.push_back(Upper(tmpl[i++]));
      continue;
    }
    flush();
    i += name_size;
    Part part;
    part.field = field;
    if (i < tmpl.size() && tmpl[i] == '(') {
      std::size_t close = tmpl.find(')', i);
      std::size_t end = close == std::string_view::npos ? tmpl.size() : close;
      part.words = std::max<std::int32_t>(0, NumOrZero(tmpl.substr(i + 1, end - i - 1)));
      i = close == std::string_view::npos ? tmpl.size() : close + 1;
    }
    parts_.push_back(std::move(part));
  }
  flush();
  for (Part& part : parts_) {
    if (part.field != MarkerField::kText) continue;
    part.first = part.text.find_first_not_of(" \t");
    if (part.first == std::string::npos) continue;
    part.first_byte = part.text[part.first];
    const char want = part.first_byte;
    part.first_caseless = static_cast<unsigned char>(want) < 0x80 && !(want >= 'A' && want <= 'Z');
  }
  for (Part& part : parts_) {
    const std::string& lit = part.text;
    for (std::size_t at = 0; at < lit.size();) {
      if (IsBlank(lit[at])) {
        ++at;
        continue;
      }
      Part::Run run;
      run.from = static_cast<std::uint32_t>(at);
      while (at < lit.size() && !IsBlank(lit[at])) ++at;
      run.size = static_cast<std::uint32_t>(at - run.from);
      run.caseless = std::all_of(lit.begin() + run.from, lit.begin() + at, IsCaseless);
      part.runs.push_back(run);
    }
  }
  blank_first_ = !tmpl.empty() && IsBlank(tmpl.front());
  has_addr_ = Has(MarkerField::kAddr);
  digits_free_ = kDigitsFoldAlone && std::none_of(parts_.begin(), parts_.end(), [](const Part& p) {
                   return std::any_of(p.text.begin(), p.text.end(), IsDigit);
                 });
  if (!parts_.empty() && parts_.back().field == MarkerField::kText && !parts_.back().runs.empty()) {
    const Part& last = parts_.back();
    const Part::Run& run = last.runs.back();
    // Counted words before a literal of one run may hold that run's first bytes.
    const bool may_split = last.runs.size() == 1 && run.from == 0 && parts_.size() > 1 &&
                           parts_[parts_.size() - 2].words > 0;
    last_bytes_ = may_split ? last.text.substr(run.from + run.size - 1, 1)
                            : last.text.substr(run.from, run.size);
  }
}

bool MarkerTemplate::Has(MarkerField field) const {
  return std::any_of(parts_.begin(), parts_.end(),
                     [field](const Part& p) { return p.field == field; });
}

void MarkerTemplate::AddStarts(LineStarts& starts) const {
  if (blank_first_) starts.after_blanks = true;
  // A template that begins with a field, or has nothing to match, matches lines that begin
  // with anything.
  if (parts_.empty() || parts_[0].field != MarkerField::kText) {
    starts.any = true;
    return;
  }
  const std::string& lit = parts_[0].text;
  auto first = std::find_if(lit.begin(), lit.end(), [](char c) { return !IsBlank(c); });
  if (first == lit.end()) {
    starts.any = true;
    return;
  }
  // Blanks match loosely, so only the literal's first run of other bytes is sure to stand as
  // it is; each of its bytes in either letter case.
  const std::string_view run(
      &*first, static_cast<std::size_t>(std::find_if(first, lit.end(), IsBlank) - first));
  std::array<std::string, LineStarts::kMaxLength> cases;
  const std::size_t n = std::min(run.size(), cases.size());
  for (std::size_t j = 0; j < n; ++j) {
    for (int b = 0; b < 256; ++b) {
      if (kUpper[static_cast<std::size_t>(b)] == run[j]) cases[j].push_back(static_cast<char>(b));
    }
  }
  starts.AddBeginning(n, [&cases](std::size_t j) { return std::string_view(cases[j]); });
}

namespace {

// Work enough for any real marker line; a line that needs more is too ambiguous to be one.
constexpr int kMatchSteps = 4096;

struct Reading {
  MarkerValues values;
  std::size_t sysop_end = 0;  // where the name ends in the line
};

// Goes through every reading of a line as the template's parts, depth first; `visit` returns
// false to end the walk. The reading is built in place: a part sets its own field before it
// goes on, and every reading that reaches the end has set each field on its way there.
template <typename Visit>
class ReadingWalk {
 public:
  using Part = MarkerTemplate::Part;
  ReadingWalk(const std::vector<Part>& parts, std::string_view line, Visit& visit)
      : parts_(parts.data()), count_(parts.size()), line_(line), visit_(visit) {}

  // False when the walk was given up for want of steps.
  bool Run() {
    Walk(0, 0);
    return !exhausted_;
  }

 private:
  void Set(MarkerField field, std::size_t from, std::size_t to) {
    SetValue(&reading_.values, field, line_.substr(from, to - from));
    if (field == MarkerField::kSysop) reading_.sysop_end = to;
  }

  std::size_t Trimmed(std::size_t from, std::size_t to) const {
    while (to > from && IsBlank(line_[to - 1])) --to;
    return to;
  }

  void Walk(std::size_t i, std::size_t pos) {
    if (stopped_) return;
    if (++steps_ > kMatchSteps) {
      stopped_ = exhausted_ = true;
      return;
    }
    if (i == count_) {
      // A template that ends in counted words passes over what follows them; its last literal
      // meets the end of the line.
      const bool at_end = count_ == 0 || parts_[count_ - 1].field != MarkerField::kText ||
                          SkipBlanks(line_, pos) == line_.size();
      if (at_end && !visit_(reading_)) stopped_ = true;
      return;
    }
    const Part& part = parts_[i];
    if (part.field == MarkerField::kText) {
      const std::size_t after = MatchRuns(part, line_, pos);
      if (after != std::string_view::npos) Walk(i + 1, after);
      return;
    }
    const std::size_t start = SkipBlanks(line_, pos);
    const Part* next = i + 1 < count_ ? &parts_[i + 1] : nullptr;
    const bool literal_next = next != nullptr && next->field == MarkerField::kText;
    if (part.words > 0) {
      std::size_t last_start = start;
      const std::size_t end = WordsEnd(line_, start, part.words, last_start);
      if (end == std::string_view::npos) return;
      Set(part.field, start, end);
      Walk(i + 1, end);
      if (!literal_next) return;
      // The last word may hold the literal's first characters: "10:00:50]" before "] - ".
      std::string_view lit = next->text;
      for (std::size_t k = 1; k < end - last_start && k <= lit.size() && !IsBlank(lit[k - 1]);
           ++k) {
        if (FoldedEqual(line_.substr(end - k, k), lit.substr(0, k))) {
          const std::size_t after = MatchRuns(*next, line_, end, k);
          if (after != std::string_view::npos) {
            Set(part.field, start, end);
            Walk(i + 2, after);
          }
        }
      }
    } else if (literal_next) {
      if (next->first == std::string::npos) {
        Set(part.field, start, start);
        Walk(i + 1, start);
        return;
      }
      // Every place where the next literal is found: blanks before it are its own.
      const char want = next->first_byte;
      // A byte without letter case is searched for; a letter is compared in either case.
      const bool caseless = next->first_caseless;
      for (std::size_t at = start; at < line_.size() && !stopped_; ++at) {
        if (caseless) {
          const void* hit = std::memchr(line_.data() + at, want, line_.size() - at);
          if (hit == nullptr) break;
          at = static_cast<std::size_t>(static_cast<const char*>(hit) - line_.data());
        } else if (Upper(line_[at]) != want) {
          continue;
        }
        if (MatchRuns(*next, line_, at) != std::string_view::npos) {
          Set(part.field, start, Trimmed(start, at));
          Walk(i + 1, at);
        }
      }
    } else if (next != nullptr) {
      std::size_t end = start;
      while (end < line_.size() && !IsBlank(line_[end])) ++end;  // one word
      Set(part.field, start, end);
      Walk(i + 1, end);
    } else {
      Set(part.field, start, Trimmed(start, line_.size()));
      Walk(i + 1, line_.size());
    }
  }

  const Part* parts_;
  std::size_t count_;
  std::string_view line_;
  Visit& visit_;
  Reading reading_;
  int steps_ = 0;
  bool stopped_ = false;
  bool exhausted_ = false;
};

// The address as it compares: a missing point is point 0.
std::string AddressKey(std::string_view text) {
  LongAddress parsed;
  TextToLongAddress(text, parsed);
  return LongAddressToText(parsed);
}

}  // namespace

bool MarkerTemplate::Match(std::string_view line, MarkerValues* values,
                           const MatchRules* rules) const {
  if (values != nullptr) *values = MarkerValues{};
  line = line.substr(0, std::min(line.size(), kMaxTextLength));
  const bool must_read = has_addr_ && (rules == nullptr || rules->address_must_read);
  // Before the tests below: they do not look at digits either.
  if (digits_free_ && last_.valid && last_.must_read == must_read &&
      SameButDigits(line, std::string_view(last_.line, last_.line_size))) {
    if (last_.matched && values != nullptr) {
      std::string_view* v[4] = {&values->Date, &values->Time, &values->Sysop, &values->Address};
      for (int f = 0; f < 4; ++f) {
        if (last_.from[f] >= 0) {
          *v[f] = line.substr(static_cast<std::size_t>(last_.from[f]),
                              static_cast<std::size_t>(last_.size[f]));
        }
      }
    }
    return last_.matched;
  }
  // The mailer writes its markers at the start of the line; typed lines it indents.
  if (!blank_first_ && !line.empty() && IsBlank(line.front())) return false;
  if (!last_bytes_.empty()) {
    // The last literal ends the line: most lines that are no marker end otherwise.
    std::size_t end = line.size();
    while (end > 0 && IsBlank(line[end - 1])) --end;
    const std::size_t n = last_bytes_.size();
    if (end < n || !FoldedEqual(line.substr(end - n, n), last_bytes_)) return false;
  }
  return MatchReadings(line, values, rules, must_read);
}

// Out of line: the tests above, which most lines end at, need none of its set-up.
[[gnu::noinline]] bool MarkerTemplate::MatchReadings(std::string_view line, MarkerValues* values,
                                                     const MatchRules* rules,
                                                     bool must_read) const {
  const bool overriding = rules != nullptr && rules->overriding && has_addr_;
  std::optional<Reading> chosen;
  std::string chosen_key;  // made when a second reading comes: most lines read one way
  bool overridden = false;
  bool ambiguous = false;
  // A line that reads one way needs no more: the caller judges its address. Of one that
  // reads more ways, each address is weighed.
  bool first_weighed = false;
  int visits = 0;
  auto visit = [&](const Reading& r) {
    ++visits;
    if (must_read && !AddressReads(r.values.Address)) return true;
    if (!chosen) {
      chosen = r;
      return true;
    }
    if (overriding && !first_weighed) {
      first_weighed = true;
      if (rules->overriding(chosen->values.Address)) {
        overridden = true;
        return false;
      }
    }
    if (overriding && rules->overriding(r.values.Address)) {
      chosen = r;
      overridden = true;
      return false;
    }
    if (has_addr_ && !ambiguous) {
      if (chosen_key.empty()) chosen_key = AddressKey(chosen->values.Address);
      ambiguous = AddressKey(r.values.Address) != chosen_key;
    }
    if (r.sysop_end > chosen->sysop_end) chosen = r;
    return true;
  };
  const bool complete = ReadingWalk<decltype(visit)>(parts_, line, visit).Run();
  const bool matched = chosen && (overridden || (complete && !ambiguous));
  // One reading or none: the bad-address rule and the address comparison had no say.
  if (digits_free_ && visits <= 1) {
    last_.valid = true;
    last_.must_read = must_read;
    last_.matched = matched;
    last_.line_size = line.size();
    std::memcpy(last_.line, line.data(), line.size());
    if (matched) {
      const std::string_view v[4] = {chosen->values.Date, chosen->values.Time, chosen->values.Sysop,
                                     chosen->values.Address};
      for (int f = 0; f < 4; ++f) {
        last_.from[f] =
            v[f].data() == nullptr ? -1 : static_cast<std::int32_t>(v[f].data() - line.data());
        last_.size[f] = static_cast<std::int32_t>(v[f].size());
      }
    }
  }
  if (!matched) return false;
  if (values != nullptr) *values = chosen->values;
  return true;
}

bool AddressReads(std::string_view text) {
  std::size_t pos = SkipBlanks(text, 0);
  std::size_t end = text.size();
  while (end > pos && IsBlank(text[end - 1])) --end;
  text = text.substr(pos, end - pos);
  std::size_t i = 0;
  auto number = [&] {
    std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > from;
  };
  auto sign = [&](char c) {
    if (i >= text.size() || text[i] != c) return false;
    ++i;
    return true;
  };
  if (!(number() && sign(':') && number() && sign('/') && number())) return false;
  if (sign('.') && !number()) return false;
  if (sign('@')) {
    if (i == text.size()) return false;
    while (i < text.size() && !IsBlank(text[i])) ++i;
  }
  return i == text.size();
}

ChatScanner::ChatScanner(const ChatConfig& config, LogFile& log, const DateTimeRec& today)
    : source_os_(log.Os()),
      ChatLogFile(source_os_),
      config_(config),
      log_(log),
      today_(today),
      end_(config.ChatEnd),
      ahead_(log.Os()) {
  source_.path = config.ChatLog;
  std::string_view begin = config.ChatBegin;
  std::size_t split = begin.find("\\n");
  if (config.LogStyle == 2 && split != std::string_view::npos) {
    begin_first_ = MarkerTemplate(begin.substr(0, split));
    begin_second_ = MarkerTemplate(begin.substr(split + 2));
  } else {
    begin_first_ = MarkerTemplate(begin);
  }
  // Lines that begin with blanks match only templates that do: the skips and copies of a
  // chat's lines pass over them unless a template begins so. (The scan between chats stops at
  // them as ever: where it stops, a step begins, and a kept chat is read again from there.)
  old_chat_starts_.after_blanks = false;
  // The address is what a chat's reports go to: a line that gives none that reads is chat
  // text, not a marker. Templates without the field are taken at their word.
  begin_first_.AddStarts(begin_starts_);
  end_.AddStarts(end_starts_);
  begin_first_.AddStarts(old_chat_starts_);
  end_.AddStarts(old_chat_starts_);
  needs_address_ = (config.LogStyle == 1 || config.LogStyle == 2) &&
                   (begin_first_.Has(MarkerField::kAddr) || begin_second_.Has(MarkerField::kAddr));
  for (MatchRules* rules : {&first_rules_, &second_rules_}) {
    rules->address_must_read = needs_address_;
    rules->overriding = [this](std::string_view address) { return !IsNotBad(address); };
  }
}

bool ChatScanner::OpenChatLog() {
  waiting_ = false;
  source_os_.compressed_path = source_.compressed ? source_.path : std::string();
  // Mailers end lines with CR LF, LF or CR alone.
  ChatLogFile.SetCrEndsLine(true);
  line_held_ = false;
  return ChatLogFile.OpenToRead(source_.path);
}

bool ChatScanner::CopyPlainChatLines(TextFile& report, std::string_view keep_off, bool* copied) {
  return ChatLogFile.CopyPlainLines(report, old_chat_starts_, keep_off, copied);
}

bool ChatScanner::IsBeginLine(std::string_view line) const {
  return begin_starts_.Begins(line) && begin_first_.Match(line, nullptr, &first_rules_);
}

bool ChatScanner::IsEndLine(std::string_view line) const {
  return end_starts_.Begins(line) && end_.Match(line, nullptr);
}

void ChatScanner::HoldLine(std::string_view line) {
  held_line_.assign(line);
  line_held_ = true;
}

ChatScanner::ChatLine ChatScanner::NextChatLine(std::string_view& line) {
  if (line_held_) return ChatLine::kNextChat;
  if (!ChatLogFile.NextLine(line)) {
    line = {};
    return ChatLine::kLogEnd;
  }
  if (IsChatEnd(line)) return ChatLine::kEnd;
  if (IsBeginLine(line)) {
    HoldLine(line);
    LogUnfinished();
    return ChatLine::kNextChat;
  }
  return ChatLine::kText;
}

std::int64_t ChatScanner::LastMarkerStart() {
  if (last_marker_ != kNotLookedFor) return last_marker_;
  // What cannot be looked at is taken for a marker at the end, as a chat was taken before it
  // could wait.
  last_marker_ = INT64_MAX;
  // Nothing more is written to a compressed file: what it holds of a chat is all there is.
  // (A renamed one the mailer may write on until it opens its log again.)
  if (source_.compressed) return last_marker_;
  Platform& os = log_.Os();
  FileInfo info;
  if (os.Stat(source_.path, &info) != 0) return last_marker_;
  ahead_.SetCrEndsLine(true);
  if (!ahead_.OpenToRead(source_.path)) return last_marker_;
  // Windows from the end of the log back, each read from its first whole line to the first
  // line of the window after it: the last chat's end is near the end.
  constexpr std::int64_t kWindow = 64 * 1024;
  std::int64_t until = INT64_MAX;  // where the window after this one begins its lines
  // What lies before the scan's start is settled: it is not read again.
  const std::int64_t floor = std::min(source_.from, info.size);
  for (std::int64_t from = std::max<std::int64_t>(floor, info.size - kWindow);;
       from = std::max<std::int64_t>(floor, from - kWindow)) {
    if (!ahead_.SeekTo(from)) break;
    std::string_view line;
    // A window that starts inside a line begins with the next one.
    if (from > floor && !ahead_.NextLine(line)) break;
    const std::int64_t first = ahead_.Tell();
    std::int64_t found = -1;
    for (std::int64_t at = first; at < until && ahead_.NextLine(line); at = ahead_.Tell()) {
      if (IsEndLine(line) || IsBeginLine(line)) found = at;
    }
    if (found >= 0 || from == floor) {
      last_marker_ = found;
      break;
    }
    until = std::min(until, first);
  }
  ahead_.Close();
  return last_marker_;
}

bool ChatScanner::ChatWaits() {
  // A marker after the chat's begin ends it: its own end, or the next chat's begin.
  if (LastMarkerStart() >= ChatLogFile.Tell()) return false;
  // The mailer may still be writing it; a log left alone long enough has lost its end.
  Platform& os = log_.Os();
  FileInfo info;
  const bool idle =
      config_.OpenChatWait <= 0 ||
      (os.Stat(source_.path, &info) == 0 && ClockSeconds(os.Now()) - ClockSeconds(info.modified) >=
                                                std::int64_t{config_.OpenChatWait} * 60);
  if (!idle) {
    if (!list_waiting_) {
      log_.LogLine(CutText("Not finished yet: " + ChatName(Chat) + "; left for a later run"));
    }
    return true;
  }
  if (!list_waiting_) LogUnfinished();
  return false;
}

void ChatScanner::LogUnfinished() {
  log_.LogLine(CutText("Without its end marker: " + ChatName(Chat) + "; reported as it stands"));
}

std::string ChatScanner::ReadChatLine() {
  std::string_view line;
  return std::string(ChatLogFile.NextLine(line) ? line : std::string_view());
}

bool ChatScanner::ScanChatLog(const ChatHandler& handler) {
  ChatLogSource whole;
  whole.path = config_.ChatLog;
  return ScanChatSource(whole, handler);
}

bool ChatScanner::ScanChatSource(const ChatLogSource& source, const ChatHandler& handler) {
  source_ = source;
  last_marker_ = kNotLookedFor;
  keep_from_ = INT64_MAX;
  settled_until_ = read_until_ = source.from;
  cut_begin_ = false;
  if (!OpenChatLog()) return false;
  if (source.from > 0 && (!ChatLogFile.SeekTo(source.from) || ChatLogFile.Tell() != source.from)) {
    ChatLogFile.Close();
    return false;
  }
  std::string_view line;
  // Where this step of the scan began: a held line came out of the step before, and a scan
  // from that step's start comes to it again.
  std::int64_t step_from = ChatLogFile.Tell();
  // Only a line that may be a begin marker's first line does anything here.
  bool have = ChatLogFile.NextLineStarting(line, begin_starts_);
  std::string current;  // a held line, kept while IsChatBegin may hold the next one
  while (have) {
    bool pending = false;  // `line` is a begin marker the old chat's skip stopped at
    chat_from_ = step_from;
    const bool begins = IsChatBegin(line);
    if (cut_begin_) {
      // Its second line is not written yet.
      KeepChat();
      break;
    }
    if (begins) {
      if (!IsNotBad(Chat.Address)) {
        SkipChat();
      } else if (ChatWaits()) {
        // Everything after its begin marker is its text.
        waiting_ = true;
        KeepChat();
        if (list_waiting_) handler(*this);
        break;
      } else {
        handler(*this);
      }
    } else if (begin_matched_) {
      // An old chat is passed over as a whole: left to the line-by-line scan, its end marker
      // would eat the next chat's first line.
      pending = SkipOldChat(line);
    }
    if (begin_matched_) ClearChat(Chat);
    if (line_held_) {
      line_held_ = false;
      current.swap(held_line_);
      line = current;
      have = true;
    } else {
      if (!pending) step_from = ChatLogFile.Tell();
      have = pending || ChatLogFile.NextLineStarting(line, begin_starts_);
    }
  }
  // A scan that stopped at a waiting chat has read no further than it.
  read_until_ = waiting_ || cut_begin_ ? chat_from_ : ChatLogFile.Tell();
  const bool failed = ChatLogFile.ReadFailed();
  ChatLogFile.Close();
  settled_until_ = read_until_;
  // A line without its end may be one the mailer is writing now.
  if (!source_.compressed && !failed) {
    settled_until_ = AfterLastLineEnd(log_.Os(), source_.path, settled_until_);
  }
  if (failed) settled_until_ = source_.from;  // what was read may not be all there is
  settled_until_ = std::clamp(std::min(settled_until_, keep_from_), source_.from,
                              std::max(source_.from, read_until_));
  return true;
}

bool ChatScanner::IsChatBegin(std::string_view line) {
  MarkerValues first, second;
  begin_matched_ = begin_starts_.Begins(line) && begin_first_.Match(line, &first, &first_rules_);
  if (!begin_matched_) return false;
  ClearChat(Chat);
  if (config_.LogStyle == 2) {
    // Reading the second line may reuse the bytes that the first one's values point into: the
    // file then moves the first line onto a copy, and the values follow it.
    std::string_view kept = line, next;
    bool more = ChatLogFile.NextLineKeeping(next, kept);
    if (kept.data() != line.data()) {
      auto moved = [&](std::string_view v) {
        return v.data() == nullptr
                   ? v
                   : std::string_view(kept.data() + (v.data() - line.data()), v.size());
      };
      first = MarkerValues{moved(first.Date), moved(first.Time), moved(first.Sysop),
                           moved(first.Address)};
    }
    if (!more && !ChatLogFile.ReadFailed() && !source_.compressed) cut_begin_ = true;
    if (!more || !begin_second_.Match(next, &second, &second_rules_)) {
      // Not a marker pair: the line after it is scanned in its own right.
      begin_matched_ = false;
      if (more) HoldLine(next);
      return false;
    }
  }
  auto pick = [](std::string_view a, std::string_view b) { return a.empty() ? b : a; };
  // Where an address must read, the halves' readings were taken only with one that reads: the
  // address is the first half's when its template has the field (a reading that gave none
  // could not be taken), else the second half's.
  const std::string_view address = pick(first.Address, second.Address);
  if (config_.LogStyle != 1 && config_.LogStyle != 2) return WithinPeriod(Chat.Date);
  // The values come from the remote side too: what they hold goes into headers and lines.
  const auto take = [](std::string& to, std::string_view value) {
    if (HasControls(value)) {
      to = CutText(VisibleControls(value));
    } else {
      to.assign(value);
    }
  };
  // Nothing of an old chat is used: not its time, which must never give a talk length that a
  // report shows. A date as the log has it is tested before it is taken.
  const std::string_view date = pick(first.Date, second.Date);
  if (!HasControls(date)) {
    if (!WithinPeriod(date)) return false;
    Chat.Date.assign(date);
  } else {
    take(Chat.Date, date);
    if (!WithinPeriod(Chat.Date)) return false;
  }
  take(Chat.Time, pick(first.Time, second.Time));
  take(Chat.Sysop, pick(first.Sysop, second.Sysop));
  take(Chat.Address, address);
  return true;
}

bool ChatScanner::IsChatEnd(std::string_view line) {
  // Most lines a report copies are told from an end marker by their first bytes.
  if (!end_starts_.Begins(line)) return false;
  MarkerValues values;
  if (!end_.Match(line, &values)) return false;
  end_time_.assign(values.Time);
  start_time_ = Chat.Time;
  talk_pending_ = true;
  return true;
}

const std::string& ChatScanner::TalkLength() {
  if (talk_pending_) {
    talk_pending_ = false;
    // In 64 bits: times read from a damaged log may be anything a 32-bit number holds.
    std::int64_t seconds =
        std::int64_t{TimeToSeconds(end_time_, ':')} - std::int64_t{TimeToSeconds(start_time_, ':')};
    // A talk that goes on past midnight ends "earlier" than it began.
    if (seconds < 0) seconds += kSecondsPerDay;
    seconds = std::clamp<std::int64_t>(seconds, INT32_MIN, INT32_MAX);
    talk_length_ = SecondsToTime(static_cast<std::int32_t>(seconds), ':');
  }
  return talk_length_;
}

bool ChatScanner::WithinPeriod(std::string_view date) const {
  PeriodSlot* set = nullptr;
  std::uint64_t key[3] = {0, 0, 0};
  const auto same = [&key](const PeriodSlot& slot) {
    return slot.key[0] == key[0] && slot.key[1] == key[1] && slot.key[2] == key[2];
  };
  if (!date.empty() && date.size() <= kPeriodTextMax) {
    // Made in registers: words read back from bytes just stored would wait for the stores.
    for (std::size_t w = 0; w * 8 < date.size(); ++w) key[w] = TextWord(date.substr(w * 8));
    key[2] |= std::uint64_t{date.size()} << 56;
    // Neighbouring chats mostly share their day: the last text is kept beside the table.
    if (same(last_period_)) return last_period_.within;
    if (!periods_) periods_ = std::make_unique<PeriodSlot[]>(std::size_t{2} << kPeriodSetBits);
    const std::uint64_t mixed = (key[0] * 0x9E3779B97F4A7C15u) ^ (key[1] * 0xC2B2AE3D27D4EB4Fu) ^
                                (key[2] * 0x165667B19E3779F9u);
    set = &periods_[2 * (mixed >> (64 - kPeriodSetBits))];
    if (same(set[1])) std::swap(set[0], set[1]);
    if (same(set[0])) {
      last_period_ = set[0];
      return set[0].within;
    }
  }
  DateTimeRec chat_date;
  // A chat that cannot be placed in time is reported all the same (the journal keeps it to
  // once); a yearless date counts in the year that puts it on or before today.
  const bool placed = ReadChatDate(date, config_.DateFormat, today_, chat_date);
  const bool within = !placed || DaysBetween(today_, chat_date) <= config_.ChatPeriod;
  if (set != nullptr) {
    set[1] = set[0];
    std::memcpy(set[0].key, key, sizeof key);
    set[0].within = within;
    last_period_ = set[0];
  }
  return within;
}

bool ChatScanner::IsNotBad(std::string_view address) const {
  LongAddress parsed;
  TextToLongAddress(address, parsed);
  std::string text = LongAddressToText(parsed);
  for (const LongAddress& bad : config_.BadList) {
    if (LongAddressToText(bad) == text) return false;
  }
  return true;
}

void ChatScanner::SkipChat() {
  log_.LogLine("Skipping " + Chat.Address);
  SkipToChatEnd();
}

bool ChatScanner::SkipOldChat(std::string_view& line) {
  // An old chat that lost its end marker must not take a recent chat with it: a begin
  // marker dated within the period ends the skip and is scanned as the begin it is.
  bool recent_begin = false;
  MarkerValues values;
  ChatLogFile.NextLineWhere(line, old_chat_starts_, [&](std::string_view l) {
    if (begin_starts_.Begins(l) && begin_first_.Match(l, &values) && WithinPeriod(values.Date)) {
      recent_begin = true;
      return true;
    }
    // Its end marker is only passed: IsChatEnd would make its talk length the one that
    // the next report shows.
    return end_starts_.Begins(l) && end_.Match(l, nullptr);
  });
  return recent_begin;
}

void ChatScanner::SkipToChatEnd() {
  std::string_view line;
  bool ended = false;
  if (ChatLogFile.NextLineWhere(line, old_chat_starts_,
                                [&](std::string_view l) {
                                  ended = IsChatEnd(l);
                                  return ended || IsBeginLine(l);
                                }) &&
      !ended) {
    HoldLine(line);
  }
}

}  // namespace tovik
