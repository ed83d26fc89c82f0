/*
 * Turns an Enter key-down inside a window tree into one BN_CLICKED for an owner-drawn button.
 * handleEnterKey filters the message, buttonForEnter picks the focused owner-drawn child or the
 * default, and press sends the click only when that button can take it.
 */
#include "installer/app/win32/button_keys.h"

#include <cwchar>
#include <iterator>

namespace {

// A null, hidden or disabled button gets nothing, and no other button is tried in its place.
void press(HWND button) {
    if (button && IsWindowVisible(button) && IsWindowEnabled(button)) {
        SendMessageW(GetParent(button), WM_COMMAND,
                     MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(button)), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
    }
}

}  // namespace

bool isOwnerDrawnButton(HWND window) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return _wcsicmp(name, L"Button") == 0 &&
           (GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW;
}

HWND buttonForEnter(HWND root, HWND defaultButton) {
    HWND focus = GetFocus();
    if (focus && IsChild(root, focus) && isOwnerDrawnButton(focus)) {
        return focus;
    }
    return defaultButton;
}

bool handleEnterKey(HWND root, const MSG& message, HWND defaultButton) {
    constexpr LPARAM kRepeated = LPARAM(1) << 30;
    if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN ||
        (message.hwnd != root && !IsChild(root, message.hwnd))) {
        return false;
    }
    // A held Enter still returns true, so IsDialogMessage never turns the repeats into IDOK, but
    // only the first key-down presses.
    if (!(message.lParam & kRepeated)) {
        press(buttonForEnter(root, defaultButton));
    }
    return true;
}
