/*
 * Paints one owner-drawn wizard button from its DRAWITEMSTRUCT: a white ground, for Primary and
 * Outlined a rounded green frame (filled for Primary) that darkens while pressed and greys when
 * disabled, a dark ring for the default, then the control's own text in a copy of the given font,
 * and the focus rectangle. Each GDI object it creates is deleted after the previous selection is
 * restored.
 */
#include "installer/app/win32/flat_button.h"

#include <string>

void drawFlatButton(const DRAWITEMSTRUCT& item, ButtonLook look, HFONT font, int dpi,
                    bool isDefault) {
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    const bool disabled = item.itemState & ODS_DISABLED;
    const bool pressed = item.itemState & ODS_SELECTED;
    // MulDiv rounds: at 144 DPI, 6 becomes 9 and 1 becomes 2 (1.5 rounded); at 96 DPI values pass
    // unchanged.
    const auto scaled = [dpi](int value) { return MulDiv(value, dpi, 96); };
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    COLORREF textColor = disabled ? RGB(0x9E, 0x9E, 0x9E) : kWizardLink;
    if (look != ButtonLook::Link) {
        const COLORREF accent = disabled  ? RGB(0xBD, 0xBD, 0xBD)
                                : pressed ? kWizardDarkGreen
                                          : kWizardGreen;
        HPEN pen = CreatePen(PS_SOLID, scaled(1) > 1 ? scaled(1) : 1, accent);
        HBRUSH brush = CreateSolidBrush(look == ButtonLook::Primary ? accent : RGB(255, 255, 255));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        RoundRect(dc, r.left, r.top, r.right, r.bottom, scaled(6), scaled(6));
        if (isDefault && !disabled) {
            // A second, darker edge: the button that Enter presses.
            HPEN ring = CreatePen(PS_INSIDEFRAME, scaled(2), kWizardDarkGreen);
            SelectObject(dc, ring);
            SelectObject(dc, GetStockObject(NULL_BRUSH));
            RoundRect(dc, r.left, r.top, r.right, r.bottom, scaled(6), scaled(6));
            // The frame pen goes back in before ring is deleted, so the DC never holds a deleted
            // pen.
            SelectObject(dc, pen);
            DeleteObject(ring);
        }
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
        // Primary text is white on the filled accent; Outlined text takes the accent itself, grey
        // while disabled.
        textColor = look == ButtonLook::Primary ? RGB(255, 255, 255) : accent;
    }
    LOGFONTW logFont{};
    GetObjectW(font, sizeof(logFont), &logFont);
    // Only links are underlined; the change is made on a copy, so the caller's font is left as it
    // is.
    logFont.lfUnderline = look == ButtonLook::Link;
    HFONT drawn = CreateFontIndirectW(&logFont);
    HGDIOBJ oldFont = SelectObject(dc, drawn);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, textColor);
    // One extra character leaves room for the terminator GetWindowTextW writes; the string is then
    // cut to the count it returns.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(item.hwndItem)) + 1, L'\0');
    text.resize(static_cast<size_t>(
        GetWindowTextW(item.hwndItem, text.data(), static_cast<int>(text.size()))));
    const UINT format =
        DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (look == ButtonLook::Link ? DT_LEFT : DT_CENTER);
    DrawTextW(dc, text.c_str(), -1, &r, format);
    if (item.itemState & ODS_FOCUS) {
        RECT focus = r;
        InflateRect(&focus, -scaled(3), -scaled(3));
        DrawFocusRect(dc, &focus);
    }
    SelectObject(dc, oldFont);
    DeleteObject(drawn);
}
