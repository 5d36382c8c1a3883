// Reads the fuzzer's bytes as a compressed rotated chat log, and a gzip made of them back as
// the bytes themselves: damaged data must end the text or fail the read, never more, and the
// reader must give the same bytes however it is read (in pieces of any size, after seeks,
// through the scanner's text file).
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "chat/chat_logs.h"
#include "support/text_file.h"
#include "testing/sandbox.h"

namespace {

std::string Gzipped(const std::string& bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    std::abort();
  }
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Reads the file whole through a GzipFile, in pieces of `piece` bytes; false when a read
// failed.
bool ReadAll(tovik::Platform& os, const std::string& path, std::size_t piece, std::string* out) {
  out->clear();
  std::unique_ptr<tovik::File> raw;
  if (os.Open(path, tovik::OpenOptions{}, &raw) != 0) std::abort();
  tovik::GzipFile gz(std::move(raw));
  std::string buffer(piece, '\0');
  for (;;) {
    std::size_t n = 0;
    if (gz.Read(buffer.data(), piece, &n) != 0) return false;
    if (n == 0) return true;
    if (n > piece) std::abort();
    out->append(buffer, 0, n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  tovik::testing::Sandbox& box = tovik::testing::FreshSandbox();
  const std::string raw_path = "/mem/chat.log.2.gz", made_path = "/mem/chat.log.1.gz";
  box.files.PutFile(raw_path, bytes);
  box.files.PutFile(made_path, Gzipped(bytes) + Gzipped(bytes.substr(size / 2)));

  // What any bytes give, read at once or a byte at a time: the same text, the same failure.
  std::string whole, bytewise;
  const bool whole_ok = ReadAll(box.os, raw_path, 1 << 16, &whole);
  const bool bytewise_ok = ReadAll(box.os, raw_path, 1, &bytewise);
  if (whole_ok != bytewise_ok || whole != bytewise) std::abort();

  // A gzip of two members is their bytes in a row.
  const std::string expected = bytes + bytes.substr(size / 2);
  std::string made;
  if (!ReadAll(box.os, made_path, 1 + size % 4093, &made) || made != expected) std::abort();

  // A seek forward and one back land where a read would.
  std::unique_ptr<tovik::File> raw;
  if (box.os.Open(made_path, tovik::OpenOptions{}, &raw) != 0) std::abort();
  tovik::GzipFile gz(std::move(raw));
  const std::int64_t forward = static_cast<std::int64_t>(size > 0 ? data[0] * 7 % (size + 1) : 0);
  for (std::int64_t to : {forward, forward / 2}) {
    std::int64_t at = -1;
    if (gz.Seek(to, 0, &at) != 0 || at != to) std::abort();
    char c = 0;
    std::size_t n = 0;
    if (gz.Read(&c, 1, &n) != 0) std::abort();
    if (static_cast<std::size_t>(to) < expected.size() ? (n != 1 || c != expected[to]) : n != 0) {
      std::abort();
    }
  }

  // Through the opening the scanner reads with, as lines.
  tovik::GzipOpening opening(box.os);
  opening.compressed_path = raw_path;
  tovik::TextFile text(opening);
  text.SetCrEndsLine(true);
  if (!text.OpenToRead(raw_path)) std::abort();
  std::string_view line;
  while (text.NextLine(line)) {
    if (line.size() > 255) std::abort();
  }
  text.Close();
  return 0;
}
