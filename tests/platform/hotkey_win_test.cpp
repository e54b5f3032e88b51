#include <gtest/gtest.h>

#include <windows.h>

#include "platform/hotkey_win.h"
#include "platform/session_end_win.h"

namespace tarvex {
namespace {

TEST(HotKeyWin, IdentifierComesFromTheGlobalAtom) {
    const int id = addHotKeyAtom();
    EXPECT_GE(id, 0);
    EXPECT_LE(id, 0x3FFF);
    EXPECT_EQ(id, static_cast<int>(::GlobalFindAtomA("UserDefineHotKey")) - 0xC000);
    // The atom exists already: the same value comes back.
    EXPECT_EQ(addHotKeyAtom(), id);
    // Without a window station the registration itself may be refused; its identifier is the atom's all the
    // same.
    EXPECT_EQ(registerGlobalHotKey(nullptr).id, id);
}

MSG message(UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    return m;
}

TEST(HotKeyWin, RecognisesTheLetterMOnly) {
    const struct {
        MSG msg;
        bool hotKey;
    } cases[] = {
        {message(WM_HOTKEY, 0, MAKELPARAM(MOD_CONTROL | MOD_ALT, 0x4D)), true},
        {message(WM_HOTKEY, 77, MAKELPARAM(0, 0x4D)), true},  // modifiers and identifier are not examined
        {message(WM_HOTKEY, 0, MAKELPARAM(MOD_CONTROL | MOD_ALT, 0x4E)), false},
        {message(WM_KEYDOWN, 0x4D, MAKELPARAM(0, 0x4D)), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isHotKeyMessage(c.msg), c.hotKey) << c.msg.message << " " << c.msg.lParam;
    }
}

TEST(SessionEndWin, AgreesToTheEndOfTheSession) {
    std::intptr_t result = 0;
    EXPECT_TRUE(answerQueryEndSession(message(WM_QUERYENDSESSION, 0, 0), &result));
    EXPECT_EQ(result, 1);
    result = 7;
    EXPECT_FALSE(answerQueryEndSession(message(WM_ENDSESSION, TRUE, 0), &result));
    EXPECT_FALSE(answerQueryEndSession(message(WM_CLOSE, 0, 0), &result));
    EXPECT_EQ(result, 7);
}

}  // namespace
}  // namespace tarvex
