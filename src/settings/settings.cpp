#include "settings/settings.h"

#include <string>

#include "settings/ini_file.h"

namespace tarvex {

namespace {

constexpr const char* kSectionTarvex = "Tarvex";
constexpr const char* kSectionEvent = "Event";
constexpr const char* kSectionSet = "Set";
constexpr const char* kSectionFilter = "Filter";
constexpr const char* kSectionWho = "Who";

// The subtree ("SJ9") is watched unless the file says otherwise, as its box shows it when nothing is remembered:
// remembering the other choices must not untick it behind the user's back.
constexpr std::array<bool, 10> kEventDefaults{false, true,  false, false, true,
                                              false, false, false, false, true};

std::string eventKey(int n) {
    return "SJ" + std::to_string(n);
}

}  // namespace

Settings LoadSettings(const std::string& iniPath) {
    const IniFile ini(iniPath);
    Settings s;
    s.FWatchDir = ini.readString(kSectionTarvex, "Dir", "");
    for (int n = 1; n <= 9; ++n) {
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
    if (s.FRememberSet) {
        SaveSetting(iniPath, s, tag);
    }
    return effect;
}

void watchDirChanged(const std::string& iniPath, Settings& s, const std::string& text) {
    s.FWatchDir = text;
    if (s.FRememberSet) {
        SaveSetting(iniPath, s, 0);
    }
}

}  // namespace tarvex
