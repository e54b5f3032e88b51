#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "ui/hotkey.h"

namespace {

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Presses keys on the display as a user would (xdotool sends them through the X server's test extension).
void press(const QStringList& keys) {
    QStringList args{QStringLiteral("key")};
    args += keys;
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), args), 0);
}

// Another program on the same display, holding key grabs of its own.
class OtherClient {
public:
    OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(connection_); }

    bool grabM(uint16_t modifiers) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_m);
        const xcb_keycode_t keycode = codes[0];
        std::free(codes);
        xcb_key_symbols_free(symbols);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_generic_error_t* error =
            xcb_request_check(connection_, xcb_grab_key_checked(connection_, 1, root, modifiers, keycode,
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* connection_;
};

constexpr uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

}  // namespace

class HotKeyTest : public QObject {
    Q_OBJECT

private slots:
    void noGlobalHotKeyWithoutX11() {
        if (onX11()) {
            QSKIP("on X11");
        }
        QWidget window;
        GlobalHotKey hotKey(&window);
        QVERIFY(!hotKey.registerHotKey());
    }

    // Ctrl+Alt+M arrives whatever CapsLock and NumLock say; other combinations do not.
    void pressArrivesWithEveryLockState() {
        if (!onX11()) {
            QSKIP("needs an X display");
        }
        QWidget window;
        GlobalHotKey hotKey(&window);
        QVERIFY(hotKey.registerHotKey());
        QSignalSpy spy(&hotKey, &GlobalHotKey::pressed);

        const QList<QStringList> hits{
            {"ctrl+alt+m"},
            {"Caps_Lock", "ctrl+alt+m", "Caps_Lock"},
            {"Num_Lock", "ctrl+alt+m", "Num_Lock"},
            {"Caps_Lock", "Num_Lock", "ctrl+alt+m", "Num_Lock", "Caps_Lock"},
        };
        for (const auto& keys : hits) {
            const int before = spy.count();
            press(keys);
            QTRY_COMPARE(spy.count(), before + 1);
            QCOMPARE(spy.last().at(0).toInt(), 0x4D);
        }
        press({"ctrl+m", "alt+m", "ctrl+alt+shift+m", "ctrl+alt+n"});
        QGuiApplication::sync();  // the keys pressed (xdotool has ended) have reached this client
        QCOMPARE(spy.count(), hits.size());
    }

    // Another program holding one lock variant: no half-registered key is left behind (without NumLock the
    // key would otherwise work only sometimes); once the other program lets go, registering works.
    void takenKeyGivesFalseAndNoPartialGrab() {
        if (!onX11()) {
            QSKIP("needs an X display");
        }
        QWidget window;
        GlobalHotKey hotKey(&window);
        QSignalSpy spy(&hotKey, &GlobalHotKey::pressed);
        {
            OtherClient other;
            QVERIFY(other.grabM(static_cast<uint16_t>(kCtrlAlt | XCB_MOD_MASK_2)));
            QVERIFY(!hotKey.registerHotKey());
        }
        press({"ctrl+alt+m"});
        QGuiApplication::sync();  // the keys pressed (xdotool has ended) have reached this client
        QCOMPARE(spy.count(), 0);

        QVERIFY(hotKey.registerHotKey());
        press({"ctrl+alt+m"});
        QTRY_COMPARE(spy.count(), 1);
    }

    void destructorReleasesEveryGrab() {
        if (!onX11()) {
            QSKIP("needs an X display");
        }
        QWidget window;
        auto hotKey = std::make_unique<GlobalHotKey>(&window);
        QVERIFY(hotKey->registerHotKey());
        OtherClient other;
        QVERIFY(!other.grabM(kCtrlAlt));
        hotKey.reset();
        for (int variant :
             {0, int{XCB_MOD_MASK_LOCK}, int{XCB_MOD_MASK_2}, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2}) {
            QVERIFY(other.grabM(static_cast<uint16_t>(kCtrlAlt | variant)));
        }
    }
};

QTEST_MAIN(HotKeyTest)
#include "tray_hotkey_test.moc"
