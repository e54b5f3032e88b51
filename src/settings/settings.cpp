/*
 * Maps the Settings fields to keys of the settings file. LoadSettings reads every key through one
 * IniFile, falling back to defaults. Each save function opens its own IniFile and writes one key
 * or one group, and every write rereads and atomically rewrites the file. The click and change
 * handlers update the struct in memory and write only what the remembering rule allows.
 */
#include "settings/settings.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "settings/ini_file.h"

namespace tarvex {

namespace {

constexpr const char* kSectionTarvex = "Tarvex";
constexpr const char* kSectionEvent = "Event";
constexpr const char* kSectionSet = "Set";
constexpr const char* kSectionFilter = "Filter";
constexpr const char* kSectionWho = "Who";
constexpr const char* kSectionRecent = "Recent";
constexpr const char* kSectionWindow = "Window";

// The subtree ("SJ9") is watched unless the file says otherwise, as its box shows it when nothing is
// remembered: remembering the other choices must not untick it behind the user's back.
constexpr std::array<bool, 10> kEventDefaults{false, true,  false, false, true,
                                              false, false, false, false, true};

// eventKey(3) gives "SJ3".
std::string eventKey(int n) {
    return "SJ" + std::to_string(n);
}

// recentKey(1) gives "Dir1".
std::string recentKey(std::size_t n) {
    return "Dir" + std::to_string(n);
}

// "120,50,70": the widths that are whole positive numbers, up to the first that is not.
std::vector<int> parseWidths(const std::string& text) {
    // "120,50,x,70" gives {120, 50}, since reading stops at the first bad item. A trailing comma
    // is harmless: "120," ends the loop with at == size.
    std::vector<int> widths;
    std::size_t at = 0;
    while (at < text.size()) {
        // The last item has no comma: find returns npos, and min clamps it to the end.
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, end - at);
        char* stop = nullptr;
        const long w = std::strtol(item.c_str(), &stop, 10);
        // strtol skips leading blanks, so " 50" is accepted, while "50px" fails on *stop. An empty
        // item is refused outright.
        if (item.empty() || *stop != '\0' || w <= 0 || w > 100000) {
            break;
        }
        widths.push_back(static_cast<int>(w));
        at = end + 1;
    }
    return widths;
}

}  // namespace

Settings LoadSettings(const std::string& iniPath) {
    // A const IniFile parses the file once for all the reads below.
    const IniFile ini(iniPath);
    Settings s;
    s.FWatchDir = ini.readString(kSectionTarvex, "Dir", "");
    for (int n = 1; n <= 9; ++n) {
        // Index 0 is unused.
        s.FEventOptions[n] = ini.readBool(kSectionEvent, eventKey(n), kEventDefaults[n]);
    }
    s.FAutoSave = ini.readBool(kSectionSet, "autosave", true);
    s.FAutoClear = ini.readBool(kSectionSet, "autoclear", true);
    s.FShowTray = ini.readBool(kSectionSet, "showtray", true);
    s.FRememberSet = ini.readBool(kSectionSet, "remeberset", false);
    s.FJsonLines = ini.readBool(kSectionSet, "jsonlines", false);
    s.FWho = ini.readBool(kSectionWho, "Enabled", false);
    s.FFilterText = ini.readString(kSectionFilter, "Text", "");
    s.FExclude = ini.readString(kSectionFilter, "Exclude", "");
    // Empty keys and repeats are skipped, keeping the first copy: Dir1=a, Dir2= and Dir3=a give
    // {a}.
    for (std::size_t n = 1; n <= kRecentDirCount; ++n) {
        std::string dir = ini.readString(kSectionRecent, recentKey(n), "");
        if (!dir.empty() &&
            std::find(s.FRecentDirs.begin(), s.FRecentDirs.end(), dir) == s.FRecentDirs.end()) {
            s.FRecentDirs.push_back(std::move(dir));
        }
    }
    s.FWindow.left = static_cast<int>(ini.readInteger(kSectionWindow, "Left", 0));
    s.FWindow.top = static_cast<int>(ini.readInteger(kSectionWindow, "Top", 0));
    s.FWindow.width = static_cast<int>(ini.readInteger(kSectionWindow, "Width", 0));
    s.FWindow.height = static_cast<int>(ini.readInteger(kSectionWindow, "Height", 0));
    // Without a positive width and height the whole place is dropped, resetting left and top to 0
    // as well.
    if (!s.FWindow.known()) {
        s.FWindow = {};
    }
    // Column widths are read even when the place was dropped.
    s.FWindow.columns = parseWidths(ini.readString(kSectionWindow, "Columns", ""));
    return s;
}

void SaveFilterSetting(const std::string& iniPath, const Settings& s, FilterKey key) {
    IniFile ini(iniPath);
    if (key == FilterKey::Text) {
        ini.writeString(kSectionFilter, "Text", s.FFilterText);
    } else {
        ini.writeString(kSectionFilter, "Exclude", s.FExclude);
    }
}

void SaveSetting(const std::string& iniPath, const Settings& s, int keyNumber) {
    IniFile ini(iniPath);
    // Numbers 10 and above 16 write nothing.
    if (keyNumber == 0) {
        ini.writeString(kSectionTarvex, "Dir", s.FWatchDir);
    } else if (keyNumber >= 1 && keyNumber <= 9) {
        ini.writeBool(kSectionEvent, eventKey(keyNumber), s.FEventOptions[keyNumber]);
    } else if (keyNumber == 11) {
        ini.writeBool(kSectionSet, "autosave", s.FAutoSave);
    } else if (keyNumber == 12) {
        ini.writeBool(kSectionSet, "autoclear", s.FAutoClear);
    } else if (keyNumber == 13) {
        ini.writeBool(kSectionSet, "showtray", s.FShowTray);
    } else if (keyNumber == 14) {
        ini.writeBool(kSectionSet, "remeberset", s.FRememberSet);
    } else if (keyNumber == 15) {
        ini.writeBool(kSectionSet, "jsonlines", s.FJsonLines);
    } else if (keyNumber == 16) {
        ini.writeBool(kSectionWho, "Enabled", s.FWho);
    }
}

CheckBoxEffect checkBoxClicked(const std::string& iniPath, Settings& s, bool loading, int tag, bool checked,
                               const std::function<void(bool)>& showTray) {
    CheckBoxEffect effect;
    // While loading, a click changes no field and writes nothing.
    if (loading) {
        return effect;
    }
    if (tag >= 1 && tag <= 9) {
        s.FEventOptions[tag] = checked;
    } else if (tag == 11) {
        s.FAutoSave = checked;
    } else if (tag == 12) {
        s.FAutoClear = checked;
    } else if (tag == 13) {
        s.FShowTray = checked;
        effect.trayChanged = true;
        effect.trayEnabled = checked;
        // The callback runs before any write, so the tray icon follows the box even if a write
        // below throws.
        if (showTray) {
            showTray(checked);
        }
    } else if (tag == 15) {
        s.FJsonLines = checked;
    } else if (tag == 16) {
        s.FWho = checked;
    } else if (tag == 14) {
        s.FRememberSet = checked;
        SaveSetting(iniPath, s, 14);
    }
    // With remembering off, nothing else is written. Tags outside the known set reach SaveSetting
    // and write nothing.
    if (s.FRememberSet) {
        SaveSetting(iniPath, s, tag);
    }
    return effect;
}

bool rememberRecentDir(Settings& s, const std::string& dir) {
    // An empty dir, or one already first, leaves the list as it is and returns false.
    if (dir.empty() || (!s.FRecentDirs.empty() && s.FRecentDirs.front() == dir)) {
        return false;
    }
    // Any earlier copy is removed so the folder appears once: {a,b,c} plus b gives {b,a,c}.
    std::erase(s.FRecentDirs, dir);
    s.FRecentDirs.insert(s.FRecentDirs.begin(), dir);
    // The oldest entry falls off past kRecentDirCount.
    if (s.FRecentDirs.size() > kRecentDirCount) {
        s.FRecentDirs.resize(kRecentDirCount);
    }
    return true;
}

void SaveRecentDirs(const std::string& iniPath, const Settings& s) {
    IniFile ini(iniPath);
    // All eight keys are written, the unused ones as "", so a shorter list clears stale entries.
    // Each key is its own atomic rewrite.
    for (std::size_t n = 1; n <= kRecentDirCount; ++n) {
        ini.writeString(kSectionRecent, recentKey(n), n <= s.FRecentDirs.size() ? s.FRecentDirs[n - 1] : "");
    }
}

void SaveWindowPlace(const std::string& iniPath, const Settings& s) {
    IniFile ini(iniPath);
    ini.writeString(kSectionWindow, "Left", std::to_string(s.FWindow.left));
    ini.writeString(kSectionWindow, "Top", std::to_string(s.FWindow.top));
    ini.writeString(kSectionWindow, "Width", std::to_string(s.FWindow.width));
    ini.writeString(kSectionWindow, "Height", std::to_string(s.FWindow.height));
    std::string columns;
    for (int w : s.FWindow.columns) {
        // {120, 50} becomes "120,50", the form parseWidths reads back.
        columns += (columns.empty() ? "" : ",") + std::to_string(w);
    }
    ini.writeString(kSectionWindow, "Columns", columns);
}

// The field always follows the text; the key is written only while remembering is on.
void watchDirChanged(const std::string& iniPath, Settings& s, const std::string& text) {
    s.FWatchDir = text;
    if (s.FRememberSet) {
        SaveSetting(iniPath, s, 0);
    }
}

}  // namespace tarvex
