/*
 * Shows a TPickerDlg as a hand-built modal popup. showModal registers a window class, measures the
 * message to size the window, creates a static text and owner-drawn buttons, disables the owner,
 * and then runs its own message loop until dialogProc marks the shared DialogState done.
 * dialogProc reaches that state through GWLP_USERDATA, which it sets from the create parameter at
 * WM_NCCREATE, and turns button commands into ButtonAction calls on the dialog. A WM_QUIT taken by
 * this loop ends the dialog and is posted again afterwards, so the outer loop sees it too.
 */
#include "installer/app/win32/win32_picker_dialog.h"

#include <algorithm>

#include "installer/app/win32/button_keys.h"
#include "installer/app/win32/flat_button.h"
#include "platform/win32/wide.h"

namespace {

using platform::win32::toWide;

// Client height at 96 DPI; a message that needs more lines makes the window taller.
constexpr int kHeight = 200;
// Height of the bottom strip that holds the buttons, at 96 DPI; the buttons sit 10 below its top
// and are 40 high.
constexpr int kButtonBand = 60;
constexpr int kOkId = 1;      // the default: Enter presses it while no button has the focus
constexpr int kCancelId = 3;  // not IDCANCEL: Esc closes without pressing a button
constexpr int kMessageId = 4;
const wchar_t* const kClassName = L"VelmoraPickerDialog";

// Lives on showModal's stack and reaches dialogProc through GWLP_USERDATA, so it exists only while
// showModal runs; done is the only thing that ends its loop.
struct DialogState {
    TPickerDlg* dialog;
    int dpi;
    HFONT messageFont;
    HFONT buttonFont;
    bool done = false;
};

// Converts a 96-DPI length to device pixels, rounded: at 144 DPI, 120 becomes MulDiv(120, 144, 96)
// = 180.
int scaled(const DialogState& state, int value) {
    return MulDiv(value, state.dpi, 96);
}

LRESULT CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // GWLP_USERDATA is 0 until WM_NCCREATE stores the pointer, so state is null for the first
    // messages; the branches that use it check it, except WM_DRAWITEM, which only arrives once the
    // buttons exist.
    auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_NCCREATE:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(
                                  reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
            break;
        case WM_COMMAND:
            if (!state) {
                break;
            }
            // IDOK (1) is also what IsDialogMessage sends for Enter; Enter never gets there (see
            // handleEnterKey), so a 1 here is the "ДА" button itself.
            if (LOWORD(wParam) == kOkId && state->dialog->BtnOK.visible) {
                // The dialog's own ButtonAction handles the press; done then ends showModal's loop
                // once this message returns.
                state->dialog->ButtonAction(state->dialog->BtnOK);
                state->done = true;
            } else if (LOWORD(wParam) == kCancelId && state->dialog->BtnCancel.visible) {
                state->dialog->ButtonAction(state->dialog->BtnCancel);
                state->done = true;
            } else if (LOWORD(wParam) == IDCANCEL) {
                state->done = true;
            }
            return 0;
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            // Only the OK button can be drawn as the default, and only while buttonForEnter
            // reports that Enter would press it.
            const bool isDefault =
                item.CtlID == kOkId && buttonForEnter(hwnd, item.hwndItem) == item.hwndItem;
            // The OK button is drawn filled and every other button outlined.
            drawFlatButton(item, item.CtlID == kOkId ? ButtonLook::Primary : ButtonLook::Outlined,
                           state->buttonFont, state->dpi, isDefault);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            // The message static gets dark text on a transparent background over the white class
            // brush; the stock brush that is returned needs no freeing.
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0x21, 0x21, 0x21));
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        // Returning 0 without DefWindowProcW keeps WM_CLOSE from destroying the window; showModal
        // destroys it after its loop.
        case WM_CLOSE:
            if (state) {
                state->done = true;  // the title bar's close: no answer
            }
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

// Blocks until the dialog is answered or dismissed. A failed RegisterClassExW on later calls is
// ignored, and CreateWindowExW uses the class registered before.
void Win32PickerPresenter::showModal(TPickerDlg& dialog) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = dialogProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);

    HDC screen = GetDC(owner_);
    // LOGPIXELSY of the owner's DC, or of the screen when owner_ is null, is the DPI for every
    // length below.
    DialogState state{&dialog, GetDeviceCaps(screen, LOGPIXELSY), nullptr, nullptr};
    ReleaseDC(owner_, screen);
    // A negative height asks for character height in pixels: 20 pt at 96 DPI gives -MulDiv(20, 96,
    // 72) = -27.
    state.messageFont = CreateFontW(-MulDiv(20, state.dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                    FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                                    CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Roboto");
    state.buttonFont = CreateFontW(-MulDiv(16, state.dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                   FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                                   CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Arial");

    // A modal dialog that could be minimised would leave its disabled owner unreachable: no
    // minimise box here.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    // 200 high, or higher when the message needs more lines than fit: a long question is never
    // cut off.
    const std::wstring messageText = toWide(dialog.LabMsg.text);
    // The measuring width matches the static's width, so DT_CALCRECT with word breaks returns the
    // height the wrapped text needs.
    RECT measured{0, 0, scaled(state, dialog.width - 64), 0};
    HDC measure = GetDC(owner_);
    HGDIOBJ oldFont = SelectObject(measure, state.messageFont);
    DrawTextW(measure, messageText.c_str(), -1, &measured,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(measure, oldFont);
    ReleaseDC(owner_, measure);
    // For example, at 96 DPI a message 150 high gives max(200, 150 + 24 + 60) = 234.
    const int clientHeight = std::max(scaled(state, kHeight), static_cast<int>(measured.bottom) +
                                                                  scaled(state, 24 + kButtonBand));
    RECT frame{0, 0, scaled(state, dialog.width), clientHeight};
    // Turns the client size into the outer window size for these styles, so the client area keeps
    // exactly the size computed.
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // Without an owner the dialog centres on the primary screen.
    RECT ownerRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner_) {
        GetWindowRect(owner_, &ownerRect);
    }
    const int x = ownerRect.left + (ownerRect.right - ownerRect.left - width) / 2;
    const int y = ownerRect.top + (ownerRect.bottom - ownerRect.top - height) / 2;
    // &state travels as the create parameter to WM_NCCREATE, where dialogProc stores it.
    HWND hwnd = CreateWindowExW(exStyle, kClassName, toWide(dialog.caption).c_str(), style, x, y,
                                width, height, owner_, nullptr, GetModuleHandleW(nullptr), &state);
    if (!hwnd) {
        DeleteObject(state.messageFont);
        DeleteObject(state.buttonFont);
        return;  // accepted stays false, as for a dialog closed without an answer
    }

    const int clientWidth = scaled(state, dialog.width);
    const int bandTop = clientHeight - scaled(state, kButtonBand);
    // Starts 12 down and ends 12 above the button band, 32 in from each side.
    HWND text = CreateWindowExW(
        0, L"STATIC", messageText.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
        scaled(state, 32), scaled(state, 12), clientWidth - scaled(state, 64),
        bandTop - scaled(state, 24), hwnd, reinterpret_cast<HMENU>(kMessageId), nullptr, nullptr);
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(state.messageFont), FALSE);
    // Right-aligned: "ДА" rightmost, "НЕТ" to its left, each with 20 to its right.
    int right = clientWidth;
    for (const auto& [button, id] :
         {std::pair{&dialog.BtnOK, kOkId}, {&dialog.BtnCancel, kCancelId}}) {
        if (!button->visible) {
            continue;
        }
        // At 96 DPI with width 400, OK spans 260 to 380 and the other button 120 to 240.
        right -= scaled(state, 20);
        HWND child = CreateWindowExW(
            0, L"BUTTON", toWide(button->text).c_str(),
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, right - scaled(state, 120),
            bandTop + scaled(state, 10), scaled(state, 120), scaled(state, 40), hwnd,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(state.buttonFont), FALSE);
        right -= scaled(state, 120);
    }

    // Tab follows the screen, left to right: "ДА", made first for the right edge, goes last.
    if (HWND ok = GetDlgItem(hwnd, kOkId)) {
        // HWND_BOTTOM puts OK last in the child Z-order, which is the order Tab follows through
        // IsDialogMessage.
        SetWindowPos(ok, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    if (owner_) {
        // A disabled owner takes no input, which is what makes this window modal.
        EnableWindow(owner_, FALSE);
    }
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetFocus(GetDlgItem(hwnd, kOkId));
    MSG message;
    bool quit = false;
    while (!state.done) {
        // GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop. It pumps every
        // window of the thread, so the owner still gets its messages.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            quit = got == 0;
            break;
        }
        // The focus before the message is kept so that a change caused by this message can be
        // detected.
        HWND focus = GetFocus();
        HWND ok = GetDlgItem(hwnd, kOkId);
        // handleEnterKey looks first, so Enter never reaches IsDialogMessage as IDOK.
        if (!handleEnterKey(hwnd, message, ok) && !IsDialogMessageW(hwnd, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // "ДА" is drawn as the default only while Enter would press it.
        if (GetFocus() != focus && ok) {
            InvalidateRect(ok, nullptr, FALSE);
        }
    }
    // The owner is enabled before the dialog goes, so that it gets the activation back.
    if (owner_) {
        EnableWindow(owner_, TRUE);
    }
    // Destroying only after the owner is enabled lets the activation go back to the owner.
    DestroyWindow(hwnd);
    DeleteObject(state.messageFont);
    DeleteObject(state.buttonFont);
    if (quit) {
        // Posts the WM_QUIT again with its exit code for the enclosing message loop.
        PostQuitMessage(static_cast<int>(message.wParam));
    }
}
