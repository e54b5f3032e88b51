/*
 * Exercises the settings layer against a real settings file in a fresh temporary folder for each
 * test: loading with per-key defaults, single-key saves chosen by number, the check-box and folder
 * handlers, the recent-folder list and the remembered window place. The handlers update the
 * Settings fields first and write to the file only when remembering is on, so a test can see
 * whether a field and the file agree. Expected file text is compared byte for byte, so CRLF line
 * ends, section order and key order all matter. Writes add sections in the order they are first
 * written.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Each test gets its own TempDir, so the settings file starts absent and goes away with the
// folder.
class SettingsTest : public ::testing::Test {
protected:
    std::string ini() const { return (dir_.path() / kSettingsFileName).string(); }
    bool fileExists() const { return fs::exists(dir_.path() / kSettingsFileName); }
    // Raw bytes of the file, so that expectations check CRLF endings and the order of sections and
    // keys exactly.
    std::string content() const { return dir_.read(kSettingsFileName); }
    void write(const std::string& text) const { dir_.write(kSettingsFileName, text); }

    TempDir dir_;
};

// Only a write creates the file: loading a missing one must leave the folder empty.
TEST_F(SettingsTest, NoFileGivesDefaultsAndCreatesNothing) {
    const Settings s = LoadSettings(ini());
    EXPECT_EQ(s.FWatchDir, "");
    // The subtree (9) ticked, as its box is by design.
    const std::array<bool, 10> events{false, true, false, false, true, false, false, false, false, true};
    EXPECT_EQ(s.FEventOptions, events);
    EXPECT_TRUE(s.FAutoSave);
    EXPECT_TRUE(s.FAutoClear);
    EXPECT_TRUE(s.FShowTray);
    EXPECT_FALSE(s.FRememberSet);
    EXPECT_FALSE(s.FJsonLines);
    EXPECT_FALSE(s.FWho);
    EXPECT_FALSE(fileExists());
}

// Section and key names match whatever their case, and the spaces and quotes around the dir value
// are dropped. "2", "0x1" and "$1" all read as true here, and the absent SJ6..SJ8 keep their
// defaults.
TEST_F(SettingsTest, LoadsEveryKeyWithItsOwnDefaultForBadValues) {
    write(
        "[tarvex]\r\ndir = \"/srv/share\"\r\n"
        "[EVENT]\r\nSJ1=0\r\nSJ2=2\r\nSJ3=0x1\r\nSJ4=abc\r\nSJ5=\r\nSJ9=$1\r\n"
        "[Set]\r\nautosave=0\r\nautoclear=0\r\nshowtray=0\r\nremeberset=1\r\njsonlines=1\r\n"
        "[Who]\r\nEnabled=1\r\n");
    const Settings s = LoadSettings(ini());
    EXPECT_EQ(s.FWatchDir, "/srv/share");
    // SJ4 "abc" and SJ5 "" fall back to their defaults (true, false); SJ6..SJ8 are absent.
    const std::array<bool, 10> events{false, false, true, true, true, false, false, false, false, true};
    EXPECT_EQ(s.FEventOptions, events);
    EXPECT_FALSE(s.FAutoSave);
    EXPECT_FALSE(s.FAutoClear);
    EXPECT_FALSE(s.FShowTray);
    EXPECT_TRUE(s.FRememberSet);
    EXPECT_TRUE(s.FJsonLines);
    EXPECT_TRUE(s.FWho);
}

// Numbers map to keys: 0 is Dir, 1..9 are SJ1..SJ9, 11..15 are the [Set] flags and 16 is Who's
// Enabled. Number 14 writes remeberset=0 because a default Settings has FRememberSet false.
TEST_F(SettingsTest, SaveSettingWritesExactlyTheKeyOfItsNumber) {
    Settings s;
    s.FWatchDir = "/w";
    s.FEventOptions[7] = true;
    s.FEventOptions[9] = false;
    s.FShowTray = false;
    s.FJsonLines = true;
    s.FWho = true;
    const struct {
        int number;
        const char* section;
        const char* line;
    } cases[] = {
        {0, "[Tarvex]", "Dir=/w"},   {1, "[Event]", "SJ1=1"},       {7, "[Event]", "SJ7=1"},
        {9, "[Event]", "SJ9=0"},     {11, "[Set]", "autosave=1"},   {12, "[Set]", "autoclear=1"},
        {13, "[Set]", "showtray=0"}, {14, "[Set]", "remeberset=0"}, {15, "[Set]", "jsonlines=1"},
        {16, "[Who]", "Enabled=1"},
    };
    for (const auto& c : cases) {
        // Starting from no file makes the expected content exactly one section and one line.
        fs::remove(dir_.path() / kSettingsFileName);
        SaveSetting(ini(), s, c.number);
        EXPECT_EQ(content(), std::string(c.section) + "\r\n" + c.line + "\r\n") << "key number " << c.number;
    }
    // Numbers outside the table, including 10 between the event keys and the [Set] keys, write
    // nothing at all.
    for (int number : {-1, 10, 17}) {
        fs::remove(dir_.path() / kSettingsFileName);
        SaveSetting(ini(), s, number);
        EXPECT_FALSE(fileExists()) << "key number " << number;
    }
}

// Arguments are the path, the settings, whether loading is under way, the box tag and its new
// state. With remembering off, clicks only change fields, and ticking tag 14 writes just its own
// key.
TEST_F(SettingsTest, RememberingOffWritesNothingUntilRememberIsTicked) {
    Settings s = LoadSettings(ini());
    for (int tag : {1, 2, 9, 11, 12, 13}) {
        // tag != 1 unticks box 1 and ticks the others.
        checkBoxClicked(ini(), s, false, tag, tag != 1);
    }
    watchDirChanged(ini(), s, "/home/u/build");
    EXPECT_FALSE(fileExists());
    EXPECT_FALSE(s.FEventOptions[1]);  // the fields follow the boxes all the same
    EXPECT_TRUE(s.FEventOptions[2]);
    EXPECT_EQ(s.FWatchDir, "/home/u/build");

    checkBoxClicked(ini(), s, false, 14, true);
    EXPECT_EQ(content(), "[Set]\r\nremeberset=1\r\n");

    // Next start-up: keys never written come back with their defaults (SJ1 true; SJ9 true, as its box shows
    // by design: remembering must not untick the subtree that nobody unticked).
    const Settings next = LoadSettings(ini());
    EXPECT_TRUE(next.FRememberSet);
    EXPECT_TRUE(next.FEventOptions[1]);
    EXPECT_TRUE(next.FEventOptions[9]);
    EXPECT_EQ(next.FWatchDir, "");
}

// Each change writes its key while remembering is on, and a key written again is replaced in place
// (SJ7=1 becomes SJ7=0). Once tag 14 is unticked, only remeberset=0 is written, and later changes
// leave the file as it was.
TEST_F(SettingsTest, RememberingOnWritesEachChangeAndOffWritesOnlyTheFlag) {
    Settings s = LoadSettings(ini());
    checkBoxClicked(ini(), s, false, 14, true);
    checkBoxClicked(ini(), s, false, 7, true);
    EXPECT_EQ(content(), "[Set]\r\nremeberset=1\r\n[Event]\r\nSJ7=1\r\n");
    checkBoxClicked(ini(), s, false, 7, false);
    watchDirChanged(ini(), s, "/srv/a b");
    EXPECT_EQ(content(), "[Set]\r\nremeberset=1\r\n[Event]\r\nSJ7=0\r\n[Tarvex]\r\nDir=/srv/a b\r\n");

    checkBoxClicked(ini(), s, false, 14, false);
    checkBoxClicked(ini(), s, false, 7, true);
    watchDirChanged(ini(), s, "/elsewhere");
    EXPECT_EQ(content(), "[Set]\r\nremeberset=0\r\n[Event]\r\nSJ7=0\r\n[Tarvex]\r\nDir=/srv/a b\r\n");
}

// Loading=true makes every click a no-op: no field change, no tray callback, trayChanged false and
// no file. This holds even for tag 14 and with remembering on.
TEST_F(SettingsTest, ClicksWhileLoadingChangeNothing) {
    Settings s;
    s.FRememberSet = true;
    std::vector<bool> trayCalls;
    for (int tag : {1, 9, 11, 12, 13, 14}) {
        const auto effect =
            checkBoxClicked(ini(), s, true, tag, false, [&](bool on) { trayCalls.push_back(on); });
        EXPECT_FALSE(effect.trayChanged);
    }
    EXPECT_TRUE(s.FEventOptions[1]);
    EXPECT_TRUE(s.FShowTray);
    EXPECT_TRUE(s.FRememberSet);
    EXPECT_TRUE(trayCalls.empty());
    EXPECT_FALSE(fileExists());
}

// Tag 13 calls the tray callback and reports trayChanged and trayEnabled whether or not
// remembering is on. The file is written only once remembering is on.
TEST_F(SettingsTest, ShowTrayActsWithOrWithoutRemembering) {
    Settings s;
    std::vector<bool> trayCalls;
    auto effect = checkBoxClicked(ini(), s, false, 13, false, [&](bool on) { trayCalls.push_back(on); });
    EXPECT_TRUE(effect.trayChanged);
    EXPECT_FALSE(effect.trayEnabled);
    EXPECT_FALSE(fileExists());

    s.FRememberSet = true;
    effect = checkBoxClicked(ini(), s, false, 13, true, [&](bool on) { trayCalls.push_back(on); });
    EXPECT_TRUE(effect.trayEnabled);
    EXPECT_EQ(content(), "[Set]\r\nshowtray=1\r\n");
    EXPECT_EQ(trayCalls, (std::vector<bool>{false, true}));

    // Other tags leave the tray alone.
    EXPECT_FALSE(checkBoxClicked(ini(), s, false, 11, false).trayChanged);
}

// A path whose folder does not exist makes the write throw IniWriteError naming the path. The
// field and the tray callback have already changed by then.
TEST_F(SettingsTest, RefusedWriteKeepsNewFieldAndTrayStillFollows) {
    const std::string bad = (dir_.path() / "no-such-folder" / kSettingsFileName).string();
    Settings s;
    s.FRememberSet = true;
    bool tray = true;
    try {
        checkBoxClicked(bad, s, false, 13, false, [&](bool on) { tray = on; });
        ADD_FAILURE() << "no error";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + bad);
    }
    EXPECT_FALSE(s.FShowTray);
    EXPECT_FALSE(tray);

    // Tag 14: the first write fails, the field has its new state all the same.
    EXPECT_THROW(checkBoxClicked(bad, s, false, 14, false), IniWriteError);
    EXPECT_FALSE(s.FRememberSet);

    // Remembering is switched back on so that watchDirChanged tries to write and throws.
    s.FRememberSet = true;
    EXPECT_THROW(watchDirChanged(bad, s, "/x"), IniWriteError);
    EXPECT_EQ(s.FWatchDir, "/x");
}

#ifdef TARVEX_EXAMPLE_INI
// The example that the package installs as /etc/qimtarvex/Tarvex.ini reads as the defaults, and says them
// right: with every key's line taken out of its comment, each value it shows is the one the program takes
// anyway.
TEST_F(SettingsTest, TheShippedExampleShowsTheDefaults) {
    // Binary mode keeps any CR at line ends, so both rewritten copies keep the example's line
    // endings.
    std::ifstream in(TARVEX_EXAMPLE_INI, std::ios::binary);
    ASSERT_TRUE(in) << TARVEX_EXAMPLE_INI;
    std::string commented;
    std::string uncommented;
    for (std::string line; std::getline(in, line);) {
        commented += line + "\n";
        // ";Key=value" lines are the keys; other comment lines are prose.
        const bool key = line.size() > 1 && line[0] == ';' && line.find('=') != std::string::npos &&
                         line.find(' ') == std::string::npos;
        // Key lines lose only their leading ';', so every value stays as the example shows it.
        uncommented += (key ? line.substr(1) : line) + "\n";
    }
    // A default-constructed Settings is the reference for what the program takes with no key
    // given.
    const Settings defaults;
    write(commented);
    const Settings asShipped = LoadSettings(ini());
    EXPECT_EQ(asShipped.FEventOptions, defaults.FEventOptions);
    EXPECT_EQ(asShipped.FAutoSave, defaults.FAutoSave);
    EXPECT_EQ(asShipped.FJsonLines, defaults.FJsonLines);
    EXPECT_EQ(asShipped.FWho, defaults.FWho);
    EXPECT_EQ(asShipped.FExclude, "");
    write(uncommented);
    const Settings spelledOut = LoadSettings(ini());
    EXPECT_EQ(spelledOut.FEventOptions, defaults.FEventOptions);
    EXPECT_EQ(spelledOut.FAutoSave, defaults.FAutoSave);
    EXPECT_EQ(spelledOut.FJsonLines, defaults.FJsonLines);
    EXPECT_EQ(spelledOut.FWho, defaults.FWho);
    EXPECT_NE(spelledOut.FExclude, "");  // the example of a list is read as one
}
#endif

// rememberRecentDir returns whether the list changed, so an empty name and the name already first
// both give false. Nine names into a list capped at kRecentDirCount leave /d9 first, /d2 last and
// /d1 dropped. /d5 then moves to the front and the size stays the same.
TEST_F(SettingsTest, RecentFoldersNewestFirstOnceEachAtMostEight) {
    Settings s;
    EXPECT_FALSE(rememberRecentDir(s, ""));
    for (int n = 1; n <= 9; ++n) {
        EXPECT_TRUE(rememberRecentDir(s, "/d" + std::to_string(n)));
    }
    ASSERT_EQ(s.FRecentDirs.size(), kRecentDirCount);
    EXPECT_EQ(s.FRecentDirs.front(), "/d9");
    EXPECT_EQ(s.FRecentDirs.back(), "/d2");     // the oldest fell off
    EXPECT_FALSE(rememberRecentDir(s, "/d9"));  // already first
    EXPECT_TRUE(rememberRecentDir(s, "/d5"));   // moved up, not doubled
    EXPECT_EQ(s.FRecentDirs.front(), "/d5");
    EXPECT_EQ(std::count(s.FRecentDirs.begin(), s.FRecentDirs.end(), "/d5"), 1);
    EXPECT_EQ(s.FRecentDirs.size(), kRecentDirCount);

    SaveRecentDirs(ini(), s);
    EXPECT_EQ(LoadSettings(ini()).FRecentDirs, s.FRecentDirs);
    // Fewer folders later: the unused keys are emptied, not left with old names.
    s.FRecentDirs = {"/only"};
    SaveRecentDirs(ini(), s);
    EXPECT_EQ(LoadSettings(ini()).FRecentDirs, std::vector<std::string>{"/only"});
    // Even a single entry keeps the [Recent] section in the file.
    EXPECT_NE(content().find("[Recent]"), std::string::npos);
}

// Dir2 is empty and Dir3 repeats /a, so both are skipped, while Dir9 lies beyond the keys read.
TEST_F(SettingsTest, RecentFoldersReadSkipEmptyAndRepeatedKeys) {
    write("[Recent]\r\nDir1=/a\r\nDir2=\r\nDir3=/a\r\nDir4=/b\r\nDir9=/never\r\n");
    EXPECT_EQ(LoadSettings(ini()).FRecentDirs, (std::vector<std::string>{"/a", "/b"}));
}

// FWindow is initialised as left, top, width, height, then the column widths, and a negative left
// survives the round trip.
TEST_F(SettingsTest, WindowPlaceRoundTripsAndBadValuesGiveNone) {
    Settings s;
    s.FWindow = {-20, 30, 800, 600, {150, 60, 80}};
    SaveWindowPlace(ini(), s);
    const Settings back = LoadSettings(ini());
    EXPECT_EQ(back.FWindow.left, -20);  // a second screen left of the first
    EXPECT_EQ(back.FWindow.top, 30);
    EXPECT_EQ(back.FWindow.width, 800);
    EXPECT_EQ(back.FWindow.height, 600);
    EXPECT_EQ(back.FWindow.columns, (std::vector<int>{150, 60, 80}));

    EXPECT_FALSE(LoadSettings(ini() + ".none").FWindow.known());
    // A bad Width makes the place unknown and resets left to 0 although Left=5 was valid. Columns
    // stop at "x", keeping only 100.
    write("[Window]\r\nLeft=5\r\nWidth=abc\r\nHeight=300\r\nColumns=100,x,70\r\n");
    const Settings bad = LoadSettings(ini());
    EXPECT_FALSE(bad.FWindow.known());
    EXPECT_EQ(bad.FWindow.left, 0);
    EXPECT_EQ(bad.FWindow.columns, std::vector<int>{100});  // up to the first width that is not one
    // Width and Height alone are enough for a known place. Columns "0,50" give none, so 0 is not
    // taken as a width and what follows it is dropped.
    write("[Window]\r\nWidth=700\r\nHeight=500\r\nColumns=0,50\r\n");
    EXPECT_TRUE(LoadSettings(ini()).FWindow.known());
    EXPECT_TRUE(LoadSettings(ini()).FWindow.columns.empty());
}

}  // namespace
}  // namespace tarvex
