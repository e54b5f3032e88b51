#pragma once

#include <QObject>
#include <memory>

class QWidget;

// The global hot key Ctrl+Alt+M. X11: a grab of the key on the root window with the NumLock/CapsLock
// variants, read by a native event filter (none under Wayland). Windows: the global atom "UserDefineHotKey"
// and RegisterHotKey for the window, WM_HOTKEY read by a native event filter.
class GlobalHotKey : public QObject {
    Q_OBJECT
public:
    explicit GlobalHotKey(QWidget* window);
    ~GlobalHotKey() override;

    // Registers Ctrl+Alt+M; false when the key is taken or there is no way to grab it (nothing is reported).
    bool registerHotKey();
    int id() const { return id_; }  // FHotKeyId (Windows: the atom minus 0xC000)

signals:
    // The hot key was pressed; virtualKey is the Windows virtual key of the letter (0x4D for M).
    void pressed(int virtualKey);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    QWidget* window_;
    int id_ = 0;
};
