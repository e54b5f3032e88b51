/*
 * Puts the Dialogs seam onto Qt message boxes and file dialogs, all parented to parent_. The three
 * message methods first check one process-wide switch: when TARVEX_DIALOGS is "stderr" they only
 * write a tagged line to standard error and return, with askYesNo answering true, so no box opens.
 * The three pickers turn an empty result (a cancel) into nullopt and return paths with native
 * separators.
 */
#include "ui/dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <cstdio>

namespace {

// With TARVEX_DIALOGS=stderr every message goes to standard error and is answered at once (Yes for
// questions): the hook that lets scripts run the program where nobody can press OK.
bool dialogsToStderr() {
    // Read once, on the first call, into a function-local static, so changing the variable later
    // in the process has no effect.
    static const bool on = qEnvironmentVariable("TARVEX_DIALOGS") == QLatin1String("stderr");
    return on;
}

void toStderr(const char* kind, const QString& text) {
    // toLocal8Bit uses the locale's encoding; the flush makes each line reach a script reading a
    // pipe at once, not when the buffer fills.
    std::fprintf(stderr, "%s: %s\n", kind, text.toLocal8Bit().constData());
    std::fflush(stderr);
}

int runBox(QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, QString::fromLatin1(kAppTitle), text, buttons, parent);
    box.setDefaultButton(defaultButton);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // exec blocks in a nested event loop and returns the StandardButton that closed the box.
    return box.exec();
}

}  // namespace

void statusToScripts(const QString& text) {
    if (dialogsToStderr()) {
        toStderr("status", text);
    }
}

void QtDialogs::showMessage(const QString& text) {
    if (dialogsToStderr()) {
        toStderr("message", text);
        return;
    }
    runBox(parent_, QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::askYesNo(const QString& text) {
    if (dialogsToStderr()) {
        toStderr("question", text);
        return true;
    }
    // Any result other than Yes, such as No, gives false.
    return runBox(parent_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                  QMessageBox::Yes) == QMessageBox::Yes;
}

void QtDialogs::showError(const QString& text) {
    if (dialogsToStderr()) {
        toStderr("error", text);
        return;
    }
    runBox(parent_, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

std::optional<QString> QtDialogs::chooseFolder(const QString& start) {
    const QString dir = QFileDialog::getExistingDirectory(
        parent_, QCoreApplication::translate("QtDialogs", "选择要监视的目录"), start);
    if (dir.isEmpty()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(dir);
}

std::optional<QString> QtDialogs::chooseSaveFile(const QString& proposed, const QString& filter) {
    // The window asks about replacing an existing file itself, so the dialog must not ask a second time.
    const QString name = QFileDialog::getSaveFileName(parent_, QString(), proposed, filter, nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(name);
}

std::optional<QStringList> QtDialogs::chooseOpenFiles(const QString& dir, const QString& filter) {
    QStringList names = QFileDialog::getOpenFileNames(parent_, QString(), dir, filter);
    if (names.isEmpty()) {
        return std::nullopt;
    }
    for (QString& n : names) {
        n = QDir::toNativeSeparators(n);
    }
    return names;
}

QString errorBoxText(const QString& text) {
    // Compares code units: "Done" ends in 'e', which sorts after '.', so it becomes "Done."; "(see
    // log)" ends in ')', which sorts before '.', so it stays as it is; a trailing space or '!'
    // also sorts before '.' and gets nothing.
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) {
        return text + QLatin1Char('.');
    }
    return text;
}
