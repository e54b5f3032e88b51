// Settings: read at start-up, put back into the controls, written through on every change.
#include <QCheckBox>
#include <QLineEdit>

#include "platform/os_error.h"
#include "ui/dialogs.h"
#include "ui/qt_text.h"
#include "ui/tform_tarvex.h"
#include "ui/tray_icon.h"

void TFormTarvex::LoadSettings() {
    // The user's settings folder could not be made: say so now, naming it, rather than at every write.
    if (!FDataLocation.unmadeDir.empty()) {
        FDialogs->showMessage(tr("无法建立文件夹 \"%1\": %2\n设置和日志将无法保存。")
                                  .arg(fromAnsi(FDataLocation.unmadeDir),
                                       fromAnsi(tarvex::sysErrorMessage(FDataLocation.unmadeError))));
    }
    FSettings = tarvex::LoadSettings(iniPath());
    // The folders last watched are a remembered choice like the others.
    if (!FSettings.FRememberSet) {
        FSettings.FRecentDirs.clear();
    }
}

void TFormTarvex::ApplySettings() {
    ePath->setText(fromAnsi(FSettings.FWatchDir));
    QCheckBox* events[] = {nullptr,           ckMonitorFileName,  ckMonitorCreationDate,
                           ckMonitorDirName,  ckMonitorLastWrite, ckMonitorAttributes,
                           ckMonitorSecurity, ckMonitorSize,      ckMonitorLastAccess,
                           ckWatchSubTree};
    for (int tag = 1; tag <= 9; ++tag) {
        events[tag]->setChecked(FSettings.FEventOptions[static_cast<std::size_t>(tag)]);
    }
    ckSetAutoSave->setChecked(FSettings.FAutoSave);
    ckSetAutoClear->setChecked(FSettings.FAutoClear);
    ckSetShowTray->setChecked(FSettings.FShowTray);
    ckSetRember->setChecked(FSettings.FRememberSet);
    ckSetJsonLines->setChecked(FSettings.FJsonLines);
    ckSetWho->setChecked(FSettings.FWho);
    applyFilterSettings();
    showRecentFolders();
}

void TFormTarvex::ePathChange() {
    tarvex::watchDirChanged(iniPath(), FSettings, toAnsi(ePath->text()));
}

void TFormTarvex::ckMonitorFileNameClick(QCheckBox* sender) {
    const int tag = sender->property("tag").toInt();
    const bool checked = sender->isChecked();
    struct TrayFollows {
        TFormTarvex* form;
        int tag;
        // The tray icon follows its box also when writing the setting fails.
        ~TrayFollows() {
            if (tag == 13 && !form->FLoading && form->TrayIcon) {
                form->TrayIcon->setEnabled(form->FSettings.FShowTray);
            }
        }
    } trayFollows{this, tag};
    // The logs follow their boxes also when writing the setting fails.
    struct LogsFollow {
        TFormTarvex* form;
        ~LogsFollow() { form->settingsFollowed(); }
    } logsFollow{this};
    tarvex::checkBoxClicked(iniPath(), FSettings, FLoading, tag, checked);
}

void TFormTarvex::settingsFollowed() {
    if (FMonitor) {
        FMonitor->setDailyLog(FSettings.FAutoSave);
        FMonitor->setJsonLines(FSettings.FJsonLines);
    }
}
