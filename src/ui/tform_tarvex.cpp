#include "ui/tform_tarvex.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QScreen>

#include "platform/paths.h"
#include "ui/dialogs.h"
#include "ui/event_list_model.h"
#include "ui/handler_guard.h"
#include "ui/hotkey.h"
#include "ui/pictures.h"
#include "ui/product_links.h"
#include "ui/qt_text.h"
#include "ui/session_end.h"
#include "ui/tray_icon.h"

const char* programVersion() {
    return TARVEX_VERSION;
}

TFormTarvex::TFormTarvex(FormOptions options)
    : FDialogs(options.dialogs ? std::move(options.dialogs) : std::make_unique<QtDialogs>(this)) {
    FAppDir = options.appDir.empty() ? tarvex::executableDir() : options.appDir;
    FDataLocation = options.appDir.empty() ? tarvex::dataLocation() : tarvex::DataLocation::beside(FAppDir);
    openUrl = std::move(options.openUrl);
    if (!openUrl) {
        openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
    setObjectName(QStringLiteral("FormTarvex"));
    setWindowTitle(QStringLiteral("QimTarvex ") + QString::fromLatin1(programVersion()));
    setAcceptDrops(true);
    setWindowIcon(programIcon());
    titleBar()->setIcon(imageMsgPixmap(17));
    buildComponents();
    bindHandlers();
    setFocusOrder();
    setClientSize(585, 410);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    FormCreate();
    if (FSettings.FRememberSet) {
        applyWindowPlace();
    }
}

TFormTarvex::~TFormTarvex() {
    // The monitor's threads must never reach a window that is being taken apart: end the watch first.
    FMonitor.reset();
}

void TFormTarvex::guarded(const std::function<void()>& handler) {
    runGuarded(*FDialogs, handler);
}

std::string TFormTarvex::iniPath() const {
    return FDataLocation.settingsDir + tarvex::kSettingsFileName;
}

void TFormTarvex::FormCreate() {
    FUpdateURL = QString::fromLatin1(kUpdateUrl);
    LoadSettings();
    // The rows go to the list, and to the logs as the settings say.
    FMonitor = std::make_unique<tarvex::Monitor>(static_cast<tarvex::MonitorObserver&>(*this), listModel);
    FMonitor->setSubtree(ckWatchSubTree->isChecked());
    serveTimer_ = new QTimer(this);
    serveTimer_->setInterval(250);
    connect(serveTimer_, &QTimer::timeout, this, [this] { guarded([this] { serveMonitor(); }); });
    ckSetJsonLines->setChecked(FSettings.FJsonLines);
    ckSetWho->setChecked(FSettings.FWho);
    whoBoxClicked();

    TrayIcon = new TarvexTrayIcon(this, imageMsg(17), imageMsg(15), imageMsg(13));
    connect(TrayIcon, &TarvexTrayIcon::showClicked, this, [this] { guarded([this] { NShowClick(); }); });
    connect(TrayIcon, &TarvexTrayIcon::exitClicked, this, [this] { guarded([this] { NExitClick(); }); });
    // A key that another program holds, or a desktop without global keys, leaves the program without its hot
    // key: registerHotKey says so in its answer, and the user is not told (the status bar still names the
    // key).
    FHotKey = new GlobalHotKey(this);
    FHotKey->registerHotKey();
    FHotKeyId = FHotKey->id();
    connect(FHotKey, &GlobalHotKey::pressed, this,
            [this](int key) { guarded([this, key] { WMHotKey(key); }); });
    installSessionEndHandler(this, [this] { WMQueryEndSession(); });

    FLoading = true;
    FMsgNoFilter = tr("未选择监视选项!");
    FMsgConfirmExit = tr("您确认要退出目录监视软件?");
    if (FSettings.FRememberSet) {
        // A failure while the directory is written back is shown by the change handler's guard; the remaining
        // steps run all the same.
        ApplySettings();
    }
    if (!FSettings.FShowTray) {
        TrayIcon->setEnabled(false);
    }
    FLoading = false;
}

void TFormTarvex::BTNSelDirClick() {
    // The chooser opens at the box's folder, or the nearest folder above it that exists; at the home folder
    // when the box names none.
    QString start = QDir::fromNativeSeparators(ePath->text());
    while (!start.isEmpty() && !QFileInfo(start).isDir()) {
        const QString parent = QFileInfo(start).path();
        start = parent == start ? QString() : parent;
    }
    start = QDir::toNativeSeparators(start.isEmpty() ? QDir::homePath() : start);
    const std::optional<QString> chosen = FDialogs->chooseFolder(start);
    if (chosen) {
        folderChosen(*chosen);
    }
}

void TFormTarvex::BTNHelpClick() {
    // TarvexHelp.chm beside the program (the Windows zip), else the same pages as HTML: beside the program
    // (a build folder) or, for an installed program, where the package put them. English pages for a system
    // whose language is not Chinese.
    const QString appDir = fromAnsi(FAppDir);
    const QString page = QLocale::system().language() == QLocale::Chinese ? QStringLiteral("index.html")
                                                                          : QStringLiteral("en.html");
    QStringList candidates{appDir + QStringLiteral("TarvexHelp.chm"),
                           appDir + QStringLiteral("help/") + page};
#if defined(TARVEX_INSTALLED_HELP) && defined(TARVEX_INSTALLED_PROGRAM_DIR)
    if (FAppDir == TARVEX_INSTALLED_PROGRAM_DIR) {
        candidates.prepend(QStringLiteral(TARVEX_INSTALLED_HELP) + page);
    }
#endif
    for (const QString& file : candidates) {
        if (QFileInfo(file).isFile()) {
            // Found but not opened (no browser, no viewer for the file type): said, naming the file.
            if (!openUrl(QUrl::fromLocalFile(file))) {
                FDialogs->showMessage(tr("无法打开 \"%1\"。").arg(QDir::toNativeSeparators(file)));
            }
            return;
        }
    }
    FDialogs->showMessage(tr("找不到帮助文件 \"%1\"。").arg(QDir::toNativeSeparators(candidates.front())));
}

void TFormTarvex::BTNUpdateClick() {
    if (!openUrl(QUrl(FUpdateURL))) {
        FDialogs->showMessage(tr("无法打开 \"%1\"。").arg(FUpdateURL));
    }
}

bool TFormTarvex::FormCloseQuery() {
    return FDialogs->askYesNo(FMsgConfirmExit);
}

void TFormTarvex::FormClose() {
    saveWindowPlace();
    // Stop's steps before the program ends, so the monitor's threads never outlive the window.
    if (FMonitor) {
        FMonitor->stop();
    }
}

void TFormTarvex::closeEvent(QCloseEvent* event) {
    bool mayClose = true;
    if (!FEndingSession) {
        mayClose = false;
        guarded([&] { mayClose = FormCloseQuery(); });
    }
    if (!mayClose) {
        event->ignore();
        return;
    }
    guarded([this] { FormClose(); });
    event->accept();
}

bool TFormTarvex::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ePath && event->type() == QEvent::MouseButtonDblClick && ePath->isEnabled()) {
        guarded([this] { BTNSelDirClick(); });
        return true;
    }
    // A folder dropped on the box is the window's drop: the folder, not its address as text at the cursor.
    if (watched == ePath) {
        switch (event->type()) {
            case QEvent::DragEnter:
                dragEnterEvent(static_cast<QDragEnterEvent*>(event));
                return event->isAccepted();
            case QEvent::DragMove:
                dragMoveEvent(static_cast<QDragMoveEvent*>(event));
                return event->isAccepted();
            case QEvent::Drop:
                if (static_cast<QDropEvent*>(event)->mimeData()->hasUrls()) {
                    dropEvent(static_cast<QDropEvent*>(event));
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return SkinWindow::eventFilter(watched, event);
}
