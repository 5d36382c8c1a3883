#include "support/line_marking.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {
namespace {

// What a search gives with every path the processor may take: the plain loop, the AVX2 one and
// the widest one this processor has.
template <typename Search>
std::array<std::size_t, 3> OnEveryPath(Search search) {
  std::array<std::size_t, 3> found{};
  UsePlainLineMarkingForTesting(true);
  found[0] = search();
  UsePlainLineMarkingForTesting(false);
  UseAvx2LineMarkingForTesting(true);
  found[1] = search();
  UseAvx2LineMarkingForTesting(false);
  found[2] = search();
  return found;
}

// Random texts of bytes that the searches stop at or look at, in runs long and short, with
// beginnings of one to four bytes in one or two cases: every path stops where the plain loop
// does, from every kind of place, up to every kind of limit.
TEST(LineMarkingTest, EveryPathStopsWhereThePlainLoopStops) {
  // Odd bytes are rare, as in a log: the searches go far before they stop at one.
  const std::string_view alphabets[] = {"ab-- -x\n\n\t", "-----\n", "aaaaaaaaaaaaa\n",
                                        "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx-\n", "AaBb-\n[]"};
  const std::string_view beginnings[] = {"a", "-", "--", "---", "-a", "ab-", "a-b-", "[", "Aa"};
  std::uint32_t seed = 1;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string_view alphabet = alphabets[next(5)];
    std::string bytes;
    for (std::size_t n = next(round % 3 == 0 ? 1500 : 300); bytes.size() < n;) {
      const std::uint32_t pick = next(1000);
      if (pick < 3) {
        bytes += '\r';
      } else if (pick < 5) {
        bytes += kTextEndOfFile;
      } else if (pick < 40) {
        bytes += "\r\n";
      } else {
        bytes += alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
      }
    }
    const std::size_t size = bytes.size();
    bytes += next(2) == 0 ? '\n' : 'q';  // the spare byte: what it holds does not count
    LineStarts starts;
    for (std::uint32_t k = 0, n = 1 + next(3); k < n; ++k) {
      const std::string_view b = beginnings[next(9)];
      const bool both_cases = next(2) == 0;
      starts.AddBeginning(b.size(), [&](std::size_t j) {
        static std::string cases;
        cases.assign(1, b[j]);
        if (both_cases) cases += static_cast<char>(b[j] ^ 0x20);
        return std::string_view(cases);
      });
    }
    starts.after_blanks = next(2) == 0;
    const std::size_t from = next(static_cast<std::uint32_t>(size) + 1);
    const std::size_t limit =
        next(4) == 0 ? size : from + next(static_cast<std::uint32_t>(size - from) + 1);
    const char* p = bytes.data();
    const auto starts_or_odd = OnEveryPath([&] { return FindStartOrOdd(p, size, from, starts); });
    const auto line_start = OnEveryPath([&] { return FindLineStartOrOdd(p, size, from, starts); });
    const auto line_end = OnEveryPath([&] { return FindLfOrOdd(p, size, from, limit); });
    for (std::size_t path = 1; path < 3; ++path) {
      ASSERT_EQ(starts_or_odd[path], starts_or_odd[0]) << "round " << round << " path " << path;
      ASSERT_EQ(line_start[path], line_start[0]) << "round " << round << " path " << path;
      ASSERT_EQ(line_end[path], line_end[0]) << "round " << round << " path " << path;
    }
  }
}

}  // namespace
}  // namespace tovik
