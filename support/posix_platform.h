// The platform on Linux: the only code of the program that calls the operating system.
#pragma once

#include <random>

#include "support/platform.h"

namespace tovik {

class PosixPlatform : public Platform {
 public:
  PosixPlatform();

  int Open(const std::string& path, const OpenOptions& options,
           std::unique_ptr<File>* file) override;
  std::unique_ptr<File> StandardInput() override;
  int Stat(const std::string& path, FileInfo* info, bool follow = true) override;
  int ListDir(const std::string& path,
              const std::function<bool(std::string_view, FileType)>& each) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int MakeDir(const std::string& path) override;
  int SetModified(const std::string& path, const ClockTime& local) override;
  std::string CurrentDir() override;
  bool Environment(const std::string& name, std::string* value) override;
  ClockTime Now() override;
  std::int64_t MonotonicMs() override;
  void SleepMs(int ms) override;
  std::uint32_t RandomBelow(std::uint32_t bound) override;
  void ConsoleWrite(std::string_view text) override;
  void ErrorWrite(std::string_view text) override;
  SerialMemory& Serials() override { return serials_; }

 private:
  std::mt19937 random_;
  SerialMemory serials_;
};

}  // namespace tovik
