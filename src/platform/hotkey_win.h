#pragma once

#include <windows.h>

namespace tarvex {

// The global hot key Ctrl+Alt+M, identified through the global atom "UserDefineHotKey". Qt-free, so the
// window's Windows hot key code calls these and the core tests can check them.
inline constexpr char kHotKeyAtomName[] = "UserDefineHotKey";
inline constexpr UINT kHotKeyModifiers = MOD_CONTROL | MOD_ALT;  // 3
inline constexpr UINT kHotKeyVirtualKey = 0x4D;                  // 'M'

struct HotKeyRegistration {
    int id = 0;               // FHotKeyId: the atom minus 0xC000, in 0..0x3FFF for a string atom
    bool registered = false;  // RegisterHotKey's answer; the program does not need it
};

// Adds the atom (an existing atom's value comes back) and gives its identifier: the 16-bit atom,
// zero-extended, minus 0xC000.
int addHotKeyAtom();

// Adds the atom and registers Ctrl+Alt+M for the window under that identifier. Never unregistered: the hot
// key lives as long as the window.
HotKeyRegistration registerGlobalHotKey(HWND window);

// True when the message is WM_HOTKEY for the letter M (the high word of lParam); neither the modifiers nor
// the identifier are examined.
bool isHotKeyMessage(const MSG& message);

}  // namespace tarvex
