#include "platform/data_location.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tarvex {
namespace {

TEST(DataLocation, PortableCopyKeepsEverythingBesideItsExecutable) {
    const std::string s(1, kPathSeparator);
    const std::string exe = s + "opt" + s + "QimTarvex" + s;
    const UserFolders user{s + "cfg" + s + "QimTarvex" + s, s + "data" + s + "QimTarvex" + s};
    const struct {
        bool writable;
        UserFolders user;
        DataLocation expected;
    } cases[] = {
        {true, user, DataLocation::beside(exe)},
        {false, user, {user.settingsDir, user.dataDir}},
        // Nowhere else to go: the executable's folder, where writes fail and say so.
        {false, {}, DataLocation::beside(exe)},
        {false, {user.settingsDir, ""}, DataLocation::beside(exe)},
    };
    for (const auto& c : cases) {
        const DataLocation got = chooseDataLocation(exe, c.writable, c.user);
        EXPECT_EQ(got, c.expected) << c.writable << " " << c.user.settingsDir << " -> " << got.settingsDir
                                   << " | " << got.logHome;
    }
}

TEST(DataLocation, WritableFolderProbe) {
    testing::TempDir tmp;
    EXPECT_TRUE(isWritableDirectory(tmp.str()));
    EXPECT_FALSE(isWritableDirectory(tmp.str() + kPathSeparator + "missing"));
    const std::string file = tmp.write("plain.txt", "x").string();
    EXPECT_FALSE(isWritableDirectory(file));
    // The probe leaves nothing behind.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(tmp.path()), std::filesystem::directory_iterator()),
        1);
}

TEST(DataLocation, TheTestProgramIsAPortableCopy) {
    // Built in a folder it may write: everything stays beside it, as it always did.
    EXPECT_EQ(dataLocation(), DataLocation::beside(executableDir()));
}

}  // namespace
}  // namespace tarvex

namespace tarvex {
namespace {

TEST(DataLocation, UserSettingsFolderIsMadeOrTheFailureNamesIt) {
    testing::TempDir tmp;
    const std::string s(1, kPathSeparator);
    const std::string exe = tmp.str() + s + "exe" + s;
    const std::string home = tmp.str() + s + "home" + s + "QimTarvex" + s;
    const DataLocation made = prepareDataLocation(exe, false, {home, home});
    EXPECT_TRUE(isExistingDirectory(home));
    EXPECT_EQ(made.unmadeDir, "");
    EXPECT_EQ(made.unmadeError, 0);

    // A plain file where a parent folder should be: no user can make it.
    const std::string blocked = tmp.write("file", "x").string() + s + "QimTarvex" + s;
    const DataLocation unmade = prepareDataLocation(exe, false, {blocked, blocked});
    EXPECT_EQ(unmade.settingsDir, blocked);
    EXPECT_EQ(unmade.unmadeDir, blocked);
    EXPECT_NE(unmade.unmadeError, 0);
}

}  // namespace
}  // namespace tarvex
