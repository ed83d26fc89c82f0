#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/app/form_model.h"

// The wizard's Win32 window: a client area of 840 x 600 (at 96 DPI, scaled to the monitor's DPI),
// the green header band, the pages as groups of child controls of which only the selected page's
// are shown, the help bar and the action bar. It renders a FormModel and forwards clicks, timer
// ticks and close requests to the model's handlers, then renders the model again. Window's thread
// only.
class MainView {
public:
    // The bytes of a member of the program's own payload ("Fonts/Roboto-Regular.ttf"), or nothing
    // when it cannot be read.
    using PayloadMember = std::function<std::optional<std::string>(const std::string& member)>;

    // The Roboto fonts (registered for this process only) and the pictures come from the payload
    // as readMember gives it, in memory: nothing is loaded from a file that others can change. A
    // member that cannot be read is left out: the system's fonts stand in, the picture stays
    // empty.
    MainView(FormModel& model, PayloadMember readMember);
    ~MainView();
    MainView(const MainView&) = delete;
    MainView& operator=(const MainView&) = delete;

    // Creates the window, hidden, at the top-left corner of the screen. False when Windows
    // refuses (the error is in GetLastError).
    bool create();
    // Shows the window with the fade-in and calls the model's onShow.
    void show();
    HWND hwnd() const { return hwnd_; }

    // Brings every field of the model onto the window: after each handler, each synchronised
    // call and whenever the logic changed the model on its own.
    void refresh();
    // A call a task has handed to the window's thread (Win32Dispatcher): runs it, then renders
    // the model again. An exception from fn goes no further.
    void runSynchronized(const std::function<void()>& fn) { run(fn); }
    // The message loop until the window is destroyed; returns WM_QUIT's code.
    int runMessageLoop();
    // Saves the client area as shown on screen to a PNG file.
    bool saveScreenshot(const std::wstring& path);

    // One child control of the design (main_view.cpp holds the table).
    struct Element;

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    void createChildren();
    void layout();
    HFONT font(int points, bool bold);
    int scaled(int value) const { return MulDiv(value, dpi_, 96); }
    // The place of every element for the model as it stands (widths, runs of text and links).
    void placeElements();
    int textWidth(const Element& element, HWND child);
    bool shown(const Element& element) const;
    void onCommand(int id, int code);
    void drawButton(const DRAWITEMSTRUCT& item);
    // The child control of an element shown on every page (the action bar's buttons).
    HWND child(form::Control FormModel::*control) const;
    void paint(HDC dc);
    void paintPicture(HDC dc, const std::string& member, const RECT& rect);
    void syncTimers();
    // Runs a model handler and renders the model again; a handler never throws into Windows.
    void run(const std::function<void()>& handler);

    FormModel& model_;
    PayloadMember readMember_;
    // The pictures' bytes read so far, by member; nothing for one that cannot be read.
    std::map<std::string, std::optional<std::string>> pictures_;
    HWND hwnd_ = nullptr;
    int dpi_ = 96;
    std::vector<HWND> children_;  // one per element of the layout table, same order; null: painted
    std::vector<RECT> rects_;     // where each element stands, same order
    std::map<std::pair<int, bool>, HFONT> fonts_;
    std::vector<std::string> fontBytes_;  // kept while the fonts are registered
    std::vector<HANDLE> registeredFonts_;
    std::map<int, bool> timersRunning_;
    std::vector<std::wstring> shownTexts_;  // the text each child shows, to skip needless updates
    HBRUSH background_ = nullptr;
    ULONG_PTR gdiplusToken_ = 0;
    int fadeStep_ = 0;
    bool destroyed_ = false;
};
