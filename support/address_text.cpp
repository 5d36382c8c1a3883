#include "support/address_text.h"

#include "support/console.h"
#include "support/cp866.h"
#include "support/io_result.h"
#include "support/paths.h"
#include "support/text.h"

namespace tovik {

namespace {

// The number before the first `mark`, which is removed with it; 0 and nothing removed when
// the text has no `mark`.
std::int32_t TakeNumberBefore(std::string& text, char mark) {
  std::size_t at = text.find(mark);
  if (at == std::string::npos) return 0;
  std::int32_t value = NumOrZero(std::string_view(text).substr(0, at));
  text.erase(0, at + 1);
  return value;
}

// The number before the first "@" (the domain is ignored), or of the whole text.
std::int32_t NumberBeforeDomain(std::string_view text) {
  return NumOrZero(text.substr(0, text.find('@')));
}

std::string_view OpenFailureReason(int code) {
  switch (code) {
    case io::kFileNotFound:
      return "файл не найден"_cp866;
    case io::kPathNotFound:
      return "маршрут не найден"_cp866;
    case io::kTooManyOpenFiles:
      return "слишком много открытых файлов"_cp866;
    case io::kAccessDenied:
      return "закрыт доступ"_cp866;
    case io::kInvalidAccess:
      return "некорректный код доступа к файлам"_cp866;
    default:
      return {};
  }
}

}  // namespace

void TextToLongAddress(std::string_view text, LongAddress& address) {
  address = LongAddress{};
  std::string rest(text);
  TrimLeft(rest);
  // Of two words the second is taken, so "Addr 2:463/1" reads as 2:463/1.
  if (rest.find(' ') != std::string::npos) rest = AfterFirstWord(rest);
  address.Zone = TakeNumberBefore(rest, ':');
  address.Net = TakeNumberBefore(rest, '/');
  if (rest.find('.') != std::string::npos) {
    address.Node = TakeNumberBefore(rest, '.');
    address.Point = NumberBeforeDomain(rest);
  } else {
    address.Node = NumberBeforeDomain(rest);
  }
}

std::string LongAddressToText(const LongAddress& address) {
  std::string out =
      NumToText(address.Zone) + ":" + NumToText(address.Net) + "/" + NumToText(address.Node);
  if (address.Point != 0) out += "." + NumToText(address.Point);
  return out;
}

bool OpenTextForReading(TextFile& file, std::string_view path) {
  if (file.OpenToRead(path)) return true;
  std::string line("Ошибка при открытии файла: "_cp866);
  line += OpenFailureReason(IoResultOf(file.Os(), file.LastFailure()));
  ConsoleWriteLine(file.Os(), line);
  return false;
}

}  // namespace tovik
