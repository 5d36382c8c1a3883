/*
 * Turns a status into text from a single table that pairs each failed step with a verb and a
 * fallback reason. StatusText joins the verb, the path and StatusReason, which prefers the
 * system's errno text to the table's.
 */
#include "support/status.h"

#include <cstring>

namespace tovik {

namespace {

struct FailedWords {
  Failed What;
  const char* Step;
  const char* Reason;  // when no errno is known
};

// Looked up by value, so the order is free except that the kNothing row stays first: WordsOf falls
// back to it.
constexpr FailedWords kWords[] = {
    {Failed::kNothing, "", ""},
    {Failed::kOpen, "open", "cannot be opened"},
    {Failed::kCreate, "create", "cannot be created"},
    {Failed::kRead, "read", "ended too soon"},
    {Failed::kWrite, "write", "cannot be written"},
    {Failed::kSeek, "seek in", "cannot be positioned"},
    {Failed::kSync, "sync", "cannot be synced"},
    {Failed::kLock, "lock", "is locked"},
    {Failed::kRename, "rename", "cannot be renamed"},
    {Failed::kRemove, "remove", "cannot be removed"},
    {Failed::kList, "list", "cannot be listed"},
    {Failed::kDamaged, "read", "damaged"},
    {Failed::kClosed, "use", "not open"},
};

const FailedWords& WordsOf(Failed what) {
  for (const FailedWords& w : kWords) {
    if (w.What == what) return w;
  }
  // A step without a row gets empty words, never a null pointer.
  return kWords[0];
}

}  // namespace

const char* FailedText(Failed what) { return WordsOf(what).Step; }

std::string StatusReason(const Status& status) {
  if (status.Ok()) return {};
  if (status.Errno != 0) return std::strerror(status.Errno);
  return WordsOf(status.What).Reason;
}

std::string StatusText(const Status& status) {
  if (status.Ok()) return {};
  std::string text = "cannot ";
  text += FailedText(status.What);
  // Without a path the space goes too: a lock failure with neither path nor errno reads "cannot
  // lock: is locked".
  if (!status.Path.empty()) {
    text += ' ';
    text += status.Path;
  }
  text += ": ";
  text += StatusReason(status);
  return text;
}

}  // namespace tovik
