/*
 * Grabs Ctrl+Alt+M on the root window of every X11 screen, once for each keycode that produces the
 * M keysym and once for each CapsLock/NumLock variant, and turns a matching key press into the
 * pressed signal. registerHotKey first drops any earlier grabs, sends all grab requests before
 * checking any answer, and keeps the grabs only if every one was granted. It installs the native
 * event filter only once. The filter ignores all events while no grab is held, and the destructor
 * releases the grabs before removing the filter.
 */
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <vector>

#include "ui/hotkey.h"

namespace {

// The value emitted by pressed, so the X11 path reports the same virtual key for M as the Windows
// path does.
constexpr int kVirtualKeyM = 0x4D;
constexpr uint16_t kModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;  // Ctrl+Alt
// CapsLock and NumLock change the modifier state of a press: each combination needs a grab of its own.
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Only these bits are compared with kModifiers, and the lock bits (Lock, Mod2) are left out. For
// example, a press with state Ctrl|Alt|Lock masks to Ctrl|Alt and matches, while Ctrl|Alt|Shift
// does not.
constexpr uint16_t kKeyboardModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                        XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

struct Grab {
    xcb_window_t root;
    xcb_keycode_t keycode;
    uint16_t modifiers;
};

}  // namespace

struct GlobalHotKey::Impl : QAbstractNativeEventFilter {
    explicit Impl(GlobalHotKey* owner) : owner(owner) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (grabs.empty() || eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The high bit marks an event delivered through SendEvent; clearing it lets such presses
        // count as well.
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS) {
            return false;
        }
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // The comparison is exact after masking, so any extra keyboard modifier held with Ctrl+Alt
        // stops the match.
        if ((press->state & kKeyboardModifiers) != kModifiers || !isOurKey(press->detail)) {
            return false;
        }
        emit owner->pressed(kVirtualKeyM);
        return true;
    }

    bool isOurKey(xcb_keycode_t keycode) const {
        for (const auto& g : grabs) {
            if (g.keycode == keycode) {
                return true;
            }
        }
        return false;
    }

    void ungrabAll() {
        // Without the application the connection is gone, so no ungrab requests are sent on it.
        if (qGuiApp == nullptr) {
            grabs.clear();  // the connection went with the application
            return;
        }
        for (const auto& g : grabs) {
            xcb_ungrab_key(connection, g.keycode, g.root, g.modifiers);
        }
        grabs.clear();
        if (connection != nullptr) {
            // Flushing sends the ungrab requests at once; in the destructor nothing else may flush
            // them afterwards.
            xcb_flush(connection);
        }
    }

    GlobalHotKey* owner;
    xcb_connection_t* connection = nullptr;
    std::vector<Grab> grabs;
    bool filterInstalled = false;
};

GlobalHotKey::GlobalHotKey(QWidget* window) : impl_(std::make_unique<Impl>(this)), window_(window) {}

GlobalHotKey::~GlobalHotKey() {
    impl_->ungrabAll();
    if (impl_->filterInstalled && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(impl_.get());
    }
}

bool GlobalHotKey::registerHotKey() {
    auto* app = qGuiApp;
    // Other platforms (Wayland, offscreen) may still answer the X11 interface: only the xcb one is a display.
    if (app == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;  // no global hot key there
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return false;
    }
    xcb_connection_t* connection = x11->connection();
    // Grabs from a previous call are released first, so calling this again does not pile up grabs.
    impl_->ungrabAll();
    impl_->connection = connection;

    std::vector<xcb_keycode_t> keycodes;
    if (xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection)) {
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_m)) {
            // The keycode list ends at XCB_NO_SYMBOL; the library allocates it, so it is released
            // with free.
            for (xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c) {
                keycodes.push_back(*c);
            }
            std::free(codes);
        }
        xcb_key_symbols_free(symbols);
    }
    if (keycodes.empty()) {
        return false;
    }

    // Ask for every grab first, then collect the answers: one round trip, not one per grab.
    std::vector<std::pair<Grab, xcb_void_cookie_t>> requests;
    // The request count is screens × keycodes × 4 lock variants; for example, one screen and one
    // keycode give 4 grabs.
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem > 0;
         xcb_screen_next(&roots)) {
        for (xcb_keycode_t keycode : keycodes) {
            for (uint16_t variant : kLockVariants) {
                const Grab g{roots.data->root, keycode, static_cast<uint16_t>(kModifiers | variant)};
                requests.emplace_back(g, xcb_grab_key_checked(connection, 1, g.root, g.modifiers, g.keycode,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        }
    }
    bool allGranted = true;
    // The first xcb_request_check flushes the batch and waits, and the later checks find their
    // answers already received. A returned error must be freed by the caller.
    for (const auto& [grab, cookie] : requests) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            allGranted = false;  // BadAccess: another client holds this combination
            std::free(error);
        } else {
            // Granted grabs are recorded even when others fail, so that ungrabAll can release
            // them.
            impl_->grabs.push_back(grab);
        }
    }
    if (!allGranted) {
        // The partial set is dropped and the filter stays uninstalled, so the caller sees false
        // and no hot key at all.
        impl_->ungrabAll();  // half a hot key would work only with some lock states
        return false;
    }
    // The flag keeps a second successful registration from installing the same filter twice.
    if (!impl_->filterInstalled) {
        app->installNativeEventFilter(impl_.get());
        impl_->filterInstalled = true;
    }
    return true;
}
