// tovik-post: posts a text file, or the jobs of a job file, into a message area.
#include "support/posix_platform.h"
#include "tools/post_run.h"

int main(int argc, char** argv) {
  tovik::PosixPlatform platform;
  return tovik::RunTovikPost(platform, argc, argv);
}
