#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tarvex {

// The remembered choices of the window, as read from and written to Tarvex.ini. Key numbers: 0 "Dir" of
// "Tarvex"; 1..9 "SJ1".."SJ9" of "Event" (the check box tags); 11 "autosave", 12 "autoclear", 13 "showtray",
// 14 "remeberset", 15 "jsonlines" of "Set"; 16 "Enabled" of "Who".
struct Settings {
    std::string FWatchDir;
    std::array<bool, 10> FEventOptions{false, true,  false, false, true,
                                       false, false, false, false, true};  // [1..9]
    bool FAutoSave = true;
    bool FAutoClear = true;
    bool FShowTray = true;
    bool FRememberSet = false;
    bool FJsonLines = false;  // each row also as a JSON line beside the daily log, for log shippers
    bool FWho = false;        // name the process and user behind each change (Linux, through a helper)
    // Section "Filter": the filter box's text ("Text") and the name patterns left out of a watch ("Exclude",
    // separated by ";"). Both empty by default.
    std::string FFilterText;
    std::string FExclude;
    // Section "Recent": the folders last watched, newest first ("Dir1".."Dir8"; empty keys are unused).
    std::vector<std::string> FRecentDirs;
    // Section "Window": the window's place and outer size ("Left", "Top", "Width", "Height") and the event
    // list's column widths ("Columns", comma-separated, from the time column on). No size: never saved.
    struct WindowPlace {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        std::vector<int> columns;
        bool known() const { return width > 0 && height > 0; }
    };
    WindowPlace FWindow;
};

inline constexpr std::size_t kRecentDirCount = 8;

enum class FilterKey { Text, Exclude };

inline constexpr const char* kSettingsFileName = "Tarvex.ini";

// Reads every key (absent or unreadable keys give their defaults); never creates the file.
Settings LoadSettings(const std::string& iniPath);
// Writes the one key of `keyNumber` from `s`; other numbers write nothing. Raises IniWriteError when refused.
void SaveSetting(const std::string& iniPath, const Settings& s, int keyNumber);

// What a click on a check box (by its tag) did to the settings, for the window to act on.
struct CheckBoxEffect {
    bool trayChanged = false;  // tag 13: show or remove the tray icon now, as `trayEnabled` says
    bool trayEnabled = false;
};

// The check boxes' click rule: nothing while loading; otherwise the field of the tag takes the state,
// "remeberset" is written at once for tag 14 (in either direction), then the tag's key is written while
// remembering is on. A refused write raises IniWriteError after the field has taken its new value. For tag 13
// `showTray`, when given, is called with the new state before anything is written, so the icon follows the
// box even when the write is refused (the returned effect is lost with the exception).
CheckBoxEffect checkBoxClicked(const std::string& iniPath, Settings& s, bool loading, int tag, bool checked,
                               const std::function<void(bool)>& showTray = nullptr);

// Writes one key of section "Filter" from `s`. Raises IniWriteError when refused.
void SaveFilterSetting(const std::string& iniPath, const Settings& s, FilterKey key);

// Puts `dir` first among the recent folders, once, keeping at most kRecentDirCount; an empty `dir` is
// ignored. True when the list changed.
bool rememberRecentDir(Settings& s, const std::string& dir);
// Writes section "Recent" from `s`: "Dir1".."Dir8", the unused ones empty. Raises IniWriteError when refused.
void SaveRecentDirs(const std::string& iniPath, const Settings& s);
// Writes section "Window" from `s`. Raises IniWriteError when refused.
void SaveWindowPlace(const std::string& iniPath, const Settings& s);

// The directory box's change rule: FWatchDir follows the text; written while remembering is on.
void watchDirChanged(const std::string& iniPath, Settings& s, const std::string& text);

}  // namespace tarvex
