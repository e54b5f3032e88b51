#pragma once

#include <QStringList>

class QCoreApplication;

namespace tarvex {

// Whether the program speaks its own Chinese for these UI languages (the system's, the preferred one first):
// any Chinese first language does, and so does a system that names none.
bool speaksChinese(const QStringList& uiLanguages);

// Installs the texts for the system's UI language (QLocale::system().uiLanguages(), so LANGUAGE and LANG
// count on Linux): on a Chinese system the window's own texts and Qt's Chinese for its dialogs and buttons,
// otherwise the English translation and Qt's own English. The translators belong to `app`. Files the program
// writes (daily logs, saved logs, Tarvex.ini) never depend on this.
void installTranslations(QCoreApplication& app);

}  // namespace tarvex
