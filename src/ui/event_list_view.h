#pragma once

#include <QTreeView>

// The event list's view: report style with grid lines, one whole row selected at a time and kept visible when
// the list loses focus, blue text, state image in the first column; uniform rows so that a million stay fast.
class EventListView : public QTreeView {
    Q_OBJECT
public:
    explicit EventListView(QWidget* parent = nullptr);
    // 18, 120, 50, 70; the name column takes the rest.
    void setColumnWidths();
};
