#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/settings.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

// Section "Filter" is empty by default and takes one key at a time, leaving the others as they were.
TEST(FilterSettings, EmptyByDefaultWrittenOneKeyAtATime) {
    testing::TempDir dir;
    const std::string ini = (dir.path() / kSettingsFileName).string();
    Settings s = LoadSettings(ini);
    EXPECT_EQ(s.FFilterText, "");
    EXPECT_EQ(s.FExclude, "");

    dir.write(kSettingsFileName, "[Set]\r\nremeberset=1\r\n");
    s.FExclude = ".git;node_modules;*.tmp;docs/build";
    SaveFilterSetting(ini, s, FilterKey::Exclude);
    EXPECT_EQ(dir.read(kSettingsFileName),
              "[Set]\r\nremeberset=1\r\n[Filter]\r\nExclude=.git;node_modules;*.tmp;docs/build\r\n");
    s.FFilterText = ".docx";
    SaveFilterSetting(ini, s, FilterKey::Text);
    const Settings back = LoadSettings(ini);
    EXPECT_EQ(back.FExclude, ".git;node_modules;*.tmp;docs/build");
    EXPECT_EQ(back.FFilterText, ".docx");
    EXPECT_TRUE(back.FRememberSet);
}

}  // namespace
}  // namespace tarvex
