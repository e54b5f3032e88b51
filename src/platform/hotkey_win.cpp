#include "platform/hotkey_win.h"

namespace tarvex {

int addHotKeyAtom() {
    const ATOM atom = ::GlobalAddAtomA(kHotKeyAtomName);
    return static_cast<int>(static_cast<unsigned>(atom)) - 0xC000;
}

HotKeyRegistration registerGlobalHotKey(HWND window) {
    HotKeyRegistration result;
    result.id = addHotKeyAtom();
    result.registered = ::RegisterHotKey(window, result.id, kHotKeyModifiers, kHotKeyVirtualKey) != FALSE;
    return result;
}

bool isHotKeyMessage(const MSG& message) {
    return message.message == WM_HOTKEY && HIWORD(message.lParam) == kHotKeyVirtualKey;
}

}  // namespace tarvex
