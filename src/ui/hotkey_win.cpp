#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "platform/hotkey_win.h"
#include "ui/hotkey.h"

struct GlobalHotKey::Impl : QAbstractNativeEventFilter {
    explicit Impl(GlobalHotKey* owner) : owner(owner) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
        if (eventType != "windows_generic_MSG") {
            return false;
        }
        std::intptr_t answer = 0;
        const std::optional<int> key =
            tarvex::hotKeyPress(*static_cast<const MSG*>(message), window, &answer);
        if (!key) {
            return false;
        }
        if (result != nullptr) {
            *result = answer;
        }
        emit owner->pressed(*key);
        return true;
    }

    GlobalHotKey* owner;
    HWND window = nullptr;
    bool filterInstalled = false;
};

GlobalHotKey::GlobalHotKey(QWidget* window) : impl_(std::make_unique<Impl>(this)), window_(window) {}

GlobalHotKey::~GlobalHotKey() {
    // The hot key itself stays registered for the window (it goes with the window's handle).
    if (impl_->filterInstalled && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(impl_.get());
    }
}

bool GlobalHotKey::registerHotKey() {
    // A refusal (the key taken, no atom) is the system's answer, not an error: it comes back as false.
    impl_->window = reinterpret_cast<HWND>(window_->winId());  // creates the native window if needed
    const tarvex::HotKeyRegistration r = tarvex::registerGlobalHotKey(impl_->window);
    id_ = r.id;
    if (!impl_->filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(impl_.get());
        impl_->filterInstalled = true;
    }
    return r.registered;
}
