/*
 * Joins a text and its CR LF into one platform write; StopProgram writes to error output and then
 * aborts.
 */
#include "support/console.h"

#include <cstdlib>
#include <string>

namespace tovik {

void ConsoleWriteLine(Platform& os, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  os.ConsoleWrite(line);
}

void StopProgram(Platform& os, std::string_view message) {
  std::string line(message);
  line += "\r\n";
  os.ErrorWrite(line);
  std::abort();
}

}  // namespace tovik
