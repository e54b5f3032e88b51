#pragma once

#include <QCoreApplication>
#include <memory>

#include "form_probe.h"
#include "platform/codepage.h"
#include "scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/tform_tarvex.h"

// The rows and the daily log hold the system code page's text, as the core gives it.
inline std::string ansi(const char* utf8) {
    return tarvex::utf8ToAnsi(utf8);
}

// A main window over scripted dialogs, with its program directory (Tarvex.ini, Log/) in a fresh temp folder.
struct FormFixture {
    explicit FormFixture(const std::string& ini = {}) {
        if (!ini.empty()) {
            appDir.write("Tarvex.ini", ini);
        }
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        FormOptions options;
        options.dialogs = std::move(d);
        options.appDir = appDir.str() + "/";
        options.openUrl = [list = opened, fails = openFails](const QUrl& url) {
            *list << url;
            return !*fails;
        };
        form = std::make_unique<TFormTarvex>(std::move(options));
    }

    tarvex::testing::TempDir appDir;
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<TFormTarvex> form;
    // What the window asked the shell to open, and whether the shell refuses from now on.
    std::shared_ptr<QList<QUrl>> opened = std::make_shared<QList<QUrl>>();
    std::shared_ptr<bool> openFails = std::make_shared<bool>(false);
};
