#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "settings/ini_file.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

// Another program (a virus scanner, the indexer) holds Tarvex.ini open for a moment without letting it be
// replaced: the write waits for it instead of failing.
TEST(IniFileWin, WriteWaitsForAFileHeldOpenForAMoment) {
    testing::TempDir dir;
    const std::string path = dir.write("Tarvex.ini", "[Set]\r\nremeberset=0\r\n").string();
    HANDLE held = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        ::CloseHandle(held);
    });
    IniFile ini(path);
    EXPECT_NO_THROW(ini.writeBool("Set", "remeberset", true));
    release.join();
    EXPECT_EQ(dir.read("Tarvex.ini"), "[Set]\r\nremeberset=1\r\n");
}

}  // namespace
}  // namespace tarvex
