#include "app/ui_language.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace tarvex {

bool speaksChinese(const QStringList& uiLanguages) {
    if (uiLanguages.isEmpty()) {
        return true;
    }
    const QString& first = uiLanguages.front();
    return first.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0 ||
           first.startsWith(QLatin1String("zh-"), Qt::CaseInsensitive) ||
           first.startsWith(QLatin1String("zh_"), Qt::CaseInsensitive);
}

void installTranslations(QCoreApplication& app) {
    const bool chinese = speaksChinese(QLocale::system().uiLanguages());
    // Chinese: the window's texts as written, Qt's own in Chinese. Otherwise: ours in English, Qt's untouched
    // (its source texts are English).
    auto* translator = new QTranslator(&app);
    const QString name = chinese ? QStringLiteral("qtbase_zh_CN") : QStringLiteral("qimtarvex_en");
    if (translator->load(name, QStringLiteral(":/translations"))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

}  // namespace tarvex
