// tovik: reports the chats of the chat log into a message area (see tools/chat_run.h).
#include "support/posix_platform.h"
#include "tools/chat_run.h"

int main(int argc, char** argv) {
  tovik::PosixPlatform platform;
  return tovik::TovikMain(platform, argc, argv);
}
