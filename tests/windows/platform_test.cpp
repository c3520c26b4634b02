// What differs on Windows, run under wine: the folder lock, the regional
// separators, the COM port names, the console's signals and end requests,
// and --help.

#include <gtest/gtest.h>
#include <windows.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "net/asio.h"
#include "platform/console.h"
#include "platform/folder_lock.h"
#include "platform/port_setup.h"
#include "platform/regional_settings.h"
#include "program/options.h"
#include "text/catalog.h"

namespace krv {
namespace {

// Checks the Windows side of several platform calls by comparing their results with exact values
// or pieces of text. The folder-lock tests share this fixture, which gives each one a fresh, empty
// folder and deletes it afterwards; the other tests keep their state in locals. Both console tests
// register a signal set first, then cause the signal, then run the io_context so that the handler
// can store the number it received.
class WindowsFolderLockTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("krvsim-lock-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // A refusal as the console says it.
  static std::string said(const FolderLock::Result& r, const std::filesystem::path& dir) {
    // Gives an empty string when there is no failure, so it can be called on any result.
    return r.failure ? folderRefusalText(Language::english, dir.string(), *r.failure) : "";
  }
  std::filesystem::path dir_;
};

TEST_F(WindowsFolderLockTest, ASecondHolderIsRefusedWithTheFirstOnesProcess) {
  // Both attempts come from this process, so the refusal must name our own id.
  FolderLock::Result first = FolderLock::acquire(dir_);
  ASSERT_TRUE(first.lock) << said(first, dir_);
  const FolderLock::Result second = FolderLock::acquire(dir_);
  EXPECT_FALSE(second.lock);
  EXPECT_EQ(said(second, dir_), "folder " + dir_.string() + " is in use by process " +
                                    std::to_string(GetCurrentProcessId()));
  // The folder can be taken again only once the first lock is gone.
  first.lock.reset();
  EXPECT_TRUE(FolderLock::acquire(dir_).lock);
}

TEST_F(WindowsFolderLockTest, AFolderThatCannotHoldTheLockSaysWhy) {
  const FolderLock::Result r = FolderLock::acquire(dir_ / "missing");
  EXPECT_FALSE(r.lock);
  const std::string text = said(r, dir_ / "missing");
  // rfind from position 0 can match only at the very start, so the reason after the colon is left
  // open.
  EXPECT_EQ(text.rfind("cannot lock folder " + (dir_ / "missing").string() + ": ", 0), 0u) << text;
}

TEST(WindowsRegional, SeparatorsComeFromTheUsersLocale) {
  // wine takes the user's locale from LANG; the tests run it as en-US.
  const SystemRegionalSettings regional;
  EXPECT_EQ(regional.separators().decimal, ".");
  EXPECT_EQ(regional.separators().date, "/");
  EXPECT_EQ(regional.separators().time, ":");
}

struct PortNameCase {
  // Becomes the last part of the test's name, so it must be unique and free of blanks and
  // punctuation.
  const char* name;
  const char* given;
  const char* opened;
};

class WindowsPortName : public testing::TestWithParam<PortNameCase> {};

TEST_P(WindowsPortName, OpensTheDeviceNamespaceName) {
  EXPECT_EQ(portDevice(GetParam().given), GetParam().opened);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, WindowsPortName,
    testing::Values(PortNameCase{"PlainName", "COM5", "\\\\.\\COM5"},
                    PortNameCase{"AboveNineNeedsThePrefix", "COM97", "\\\\.\\COM97"},
                    PortNameCase{"LowerCase", "com3", "\\\\.\\com3"},
                    PortNameCase{"AlreadyPrefixed", "\\\\.\\COM7", "\\\\.\\COM7"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsPorts, ThePrinterOpensCom97InTheDeviceNamespace) {
  EXPECT_EQ(printerDevice("C:\\printer"), "\\\\.\\COM97");
}

TEST(WindowsConsole, CtrlBreakEndsAsASignal) {
  const ConsoleSignals signals = consoleSignals();
  EXPECT_TRUE(signals.save.empty());
  asio::io_context io;
  asio::signal_set ending(io);
  // Must come before the raise: SIGBREAK's default action would end the test process.
  for (const int s : signals.end) ending.add(s);
  int caught = 0;
  ending.async_wait([&](const ErrorCode&, int s) { caught = s; });
  prepareConsole();
  std::raise(SIGBREAK);
  // Returns as soon as the handler has run, as no work is left; five seconds is only the limit,
  // after which caught is still 0.
  io.run_for(std::chrono::seconds(5));
  EXPECT_EQ(caught, SIGBREAK);
}

// An installer finds each running copy by its hidden window and ends it as
// closing its console would.
TEST(WindowsConsole, AnEndRequestArrivesAsSigterm) {
  asio::io_context io;
  asio::signal_set ending(io, SIGTERM);
  int caught = 0;
  ending.async_wait([&](const ErrorCode&, int s) { caught = s; });
  listenForEndRequests();
  HWND ours = nullptr;
  // The window may not exist yet, so this looks up to 500 times, 10 ms apart, about five seconds.
  for (int i = 0; i < 500 && ours == nullptr; ++i) {
    // Message-only windows are found only under HWND_MESSAGE. Other processes may have windows of
    // this class, so the search goes on from h and compares process ids.
    for (HWND h = FindWindowExW(HWND_MESSAGE, nullptr, kEndRequestClass, nullptr); h != nullptr;
         h = FindWindowExW(HWND_MESSAGE, h, kEndRequestClass, nullptr)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(h, &pid);
      if (pid == GetCurrentProcessId()) ours = h;
    }
    if (ours == nullptr) Sleep(10);
  }
  // Stops here because a message posted to a null window would go to this thread's own queue.
  ASSERT_NE(ours, nullptr) << "no end-request window of this process";
  PostMessageW(ours, WM_CLOSE, 0, 0);
  io.run_for(std::chrono::seconds(5));
  EXPECT_EQ(caught, SIGTERM);
}

// --help describes the system it runs on: no Unix socket, no signals
// Windows does not have, and the pair made by the driver's set-up tool.
TEST(WindowsHelp, DescribesWindows) {
  const std::string help = usageText();
  for (const char* foreign : {"Unix", "SIGUSR1", "SIGHUP", "SIGTERM", "DIR/COM97"}) {
    EXPECT_EQ(help.find(foreign), std::string::npos) << foreign << " in:\n" << help;
  }
  for (const char* own : {"C:\\com0com\\setupc.exe", "Ctrl+C", "Ctrl+Break", "Guardar"}) {
    EXPECT_NE(help.find(own), std::string::npos) << own << " not in:\n" << help;
  }
}

}  // namespace
}  // namespace krv
