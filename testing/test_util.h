// Small helpers for tests: a fresh temporary directory and whole-file reads and writes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovik-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Changes the current directory for the life of the object.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedChdir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }

 private:
  std::filesystem::path old_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The line rules spelled out byte by byte, as the model both readers must follow.
// A 0x1A is read as if it were not there.
inline std::vector<std::string> ModelLines(std::string_view with_eof_bytes) {
  std::string bytes(with_eof_bytes);
  std::erase(bytes, '\x1A');
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::string line;
    std::size_t taken = 0;
    bool ended = false;
    while (taken < 255 && pos < bytes.size() && !ended) {
      char c = bytes[pos];
      ++pos;
      if (c == '\n') ended = true;
      if (c != '\n' && c != '\r') line += c;
      if (c != '\n') ++taken;
    }
    while (!ended && taken == 255 && pos < bytes.size()) {
      char c = bytes[pos++];
      ended = c == '\n' || c == '\r';
      if (c == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
    }
    lines.push_back(line);
  }
  return lines;
}

// The text cut at each `end` byte (dropped); a last piece without one is kept as it is.
inline std::vector<std::string> SplitAt(const std::string& text, char end) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = text.find(end, start);
    if (at == std::string::npos) at = text.size();
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return pieces;
}

}  // namespace tovik::testing
