#pragma once

#include <windows.h>

// The look of the wizard's owner-drawn buttons: filled green, outlined green, or a link.
enum class ButtonLook { Primary, Outlined, Link };

// Draws an owner-drawn button (BS_OWNERDRAW) in one of the looks, its text in font, on a white
// background; dpi scales the rounding and the focus frame. isDefault: the button Enter presses
// now, ringed in dark green.
void drawFlatButton(const DRAWITEMSTRUCT& item, ButtonLook look, HFONT font, int dpi,
                    bool isDefault);

inline constexpr COLORREF kWizardGreen = RGB(0x43, 0xA0, 0x47);
inline constexpr COLORREF kWizardDarkGreen = RGB(0x2E, 0x7D, 0x32);
inline constexpr COLORREF kWizardLink = RGB(0x1E, 0x6F, 0xC8);
