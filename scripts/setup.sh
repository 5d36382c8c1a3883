#!/usr/bin/env bash
# Installs the build tools and libraries that are missing on this machine (Debian).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v ninja >/dev/null || need+=(ninja-build)
command -v clang++ >/dev/null || need+=(clang)
command -v clang-format >/dev/null || need+=(clang-format)
# The package test builds a Debian package and checks it.
command -v dpkg-deb >/dev/null || need+=(dpkg-dev)
command -v lintian >/dev/null || need+=(lintian)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# lld links the programs with the functions of a short run side by side (they link without it).
command -v ld.lld >/dev/null || need+=(lld)
# zlib reads rotated chat logs; its static library comes with the headers.
[ -f /usr/include/zlib.h ] || need+=(zlib1g-dev)
# libFuzzer's runtime comes with clang's runtime libraries.
compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null ||
  need+=(libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${need[@]}"
fi
