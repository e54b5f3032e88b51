#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// With TARVEX_DIALOGS=stderr (scripts that run the program): writes "status: <text>" to standard error, so
// that a script can wait for what the window says; nothing otherwise.
void statusToScripts(const QString& text);

// Every modal question the window asks goes through this seam, so that tests can script the answers and no
// test ever blocks on a real dialog.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A message with one OK button, titled "QimTarvex".
    virtual void showMessage(const QString& text) = 0;
    // A question with Yes and No (Yes the default), titled "QimTarvex"; true for Yes.
    virtual bool askYesNo(const QString& text) = 0;
    // The default error box: error icon, titled "QimTarvex"; `text` is shown as given (see errorBoxText).
    virtual void showError(const QString& text) = 0;
    // The folder picker, preselecting `start` when it names a folder; nothing when cancelled.
    virtual std::optional<QString> chooseFolder(const QString& start) = 0;
    // The save dialog proposing `proposed` (a full path or empty); nothing when cancelled. It does not ask
    // about replacing: the caller does.
    virtual std::optional<QString> chooseSaveFile(const QString& proposed, const QString& filter) = 0;
    // The open dialog in `dir`, several files allowed; nothing (or an empty list) when cancelled.
    virtual std::optional<QStringList> chooseOpenFiles(const QString& dir, const QString& filter) = 0;
};

// The real dialogs, owned by `parent` (the main window, which stays on top, so its dialogs must too).
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}

    void showMessage(const QString& text) override;
    bool askYesNo(const QString& text) override;
    void showError(const QString& text) override;
    std::optional<QString> chooseFolder(const QString& start) override;
    std::optional<QString> chooseSaveFile(const QString& proposed, const QString& filter) override;
    std::optional<QStringList> chooseOpenFiles(const QString& dir, const QString& filter) override;

private:
    QWidget* parent_;
};

// The text of the default error box: the error text with a full stop added when its last character sorts
// after the full stop (a letter, a digit, a closing quote), not when it ends with "." or ")" or is empty.
QString errorBoxText(const QString& text);

// The title of every message, question and error box.
inline const char* const kAppTitle = "QimTarvex";
