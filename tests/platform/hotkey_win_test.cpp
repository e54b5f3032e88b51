/*
 * Checks the Windows hot key and session-end handlers against hand-made messages. addHotKeyAtom
 * derives the hot key identifier from a global atom. hotKeyPress answers WM_HOTKEY for one window
 * and reports the key. answerSessionEnd tells whether a message ends the session. Both handlers
 * write their result through the pointer only for messages they handle.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <optional>

#include "platform/hotkey_win.h"
#include "platform/session_end_win.h"

namespace tarvex {
namespace {

TEST(HotKeyWin, IdentifierComesFromTheGlobalAtom) {
    const int id = addHotKeyAtom();
    EXPECT_GE(id, 0);
    EXPECT_LE(id, 0x3FFF);
    // String atoms start at 0xC000, so subtracting that base maps the atom into the identifier
    // range 0 to 0x3FFF checked above.
    EXPECT_EQ(id, static_cast<int>(::GlobalFindAtomA("UserDefineHotKey")) - 0xC000);
    // The atom exists already: the same value comes back.
    EXPECT_EQ(addHotKeyAtom(), id);
    // Without a window station the registration itself may be refused; its identifier is the atom's all the
    // same.
    EXPECT_EQ(registerGlobalHotKey(nullptr).id, id);
}

// Only the fields the handlers read are set; every other field stays zero.
MSG message(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = window;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    return m;
}

TEST(HotKeyWin, AnswersEveryHotKeyOfTheWindowAndGivesItsKey) {
    // The handle is only compared and never used as a real window, so any distinct value serves.
    HWND window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x1234));
    const struct {
        MSG msg;
        std::optional<int> key;
    } cases[] = {
        {message(window, WM_HOTKEY, 0, MAKELPARAM(MOD_CONTROL | MOD_ALT, 0x4D)), 0x4D},
        {message(window, WM_HOTKEY, 77, MAKELPARAM(0, 0x4D)), 0x4D},  // modifiers and identifier not examined
        {message(window, WM_HOTKEY, 0, MAKELPARAM(MOD_CONTROL | MOD_ALT, 0x4E)),
         0x4E},  // answered, not acted on
        {message(nullptr, WM_HOTKEY, 0, MAKELPARAM(MOD_CONTROL | MOD_ALT, 0x4D)),
         std::nullopt},  // another window
        {message(window, WM_KEYDOWN, 0x4D, MAKELPARAM(0, 0x4D)), std::nullopt},
    };
    for (const auto& c : cases) {
        // The result starts at 7 so an untouched result can be seen: a handled hot key must set it
        // to 1, and any other message must leave it at 7.
        std::intptr_t result = 7;
        EXPECT_EQ(hotKeyPress(c.msg, window, &result), c.key) << c.msg.message << " " << c.msg.lParam;
        EXPECT_EQ(result, c.key ? 1 : 7);
    }
}

TEST(SessionEndWin, EndsWithoutAQuestionWhenTheSessionEnds) {
    const struct {
        MSG msg;
        bool ends;
        std::intptr_t result;
    } cases[] = {
        {message(nullptr, WM_QUERYENDSESSION, 0, 0), true, 1},
        {message(nullptr, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), true, 1},
        {message(nullptr, WM_ENDSESSION, TRUE, 0), true, 0},
        {message(nullptr, WM_ENDSESSION, FALSE, 0), false, 7},  // the end was cancelled
        {message(nullptr, WM_CLOSE, 0, 0), false, 7},
    };
    for (const auto& c : cases) {
        // WM_QUERYENDSESSION must answer 1 to let the session end, and WM_ENDSESSION with TRUE
        // must set 0. A cancelled end or an unrelated message must return false and leave 7.
        std::intptr_t result = 7;
        EXPECT_EQ(answerSessionEnd(c.msg, &result), c.ends) << c.msg.message << " " << c.msg.wParam;
        EXPECT_EQ(result, c.result);
    }
}

}  // namespace
}  // namespace tarvex
