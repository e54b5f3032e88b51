#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// The row above the event list: the filter box, the pause of the view, and the button whose menu edits the
// names left out of a watch (presets that tick on and off, and the whole list as text).
class FilterBar : public QWidget {
    Q_OBJECT
public:
    explicit FilterBar(QWidget* parent = nullptr);

    QLabel* caption = nullptr;
    QLineEdit* filterEdit = nullptr;       // "eFilter": what is typed filters the rows
    QPushButton* pauseButton = nullptr;    // "bPause": checkable, the list holds still while it is down
    QPushButton* excludeButton = nullptr;  // "bExclude": the names left out, its menu below
    QMenu* excludeMenu = nullptr;
    QList<QAction*> presetActions;  // one per preset, ticked while all its patterns are listed
    QAction* editExcludeAction = nullptr;
    QAction* clearExcludeAction = nullptr;

    // Shows the list on the button, its tip and the presets' ticks.
    void showExcludeList(const QStringList& patterns);
    // Asks for the whole list as text, one pattern a line; nothing when cancelled. Tests replace it.
    std::function<std::optional<QString>(const QString& text)> askExcludeText;

    // A preset: its caption and the patterns it adds.
    struct Preset {
        QString caption;
        QStringList patterns;
    };
    static QList<Preset> presets();

    static constexpr int kHeight = 26;

signals:
    // The user changed the list through the menu.
    void excludeListEdited(const QStringList& patterns);

private:
    QStringList exclude_;
};
