/*
 * Exits with RunTovik's result on the POSIX platform; arguments past the first are ignored.
 */
#include "chat/chat_run.h"
#include "support/posix_platform.h"

int main(int argc, char** argv) {
  tovik::PosixPlatform platform;
  return tovik::RunTovik(platform, argc > 1 ? argv[1] : "");
}
