#include "chat/chat_journal.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "chat/chat_date.h"
#include "support/dates.h"
#include "support/own_file.h"

namespace tovik {

namespace {

// A field may hold anything a chat log line holds; the separators of the journal line are
// kept out of it.
std::string Field(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\t', ' ');
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

int WriteAll(File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t done = 0;
    int rc = file.Write(bytes.data(), bytes.size(), &done);
    if (rc != 0) return rc;
    if (done == 0) return EIO;
    bytes.remove_prefix(done);
  }
  return 0;
}

}  // namespace

std::string ChatJournal::EntryOf(const ChatInfo& chat) {
  return Field(chat.Date) + "\t" + Field(chat.Time) + "\t" + Field(chat.Sysop) + "\t" +
         Field(chat.Address);
}

int ChatJournal::Load() {
  lines_.clear();
  OpenOptions options;
  options.no_follow = true;
  std::unique_ptr<File> file;
  int rc = os_.Open(path_, options, &file);
  if (rc == ENOENT) return 0;
  if (rc != 0) return rc;
  std::string bytes;
  char buffer[8192];
  for (;;) {
    std::size_t done = 0;
    rc = file->Read(buffer, sizeof buffer, &done);
    if (rc != 0) return rc;
    if (done == 0) break;
    bytes.append(buffer, done);
  }
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line cut short by a run that was killed while writing it holds no whole chat.
    if (!line.empty() && std::count(line.begin(), line.end(), '\t') == 3) {
      lines_.push_back(std::move(line));
    }
    start = end + 1;
  }
  return 0;
}

bool ChatJournal::Contains(const ChatInfo& chat) const {
  return std::find(lines_.begin(), lines_.end(), EntryOf(chat)) != lines_.end();
}

int ChatJournal::Add(const ChatInfo& chat) {
  std::unique_ptr<File> file;
  int rc = OpenOwnFile(os_, path_, OpenAccess::kWrite, true, &file);
  if (rc != 0) return rc;
  std::string line = EntryOf(chat);
  rc = WriteAll(*file, line + "\n");
  int closed = file->Close();
  if (rc == 0) rc = closed;
  if (rc == 0) lines_.push_back(std::move(line));
  return rc;
}

int ChatJournal::Forget(const DateParts& today, std::int32_t date_layout, std::int32_t keep_days) {
  std::vector<std::string> kept;
  for (const std::string& line : lines_) {
    DateParts date;
    std::string_view text = std::string_view(line).substr(0, line.find('\t'));
    if (ReadChatDate(text, date_layout, today, date) && DaysBetween(today, date) > keep_days) {
      continue;
    }
    kept.push_back(line);
  }
  if (kept.size() == lines_.size()) return 0;

  // Written whole under a new name, then put in the old one's place: a run cut short leaves
  // the old journal or the new one, never half of either.
  const std::string fresh = path_ + ".new";
  OpenOptions options;
  options.access = OpenAccess::kWrite;
  options.create = OpenCreate::kCreateExclusive;
  options.no_follow = true;
  std::unique_ptr<File> file;
  int rc = os_.Open(fresh, options, &file);
  if (rc == EEXIST) {
    // Left behind by a run that was killed: the station lock keeps out any other writer.
    os_.Remove(fresh);
    rc = os_.Open(fresh, options, &file);
  }
  if (rc != 0) return rc;
  std::string bytes;
  for (const std::string& line : kept) bytes += line + "\n";
  rc = WriteAll(*file, bytes);
  int closed = file->Close();
  if (rc == 0) rc = closed;
  if (rc == 0) rc = os_.Rename(fresh, path_);
  if (rc != 0) {
    os_.Remove(fresh);
    return rc;
  }
  lines_ = std::move(kept);
  return 0;
}

}  // namespace tovik
