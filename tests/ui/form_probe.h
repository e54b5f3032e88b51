#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QtGlobal>

#include "ui/event_list_model.h"
#include "ui/event_list_view.h"
#include "ui/filter_bar.h"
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
