#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// The row above the event list: the filter box, the pause of the view and the button that opens the list of
// names left out of a watch.
class FilterBar : public QWidget {
    Q_OBJECT
public:
    explicit FilterBar(QWidget* parent = nullptr);

    QLabel* caption = nullptr;
    QLineEdit* filterEdit = nullptr;       // "eFilter": what is typed filters the rows
    QPushButton* pauseButton = nullptr;    // "bPause": checkable, the list holds still while it is down
    QPushButton* excludeButton = nullptr;  // "bExclude": the names left out

    static constexpr int kHeight = 26;
};
