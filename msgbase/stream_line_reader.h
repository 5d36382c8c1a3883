// A stream read line by line, as the bases read their texts.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/message_text.h"
#include "msgbase/stream.h"
#include "support/text.h"

namespace tovik {

class StreamLineReader {
 public:
  explicit StreamLineReader(Stream& stream) : stream_(stream) {}

  // True at the end of the stream (and for a stream in error, which reads as ended).
  bool AtEnd() { return stream_.GetPos() == stream_.GetSize(); }
  std::int32_t Pos() { return stream_.GetPos(); }
  void Rewind() { stream_.Seek(0); }
  // The next line into buffer, as ReadStreamLine reads it; the characters kept.
  std::int32_t ReadLine(char* buffer, std::int32_t capacity) {
    return ReadStreamLine(stream_, buffer, capacity);
  }
  // The next line, at most kMaxTextLength characters kept.
  void ReadLine(std::string& line) {
    char buffer[kMaxTextLength + 1];
    ReadLine(buffer, sizeof buffer);
    line.assign(buffer);
  }

 private:
  Stream& stream_;
};

}  // namespace tovik
