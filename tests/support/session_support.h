#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "event_loop.h"
#include "fakes.h"
#include "host_end.h"
#include "net/asio.h"
#include "pty_pair.h"

namespace krv::test {

// A folder of its own per test, removed afterwards.
inline std::filesystem::path freshFolder(const std::string& prefix) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  auto dir = std::filesystem::temp_directory_path() /
             (prefix + "-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The system's words for an error number, as the program passes them on:
// each C library words them its own way.
inline std::string systemSays(int errorNumber) {
  return std::strerror(errorNumber);
}

// The system's words for a missing file or device.
inline std::string noSuchFile() {
  return systemSays(ENOENT);
}

}  // namespace krv::test
