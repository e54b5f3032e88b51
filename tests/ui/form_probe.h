#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QtGlobal>

#include "ui/event_list_model.h"
#include "ui/event_list_view.h"
#include "ui/filter_bar.h"
#include "ui/tform_tarvex.h"
#include "ui/tray_icon.h"

// The window's controls as a user's tools find them: by their object names, which are the component names. A
// name that finds nothing, or a control of another type, ends the test at once, naming it.
template <class T>
T* control(const QObject& form, const char* name) {
    T* found = form.findChild<T*>(QLatin1String(name));
    if (found == nullptr) {
        qFatal("no %s named \"%s\" in the window", T::staticMetaObject.className(), name);
    }
    return found;
}

inline QPushButton* button(const QObject& form, const char* name) {
    return control<QPushButton>(form, name);
}
inline QCheckBox* checkBox(const QObject& form, const char* name) {
    return control<QCheckBox>(form, name);
}
inline QLineEdit* lineEdit(const QObject& form, const char* name) {
    return control<QLineEdit>(form, name);
}
inline QLabel* label(const QObject& form, const char* name) {
    return control<QLabel>(form, name);
}
inline QAction* action(const QObject& form, const char* name) {
    return control<QAction>(form, name);
}

// The event list RzLWMsg and its rows.
inline EventListView* listView(const QObject& form) {
    return control<EventListView>(form, "RzLWMsg");
}
inline EventListModel* listModel(const QObject& form) {
    auto* model = qobject_cast<EventListModel*>(listView(form)->model());
    if (model == nullptr) {
        qFatal("the event list shows no rows of its own");
    }
    return model;
}

inline FilterBar* filterBar(const QObject& form) {
    return control<FilterBar>(form, "FilterBar");
}
inline TarvexTrayIcon* trayIcon(const QObject& form) {
    return control<TarvexTrayIcon>(form, "TrayIcon");
}

// Presses Start and waits until its picture of the tree is taken: a change the test makes from here on is a
// row (one made while the picture is taken may be in the picture instead). False when the watch did not start
// or the picture never came.
inline bool startWatching(TFormTarvex& form, int timeoutMs = 10000) {
    button(form, "bStart")->click();
    if (!button(form, "bStop")->isEnabled()) {
        return false;
    }
    return QTest::qWaitFor([&form] { return form.startPictureTaken(); }, timeoutMs);
}
