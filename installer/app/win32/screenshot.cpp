// gdiplus.h needs objidl.h, which WIN32_LEAN_AND_MEAN leaves out of windows.h.
#include <objidl.h>

#include "installer/app/win32/screenshot.h"

#include <gdiplus.h>

namespace {

// The PNG encoder of GDI+ ({557CF406-1A04-11D3-9A73-0000F81EF32E}).
const CLSID kPngEncoder = {
    0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

}  // namespace

bool saveWindowPng(HWND hwnd, const std::wstring& path) {
    RECT client;
    GetClientRect(hwnd, &client);
    HDC windowDc = GetDC(hwnd);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    HBITMAP bitmap = CreateCompatibleBitmap(windowDc, client.right, client.bottom);
    HGDIOBJ old = SelectObject(memoryDc, bitmap);
    const bool copied =
        BitBlt(memoryDc, 0, 0, client.right, client.bottom, windowDc, 0, 0, SRCCOPY);
    SelectObject(memoryDc, old);
    bool saved = false;
    if (copied) {
        Gdiplus::Bitmap image(bitmap, nullptr);
        saved = image.Save(path.c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
    }
    DeleteObject(bitmap);
    DeleteDC(memoryDc);
    ReleaseDC(hwnd, windowDc);
    return saved;
}
