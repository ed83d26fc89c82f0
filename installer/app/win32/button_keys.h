#pragma once

#include <windows.h>

// The keyboard on a window whose buttons are owner-drawn (BS_OWNERDRAW). Such a button does not
// tell the dialog manager that it is a push button, so IsDialogMessage answers Enter with IDOK,
// the default, whichever button has the focus. Called in the message loop before
// IsDialogMessage; Space and Tab are left to it and to the buttons themselves.
//
// For a first (not repeated) Enter key-down meant for root or one of its children: when an
// enabled owner-drawn button of root has the focus, it is pressed (BN_CLICKED to its parent, as a
// click sends); otherwise defaultButton is pressed when it is visible and enabled. True when the
// message was such an Enter, which then must not reach IsDialogMessage; false for every other
// message.
bool handleEnterKey(HWND root, const MSG& message, HWND defaultButton);

// Whether window is an owner-drawn button (the wizard's buttons and links).
bool isOwnerDrawnButton(HWND window);

// The button that Enter presses now: the focused owner-drawn button of root, or defaultButton
// while no such button has the focus.
HWND buttonForEnter(HWND root, HWND defaultButton);
