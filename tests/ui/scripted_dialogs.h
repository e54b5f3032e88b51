#pragma once

#include <deque>
#include <optional>

#include "ui/dialogs.h"

// Dialogs that answer from queues filled by the test and remember what they were shown. A dialog with no
// queued answer is cancelled (No for a question) and counted as unexpected.
class ScriptedDialogs : public Dialogs {
public:
    void showMessage(const QString& text) override { messages << text; }
    bool askYesNo(const QString& text) override {
        questions << text;
        return next(yesNo, false);
    }
    void showError(const QString& text) override { errors << text; }
    std::optional<QString> chooseFolder(const QString& start) override {
        folderStarts << start;
        return answer(folders);
    }
    std::optional<QString> chooseSaveFile(const QString& proposed, const QString& filter) override {
        saveProposals << proposed;
        lastFilter = filter;
        return answer(saves);
    }
    std::optional<QStringList> chooseOpenFiles(const QString& dir, const QString& filter) override {
        openDirs << dir;
        lastFilter = filter;
        if (opens.empty()) {
            ++unexpected;
            return std::nullopt;
        }
        QStringList v = opens.front();
        opens.pop_front();
        if (v.isEmpty()) {
            return std::nullopt;
        }
        return v;
    }

    std::deque<bool> yesNo;
    // A null QString (or an empty list) stands for Cancel.
    std::deque<QString> folders;
    std::deque<QString> saves;
    std::deque<QStringList> opens;

    QStringList messages, questions, errors, folderStarts, saveProposals, openDirs;
    QString lastFilter;
    int unexpected = 0;

private:
    bool next(std::deque<bool>& queue, bool fallback) {
        if (queue.empty()) {
            ++unexpected;
            return fallback;
        }
        const bool v = queue.front();
        queue.pop_front();
        return v;
    }
    std::optional<QString> answer(std::deque<QString>& queue) {
        if (queue.empty()) {
            ++unexpected;
            return std::nullopt;
        }
        const QString v = queue.front();
        queue.pop_front();
        if (v.isNull()) {
            return std::nullopt;
        }
        return v;
    }
};
