#include "platform/windows_setup.h"

#include <gtest/gtest.h>

namespace krv::windows_setup {
namespace {

struct InstallerCase {
  const char* name;
  std::string programDir;
  bool is64Bit;
  std::string program;
};

class InstallerTest : public testing::TestWithParam<InstallerCase> {};

TEST_P(InstallerTest, PicksTheInstallerBesideTheProgram) {
  const InstallerCase& c = GetParam();
  const Launch l = installer(c.programDir, c.is64Bit);
  EXPECT_EQ(l.program, c.program);
  EXPECT_EQ(l.arguments, "/S /D=C:\\com0com");
  EXPECT_EQ(l.workingDir, "");  // the shell's current folder
}

INSTANTIATE_TEST_SUITE_P(
    Windows, InstallerTest,
    testing::Values(InstallerCase{"X64WhenProgramFilesX86Exists", "C:\\Sim\\", true,
                                  "C:\\Sim\\setup_com0com_W7_x64_signed.exe"},
                    // The x64 file may lie beside it; only the folder test decides.
                    InstallerCase{"X86WithoutProgramFilesX86", "C:\\Sim\\", false,
                                  "C:\\Sim\\setup_com0com_W7_x86_signed.exe"},
                    InstallerCase{"SeparatorAddedWhenMissing", "C:\\Sim", true,
                                  "C:\\Sim\\setup_com0com_W7_x64_signed.exe"},
                    InstallerCase{"ForwardSlashKept", "D:/tools/", false,
                                  "D:/tools/setup_com0com_W7_x86_signed.exe"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PairSetupTest, RunsTheToolInItsFolderWithBothPortNames) {
  const Launch l = pairSetup();
  EXPECT_EQ(l.program, "C:\\com0com\\setupc.exe");
  EXPECT_EQ(l.arguments, "install PortName=COM97 PortName=COM96");
  EXPECT_EQ(l.workingDir, "C:\\com0com");
}

TEST(WindowsNamesTest, DeviceNamespaceName) {
  EXPECT_EQ(devicePath(97), "\\\\.\\COM97");
}

}  // namespace
}  // namespace krv::windows_setup
