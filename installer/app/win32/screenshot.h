#pragma once

#include <windows.h>

#include <string>

// Saves a window's client area as shown on screen to a PNG file (BitBlt from the window's DC:
// what the screen shows, controls included). GDI+ must have been started. False on failure.
bool saveWindowPng(HWND hwnd, const std::wstring& path);
