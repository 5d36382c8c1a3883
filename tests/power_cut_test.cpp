// A real power cut: the station lives on a small ext4 file system in a loop device, and right
// after a run of tovik-post the device's blocks are copied as the disk holds them at that
// moment (read past the page cache, the mount still in use), as if the power had gone then.
// The copy, mounted again (its journal replayed as after a reboot), must hold an area that
// opens with every message the runs stored. Needs root and loop devices; skipped elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/area_messages.h"
#include "testing/test_util.h"
#include "tests/e2e_util.h"

namespace tovik {
namespace {

using tovik::testing::ReadAreaMessages;
using tovik::testing::RunResult;
using tovik::testing::Station;
using tovik::testing::TempDir;

// Runs a shell command, its output thrown away; its exit code.
int Sh(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The output of a shell command, without its last line end.
std::string ShOut(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// An ext4 image attached to a loop device and mounted on a directory, for the life of the
// object. The journal commits on its own only every five minutes, so that what the disk holds
// right after a run is what the run itself made sure of.
class LoopMount {
 public:
  // `image` is made when `size_mb` is given; otherwise it is an image that exists.
  LoopMount(const std::string& image, const std::string& dir, int size_mb = 0) : dir_(dir) {
    if (size_mb > 0 && (Sh("truncate -s " + std::to_string(size_mb) + "M " + image) != 0 ||
                        Sh("mkfs.ext4 -q -F " + image) != 0)) {
      error_ = "mkfs.ext4 cannot make a file system here";
      return;
    }
    device_ = ShOut("losetup -f --show " + image);
    if (device_.empty()) {
      error_ = "no loop device can be attached here";
      return;
    }
    if (Sh("mount -t ext4 -o commit=300 " + device_ + " " + dir) != 0) {
      error_ = "the loop device cannot be mounted here";
      Sh("losetup -d " + device_);
      device_.clear();
    }
  }
  ~LoopMount() {
    if (device_.empty()) return;
    Sh("umount " + dir_);
    Sh("losetup -d " + device_);
  }
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  const std::string& error() const { return error_; }
  // Copies the blocks the device holds now, past the page cache, into `image`.
  bool CopyDiskTo(const std::string& image) const {
    return Sh("dd if=" + device_ + " of=" + image + " bs=1M iflag=direct") == 0;
  }

 private:
  std::string dir_, device_, error_;
};

const std::string kRules = "Be polite.\r\nNo binaries.\r\n";

TEST(PowerCutTest, WhatARunStoredIsOnTheDiskWhenItEnds) {
  if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
  if (Sh("{ command -v losetup && command -v mkfs.ext4 && command -v mount; }") != 0) {
    GTEST_SKIP() << "losetup, mkfs.ext4 or mount is missing";
  }
  const struct {
    const char* letter;
    const char* word;
  } formats[] = {{"M", "Msg"}, {"S", "Squish"}, {"J", "Jam"}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.word);
    TempDir images;
    Station st;
    LoopMount station_disk(images.Path("station.img"), st.dir(), 16);
    if (!station_disk.error().empty()) GTEST_SKIP() << station_disk.error();
    st.Write("fido.cfg", std::string("Address 2:5020/9999\nEchoArea RULES msgbase/rules -b ") +
                             f.word + " -a 2:5020/9999.1\n");
    st.Write("rules.txt", kRules);
    ::sync();  // the station as it stood before the runs

    // A run into a new area, then one into the area it made.
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      RunResult r = st.Run({"--hpt", "fido.cfg", "-e", "RULES", "-nf", "Area Robot", "-nt", "All",
                            "-s", "Rules " + std::to_string(run), "rules.txt"},
                           "tovik-post");
      ASSERT_EQ(r.exit_code, 0) << r.output << r.errors;
      const std::string copy = images.Path("copy.img");
      ASSERT_TRUE(station_disk.CopyDiskTo(copy));

      TempDir after;
      LoopMount rebooted(copy, after.path());
      ASSERT_TRUE(rebooted.error().empty()) << rebooted.error();
      bool ok = false;
      const auto messages =
          ReadAreaMessages(std::string(f.letter) + after.Path("msgbase/rules"), &ok);
      EXPECT_TRUE(ok);
      ASSERT_EQ(messages.size(), static_cast<std::size_t>(run));
      for (int i = 0; i < run; ++i) {
        EXPECT_EQ(messages[i].Subject, "Rules " + std::to_string(i + 1));
        EXPECT_NE(std::find(messages[i].Lines.begin(), messages[i].Lines.end(), "No binaries."),
                  messages[i].Lines.end());
      }
    }
  }
}

}  // namespace
}  // namespace tovik
