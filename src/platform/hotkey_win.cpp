/*
 * Adds the hot key's global atom, registers Ctrl+Alt+M under the identifier derived from it, and
 * recognizes WM_HOTKEY messages for one window.
 */
#include "platform/hotkey_win.h"

namespace tarvex {

int addHotKeyAtom() {
    const ATOM atom = ::GlobalAddAtomA(kHotKeyAtomName);
    // Atom 0xC005 gives identifier 5; a zero atom gives -0xC000.
    return static_cast<int>(static_cast<unsigned>(atom)) - 0xC000;
}

HotKeyRegistration registerGlobalHotKey(HWND window) {
    HotKeyRegistration result;
    result.id = addHotKeyAtom();
    result.registered = ::RegisterHotKey(window, result.id, kHotKeyModifiers, kHotKeyVirtualKey) != FALSE;
    return result;
}

std::optional<int> hotKeyPress(const MSG& message, HWND window, std::intptr_t* result) {
    if (message.message != WM_HOTKEY || message.hwnd != window) {
        return std::nullopt;
    }
    if (result != nullptr) {
        *result = 1;
    }
    return static_cast<int>(HIWORD(message.lParam));
}

}  // namespace tarvex
