#pragma once

#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "monitor/monitor.h"
#include "platform/data_location.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/event_list_view.h"
#include "ui/skin_window.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QPushButton;
class QShortcut;
class QStatusBar;
class QTabWidget;
class EventListModel;
class FilterBar;
class QTimer;
class GlobalHotKey;
class TarvexTrayIcon;

// How the window is made: tests give their own dialogs, program directory and way of opening links.
struct FormOptions {
    std::unique_ptr<Dialogs> dialogs;  // none: the real dialogs
    std::string appDir;                // empty: the executable's directory (with a trailing separator) and
                                       // the data location that the program's own rule chooses
    std::function<bool(const QUrl&)> openUrl;  // none: the shell opens links and files
};

// The main window: every control of the program, its handlers, and the program's state. Handlers only read
// their controls and call into the core (the monitor, records, settings). Controls are reached from outside
// by their object names, which are their component names. It is the monitor's face: it hears what the monitor
// says (as its observer) and shows it.
class TFormTarvex : public SkinWindow, private tarvex::MonitorObserver {
    Q_OBJECT
public:
    explicit TFormTarvex(FormOptions options = {});
    ~TFormTarvex() override;

    // The window's commands: the buttons, the list's menu, the tray menu, the hot key and the end of the
    // session.
    void BTNSelDirClick();
    void BTNHelpClick();
    void BTNUpdateClick();
    void MemoPopupMenuPopup();
    void ClearItemClick();
    void SaveItemClick();
    void OpenItemClick();
    // The list's commands on its rows: the selected rows copied as log lines, and on the row the menu was
    // opened on (the current row) its folder opened, the filter set to its name, its name left out.
    void CopyItemClick();
    void OpenFolderItemClick();
    void ShowOnlyItemClick();
    void ExcludeNameItemClick();
    void bStartClick();
    void bStopClick();
    // Defined with the tray icon and the hot key.
    void NShowClick();
    void NExitClick();
    void WMHotKey(int virtualKey);
    void WMQueryEndSession();

    // What the window holds.
    const tarvex::Settings& settings() const { return FSettings; }
    // The names the next watch leaves out (";"-separated, system code page).
    const std::string& excludedNames() const { return FExclude; }
    bool loading() const { return FLoading; }
    bool endingSession() const { return FEndingSession; }
    // Start's picture of the tree is taken: from here on every change is a row (a change made while it was
    // being taken is in the picture or a row, never both).
    bool startPictureTaken() const { return FPictureTaken; }
    // The subtree box as the running watch reads it (from any thread).
    bool subtreeTicked() const { return FMonitor->subtree(); }
    // The core behind the window: what it watches and where its rows go.
    const tarvex::Monitor& monitor() const { return *FMonitor; }

    // The text a folder's name is refused with (it does not exist, or its name is not one the system code
    // page can hold), naming it; empty for a folder that can be watched.
    static QString folderRefusal(const QString& dir);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A folder dragged from a file manager and dropped anywhere on the window becomes the folder to watch.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Top panel.
    QFrame* spSkinPanel1 = nullptr;
    QLabel* spSkinLabel1 = nullptr;
    QLineEdit* ePath = nullptr;
    QPushButton* BTNSelDir = nullptr;
    QPushButton* BTNHelp = nullptr;
    QPushButton* BTNUpdate = nullptr;
    QTabWidget* spSkinPageControl1 = nullptr;
    QWidget* spSkinTabSheet1 = nullptr;
    QWidget* spSkinTabSheet2 = nullptr;
    QCheckBox* ckMonitorFileName = nullptr;
    QCheckBox* ckMonitorCreationDate = nullptr;
    QCheckBox* ckMonitorDirName = nullptr;
    QCheckBox* ckMonitorLastWrite = nullptr;
    QCheckBox* ckMonitorAttributes = nullptr;
    QCheckBox* ckMonitorSecurity = nullptr;
    QCheckBox* ckMonitorSize = nullptr;
    QCheckBox* ckMonitorLastAccess = nullptr;
    QCheckBox* ckSetAutoSave = nullptr;
    QCheckBox* ckSetAutoClear = nullptr;
    QCheckBox* ckSetShowTray = nullptr;
    QCheckBox* ckSetRember = nullptr;
    QCheckBox* ckSetJsonLines = nullptr;  // JSON Lines beside the daily log; shows Tarvex.ini's choice
    QCheckBox* ckSetWho = nullptr;        // the "修改者" column (section "Who", key "Enabled")
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* RzURLLabel4 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* RzURLLabel1 = nullptr;
    QCheckBox* ckWatchSubTree = nullptr;
    QPushButton* bStart = nullptr;
    QPushButton* bStop = nullptr;
    // The event list, its rows, its menu.
    EventListView* RzLWMsg = nullptr;
    EventListModel* listModel = nullptr;
    QMenu* MemoPopupMenu = nullptr;
    QAction* ClearItem = nullptr;
    QAction* SaveItem = nullptr;
    QAction* OpenItem = nullptr;
    QAction* CopyItem = nullptr;
    QAction* OpenFolderItem = nullptr;
    QAction* ShowOnlyItem = nullptr;
    QAction* ExcludeNameItem = nullptr;
    // The folders last watched: the arrow in the directory box, and its menu.
    QAction* RecentAction = nullptr;
    QMenu* RecentMenu = nullptr;
    // The window's keys: Ctrl+F to the filter box, Ctrl+S save, Ctrl+O open, Ctrl+L clear, Esc empties the
    // filter box.
    QShortcut* scFilter = nullptr;
    QShortcut* scSave = nullptr;
    QShortcut* scOpen = nullptr;
    QShortcut* scClear = nullptr;
    QShortcut* scEscape = nullptr;
    QMenu* PopupMenu1 = nullptr;  // the frame's system menu: empty
    QStatusBar* AppStatusBar = nullptr;
    QLabel* spSkinStatusPanel1 = nullptr;
    // The filter box, the view's pause and the names left out, above the list; the rows shown, in the
    // status bar.
    FilterBar* filterBar = nullptr;
    QLabel* rowCountPanel = nullptr;
    // Tray icon and hot key (their handlers live with them).
    TarvexTrayIcon* TrayIcon = nullptr;
    GlobalHotKey* FHotKey = nullptr;
    int FHotKeyId = 0;
    bool FEndingSession = false;  // the session is ending: close without the question

    // State.
    bool FLoading = false;
    QString FMsgNoFilter;
    QString FMsgConfirmExit;
    std::string FAppDir;
    tarvex::DataLocation FDataLocation;  // where Tarvex.ini and the Log folder lie
    QString FUpdateURL;
    tarvex::Settings FSettings;
    // The names the next watch leaves out: empty unless the user sets them, or they are remembered.
    std::string FExclude;
    // How links and files are opened (the shell unless the options give another way).
    std::function<bool(const QUrl&)> openUrl;

    // Handlers of the window's own events and of the boxes.
    void FormCreate();
    void ePathChange();
    void ckMonitorFileNameClick(QCheckBox* sender);
    bool FormCloseQuery();
    void FormClose();
    void LoadSettings();
    void ApplySettings();
    void eFilterChange();
    void bPauseClick();
    void excludeListEdited(const QStringList& patterns);

    // The settings file's path: Tarvex.ini in the settings folder.
    std::string iniPath() const;

    void buildComponents();
    void buildTopPanel(QWidget* client);
    void buildPages();
    void buildEventList(QWidget* client);
    void buildStatusBar(QWidget* client);
    void buildFilterBar(QWidget* client);
    void applyFilterSettings();
    void updateRowCount();
    void bindHandlers();
    void bindRowCommands();
    // The settings page's texts may be far wider in another language: its columns and the about block are
    // placed from the texts' widths, at the design places where the texts fit.
    void layoutSettingsPage();
    // The directory box: a typed or pasted folder is checked when the box is left and at Start, a refusal
    // shown naming it. True when the box's text may be watched (or is empty, which Start reports itself).
    bool checkTypedFolder();
    void folderChosen(const QString& dir);
    void showRecentFolders();
    // The folder a watch has started on leads the recent folders (written while remembering is on).
    void rememberWatchedFolder();
    // The window's place, size and column widths: applied at start-up and written at the end while
    // remembering is on.
    void applyWindowPlace();
    void saveWindowPlace();
    // The rows the commands act on, in the view's order, and the row of the menu.
    QList<int> selectedRows() const;
    int commandRow() const;
    // The full path of a row's name: joined to the directory box's folder unless it is a full path itself.
    QString rowPath(int row) const;
    void openContainingFolder(int row);
    void setFocusOrder();
    void clearList();
    void reportDailyLogFailure(const QString& text);
    // What the monitor says (form_watch.cpp, form_loss.cpp, form_who.cpp). wake() and the progress come on
    // the monitor's threads: each hands itself to the main thread with a queued call, dropped with the
    // window.
    void wake() override;
    void setupProgress(std::size_t dirsDone, std::size_t dirsKnown) override;
    void pictureProgress(std::size_t dirsDone, std::size_t dirsKnown, bool finished) override;
    void pollingInterval(std::size_t folders, unsigned seconds) override;
    void error(const std::string& text) override;
    // The makers of changes: the helper runs beside a watch while the box is ticked; its records name rows
    // after they are in the list; its state is the status bar's tooltip, and why it cannot name anything is
    // said once.
    void whoStateChanged(const tarvex::watch::WhoState& state) override;
    std::uint64_t lastRowKey() override;
    void rowNamed(std::uint64_t key, const tarvex::watch::Maker& maker) override;
    void whoBoxClicked();
    // Serves the monitor on the main thread, and again a moment later while it asks for that.
    void serveMonitor();
    // The choices that a running watch follows at once, after a box has changed the settings.
    void settingsFollowed();
    // Runs a handler; what escapes it goes to the default error box.
    void guarded(const std::function<void()>& handler);

    std::unique_ptr<Dialogs> FDialogs;
    // The watch, its rows and logs, and the makers of changes: the core, assembled as the service has it.
    std::unique_ptr<tarvex::Monitor> FMonitor;
    bool FDailyLogFailureShown = false;
    bool FPictureTaken = false;
    QTimer* filterSaveTimer_ = nullptr;  // the filter box's text is written once typing rests
    QTimer* serveTimer_ = nullptr;       // held JSON lines and rows that wait for their makers
    bool FWhoNoticeShown = false;        // why makers cannot be named is said once per run of the program
};
