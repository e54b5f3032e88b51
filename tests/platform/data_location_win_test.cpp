/*
 * Checks on Windows that settings and data both go below APPDATA. A missing or empty APPDATA
 * leaves both user folders empty, which sends everything beside the executable.
 * environmentVariable reads the variables the process has right now.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/data_location.h"

namespace tarvex {
namespace {

TEST(UserFoldersWin, AppDataHoldsBoth) {
    // The returned lookup knows only APPDATA, with the given value, and reports every other name
    // as unset.
    const auto env = [](std::optional<std::string> appData) {
        return [appData](const char* name) -> std::optional<std::string> {
            return std::string(name) == "APPDATA" ? appData : std::nullopt;
        };
    };
    const UserFolders roaming = userFolders(env("C:\\Users\\u\\AppData\\Roaming"));
    EXPECT_EQ(roaming.settingsDir, "C:\\Users\\u\\AppData\\Roaming\\QimTarvex\\");
    EXPECT_EQ(roaming.dataDir, roaming.settingsDir);
    EXPECT_EQ(userFolders(env("D:\\")).settingsDir, "D:\\QimTarvex\\");
    // An unset APPDATA and an empty one must both give empty folders.
    for (const auto& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const UserFolders got = userFolders(env(none));
        EXPECT_TRUE(got.settingsDir.empty());
        EXPECT_TRUE(got.dataDir.empty());
        // Nowhere else to go: beside the executable.
        EXPECT_EQ(chooseDataLocation("C:\\Program Files\\QimTarvex\\", false, got),
                  DataLocation::beside("C:\\Program Files\\QimTarvex\\"));
    }
}

TEST(UserFoldersWin, EnvironmentVariablesAsTheProcessHasThem) {
    ASSERT_TRUE(::SetEnvironmentVariableA("TARVEX_TEST_VALUE", "C:\\x"));
    EXPECT_EQ(environmentVariable("TARVEX_TEST_VALUE"), "C:\\x");
    // A value of 1000 characters must come back whole.
    const std::string longValue(1000, 'v');
    ASSERT_TRUE(::SetEnvironmentVariableA("TARVEX_TEST_VALUE", longValue.c_str()));
    EXPECT_EQ(environmentVariable("TARVEX_TEST_VALUE"), longValue);
    // Passing null deletes the variable, so the lookup must then report nullopt.
    ASSERT_TRUE(::SetEnvironmentVariableA("TARVEX_TEST_VALUE", nullptr));
    EXPECT_EQ(environmentVariable("TARVEX_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace tarvex
