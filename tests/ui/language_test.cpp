// The window's language: Chinese on a Chinese system, English elsewhere, Qt's own texts with it. The suite
// runs this program under LANG=zh_CN.UTF-8 and LANG=en_US.UTF-8 (TARVEX_EXPECT_LANGUAGE says which to
// expect); run alone it expects what the system's language asks for.
#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include "app/ui_language.h"
#include "form_fixture.h"
#include "ui/tray_icon.h"

class LanguageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void choice_data();
    void choice();
    void captions_data();
    void captions();
    void qtOwnTexts();
    void textsFit();

private:
    // The language the window is expected to show. It is set by initTestCase before any other test
    // runs and read by captions, qtOwnTexts and textsFit.
    bool chinese_ = true;
};

void LanguageTest::initTestCase() {
    const QByteArray expected = qgetenv("TARVEX_EXPECT_LANGUAGE");
    // An empty or unset TARVEX_EXPECT_LANGUAGE falls back to the system's own languages. Otherwise
    // only the exact value "zh" means Chinese, and any other value means English.
    chinese_ = expected.isEmpty() ? tarvex::speaksChinese(QLocale::system().uiLanguages()) : expected == "zh";
    // Fails the whole run if the system locale and the expectation disagree, so a suite launched
    // under the wrong LANG stops here rather than at each caption.
    QCOMPARE(tarvex::speaksChinese(QLocale::system().uiLanguages()), chinese_);
    // Installs the translations before any FormFixture is built, so every form made later in this
    // run already shows translated texts.
    tarvex::installTranslations(*QCoreApplication::instance());
}

void LanguageTest::choice_data() {
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("zh-CN") << QStringList{"zh-CN", "zh"} << true;
    QTest::newRow("zh-Hans-CN") << QStringList{"zh-Hans-CN"} << true;
    QTest::newRow("zh-TW") << QStringList{"zh-TW"} << true;
    QTest::newRow("zh") << QStringList{"zh"} << true;
    QTest::newRow("en-US") << QStringList{"en-US", "en"} << false;
    // Only the first listed language decides: English first wins even though Chinese follows.
    QTest::newRow("English first, Chinese second") << QStringList{"en-GB", "zh-CN"} << false;
    QTest::newRow("de-DE") << QStringList{"de-DE"} << false;
    QTest::newRow("C") << QStringList{"C"} << false;
    // The region CN alone does not make a language Chinese; only the language part counts.
    QTest::newRow("zhuang is not Chinese") << QStringList{"za-CN"} << false;
    // With no language named at all, the expected choice is Chinese.
    QTest::newRow("none named") << QStringList{} << true;
}

void LanguageTest::choice() {
    QFETCH(QStringList, languages);
    QFETCH(bool, chinese);
    QCOMPARE(tarvex::speaksChinese(languages), chinese);
}

void LanguageTest::captions_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("zh");
    QTest::addColumn<QString>("en");
    QTest::newRow("bStart") << "bStart"
                            << "开始"
                            << "Start";
    QTest::newRow("ckWatchSubTree") << "ckWatchSubTree"
                                    << "同时监视子目录"
                                    << "Watch subfolders too";
    QTest::newRow("first tab") << "tab0"
                               << "监视事件"
                               << "Changes";
    QTest::newRow("action column") << "header3"
                                   << "动作"
                                   << "Action";
    QTest::newRow("tray menu") << "NShow"
                               << "显示(&S)"
                               << "&Show";
    QTest::newRow("status bar") << "spSkinStatusPanel1"
                                << "Ctrl+Alt+M 组合键控制本程序隐藏/显示"
                                << "Ctrl+Alt+M hides and shows this program";
}

void LanguageTest::captions() {
    QFETCH(QString, what);
    QFETCH(QString, zh);
    QFETCH(QString, en);
    FormFixture f;
    QString shown;
    // Texts that are not a widget's own caption are looked up specially: a tab's title, column 3
    // of the event list's header, and the tray menu's show action. Any other name must be a button
    // or, failing that, a label, or the row fails.
    if (what == "tab0") {
        shown = f.form->findChild<QTabWidget*>("spSkinPageControl1")->tabText(0);
    } else if (what == "header3") {
        auto* list = f.form->findChild<QAbstractItemView*>("RzLWMsg");
        shown = list->model()->headerData(3, Qt::Horizontal).toString();
    } else if (what == "NShow") {
        shown = f.form->findChild<TarvexTrayIcon*>("TrayIcon")->NShow()->text();
    } else if (auto* button = f.form->findChild<QAbstractButton*>(what)) {
        shown = button->text();
    } else if (auto* label = f.form->findChild<QLabel*>(what)) {
        shown = label->text();
    } else {
        QFAIL(qPrintable("no component " + what));
    }
    QCOMPARE(shown, chinese_ ? zh : en);
}

// Qt's own buttons follow: Chinese with the window in Chinese, Qt's English otherwise.
void LanguageTest::qtOwnTexts() {
    // Passes only if Qt's own catalogue was loaded with the program's, since this key belongs to
    // Qt and not to the program.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"),
             chinese_ ? QStringLiteral("是(&Y)") : "&Yes");
}

// In the language shown, at the design size: no caption is cut, no two texts of the settings page overlap or
// leave the page, the filter box shows its whole hint, and the folder chooser's title is translated.
void LanguageTest::textsFit() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Builds failure messages naming the widget and its geometry, such as "bStart at 10,20 75x23".
    const auto where = [](const QWidget* x) {
        const QRect r = x->geometry();
        return QStringLiteral("%1 at %2,%3 %4x%5")
            .arg(x->objectName())
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height());
    };
    for (const char* page : {"spSkinTabSheet1", "spSkinTabSheet2", "spSkinPanel1"}) {
        for (QCheckBox* box :
             w.findChild<QWidget*>(page)->findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(box->width() >= box->sizeHint().width(),
                     qPrintable(where(box) + " cuts " + box->text()));
        }
    }
    // Where each text of the settings page is drawn: a box's text ends where its size hint does.
    auto* sheet = w.findChild<QWidget*>("spSkinTabSheet2");
    QList<QPair<QWidget*, QRect>> texts;
    for (QWidget* x : sheet->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QRect r = x->geometry();
        if (qobject_cast<QCheckBox*>(x) != nullptr) {
            // A check box may be wider than its text, so only its size-hint width counts as drawn.
            r.setWidth(x->sizeHint().width());
        } else if (auto* l = qobject_cast<QLabel*>(x); l != nullptr && (l->alignment() & Qt::AlignRight)) {
            // A right-aligned label draws at its right end. With right 199 and hint width 60, left
            // becomes 140, giving a width of exactly 60, because QRect's right is left plus width
            // minus 1.
            r.setLeft(r.right() - l->sizeHint().width() + 1);
        }
        texts << qMakePair(x, r);
        // The right edge is inclusive, so it must stay strictly below the page width.
        QVERIFY2(r.right() < sheet->width(), qPrintable(where(x) + " leaves the page"));
    }
    // Compares each pair of texts once; a pair overlapping by even one pixel fails.
    for (int i = 0; i < texts.size(); ++i) {
        for (int j = i + 1; j < texts.size(); ++j) {
            QVERIFY2(!texts[i].second.intersects(texts[j].second),
                     qPrintable(where(texts[i].first) + " overlaps " + where(texts[j].first)));
        }
    }
    auto* filter = w.findChild<QLineEdit*>("eFilter");
    // Requires 8 pixels beyond the text's advance. A 100-pixel hint needs a box at least 108 wide.
    QVERIFY2(filter->fontMetrics().horizontalAdvance(filter->placeholderText()) + 8 <= filter->width(),
             qPrintable(filter->placeholderText()));
    auto* pause = w.findChild<QPushButton*>("bPause");
    QVERIFY(pause->width() >= pause->sizeHint().width());
    // The source string is Chinese, so in Chinese it stays unchanged and otherwise must be
    // replaced by the English title.
    QCOMPARE(QCoreApplication::translate("QtDialogs", "选择要监视的目录"),
             chinese_ ? QStringLiteral("选择要监视的目录") : QStringLiteral("Choose the folder to watch"));
}

QTEST_MAIN(LanguageTest)
#include "language_test.moc"
