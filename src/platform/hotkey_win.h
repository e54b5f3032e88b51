#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace tarvex {

// The global hot key Ctrl+Alt+M, identified through the global atom "UserDefineHotKey". Qt-free: the window's
// hot key code is a thin Qt shell around these, so what the core tests check is what the program runs.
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

// A WM_HOTKEY for `window`: sets *result to 1 (every hot key message is answered) and gives the virtual key
// of the press (the high word of lParam); the caller acts only on the letter M. Neither the modifiers nor the
// identifier are examined. Any other message: nothing, and *result is left alone.
std::optional<int> hotKeyPress(const MSG& message, HWND window, std::intptr_t* result);

}  // namespace tarvex
