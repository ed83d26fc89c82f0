// Drives the installer's window like a technician: starts VelmoraInstaller.exe, waits for its
// window, and on each page waits until the page has settled, saves a screenshot of it and presses
// the page's default button, up to the configuration page or through the install to the result
// page; then closes the window as a user does and waits for the installer to end.
//
//   wizard_driver --installer PATH --shots DIR [--until config|result|cabinet] [--keys]
//                 [--tillo-no] [--silent-flag FILE] [--hold-port COMn] [--timeout-s N]
//                 [-- installer arguments...]
//
// The page is read from the window's header text, which every page sets on entry; the default
// button is the right-hand button of the action bar. Both are read across processes
// (GetWindowTextW, window rectangles and styles), so the installer carries no test hook.
// Buttons are pressed with a posted BM_CLICK: the button itself turns it into BN_CLICKED for the
// window, as for a mouse click, without depending on where the window stands on the screen, and,
// being posted, it never blocks this driver while the click's handler opens a modal dialog.
//
// --keys presses them with the keyboard instead, as a person does: Tab until the button has the
// focus, then Space or Enter, or Enter alone where no button has the focus (the page's default).
// Each key is a WM_KEYDOWN and WM_KEYUP posted to the window that has the keyboard focus in the
// installer's thread (GetGUIThreadInfo), which is where Windows queues a typed key: the
// installer's message loop, its dialog handling and the buttons' own key handling see it as a
// typed key. (SendInput would go through the display's input and needs the installer's window
// in the foreground of the X session, which Xvfb without a window manager does not promise.)
// With --keys the run checks what each key did: the focused "РАСПЕЧАТАТЬ" prints again and the
// page stays; --tillo-no answers the cabinet page's Tillo question with "НЕТ" by focusing it and
// pressing Enter, and checks that no registration follows; --silent-flag FILE makes the result
// page wait for FILE (the stage has silenced the printer), print again, and check that the window
// answers within a second while the printer does not.
//
// --hold-port COMn opens the port before the installer starts and holds it, as the cash software
// does, so that the search ends on the error page; there the driver frees the port and presses
// "ПОВТОРИТЬ ПОИСК" (by keyboard with --keys), and the run goes on from the search page.
//
// Exit status: the installer's, or one of the driver's own (70 and above, see DriverStatus) with
// a message on stderr; on a failure of its own the driver ends the installer.
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "installer/app/win32/screenshot.h"

namespace {

enum DriverStatus : int {
    kUsage = 70,
    kNotStarted = 71,    // CreateProcessW failed
    kNoWindow = 72,      // the installer's window never appeared
    kNoPage = 73,        // an awaited page never came, or another page came instead
    kDeadline = 74,      // the run's deadline passed
    kNoScreenshot = 75,  // a screenshot could not be saved
    kEndedEarly = 76,    // the installer ended before the run was through
    kMessageBox = 77,    // the installer showed a message box (a start-up failure)
    kKeyFailed = 78,     // a key did not do what the screen showed it would
    kNotAnswering = 79,  // the window did not answer within a second
    kPortNotHeld = 80,   // --hold-port: the port could not be opened
};

// The pages by the title each sets on entry.
struct PageTitle {
    const char* name;
    const wchar_t* title;
};

const PageTitle kPages[] = {
    {"begin", L"Подготовка к установке"},
    {"find", L"Поиск устройства"},
    {"config", L"Поиск завершен"},
    {"install", L"Установка (обновление) устройства"},
    {"check", L"Установка (обновление) ПО завершено"},
    {"finish", L"Проверка завершена"},
    {"error", L"Ошибка"},
    {"cabinet", L"Подключение к Кабинету Velmora"},
    {"regend", L"Подключение к Кабинету завершено"},
};

const wchar_t* const kQuestionClass = L"VelmoraPickerDialog";
constexpr int kQuestionOkId = 1;  // "ДА" (or the one button of a message)

std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void complain(const std::string& line) {
    const std::string text = "wizard_driver: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::wstring windowText(HWND hwnd) {
    wchar_t buffer[1024] = {};
    GetWindowTextW(hwnd, buffer, static_cast<int>(std::size(buffer)));
    return buffer;
}

std::wstring className(HWND hwnd) {
    wchar_t buffer[256] = {};
    GetClassNameW(hwnd, buffer, static_cast<int>(std::size(buffer)));
    return buffer;
}

// A command-line argument quoted as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

struct Options {
    std::wstring installer;
    std::wstring shots;
    bool untilConfig = false;
    bool untilCabinet = false;
    bool keys = false;
    bool tilloNo = false;
    std::wstring silentFlag;
    std::wstring holdPort;
    DWORD timeoutMs = 600 * 1000;
    std::vector<std::wstring> installerArgs;
};

std::optional<Options> parse(int argc, wchar_t** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--") {
            options.installerArgs.assign(argv + i + 1, argv + argc);
            break;
        } else if (arg == L"--installer" && hasValue) {
            options.installer = argv[++i];
        } else if (arg == L"--shots" && hasValue) {
            options.shots = argv[++i];
        } else if (arg == L"--until" && hasValue) {
            const std::wstring until = argv[++i];
            if (until != L"config" && until != L"result" && until != L"cabinet") {
                return std::nullopt;
            }
            options.untilConfig = until == L"config";
            options.untilCabinet = until == L"cabinet";
        } else if (arg == L"--keys") {
            options.keys = true;
        } else if (arg == L"--tillo-no") {
            options.tilloNo = true;
        } else if (arg == L"--silent-flag" && hasValue) {
            options.silentFlag = argv[++i];
        } else if (arg == L"--hold-port" && hasValue) {
            options.holdPort = argv[++i];
        } else if (arg == L"--timeout-s" && hasValue) {
            const long seconds = wcstol(argv[++i], nullptr, 10);
            if (seconds <= 0 || seconds > 24 * 3600) {
                return std::nullopt;
            }
            options.timeoutMs = static_cast<DWORD>(seconds) * 1000;
        } else {
            return std::nullopt;
        }
    }
    if (options.installer.empty() || options.shots.empty()) {
        return std::nullopt;
    }
    return options;
}

// A failure of the driver's own: the status and what to say about it.
struct Failure {
    int status;
    std::string message;
};

class Driver {
public:
    explicit Driver(Options options) : options_(std::move(options)) {}
    ~Driver() {
        releasePort();
        if (process_.hProcess) {
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    int run();

private:
    bool start();
    bool expired() const { return static_cast<int>(deadline_ - GetTickCount()) <= 0; }
    // Sleeps a little; false when the installer has ended meanwhile.
    bool tick(DWORD milliseconds = 100);
    std::optional<DWORD> exitStatus() const;

    HWND findMainWindow() const;
    HWND findTopLevel(const wchar_t* wantedClass) const;
    std::string currentPage() const;
    HWND defaultButton() const;
    bool settled(bool needButton) const;

    // Waits for a page other than `from` (or any page when from is empty).
    std::optional<Failure> awaitPageChange(const std::string& from, std::string& page);
    std::optional<Failure> awaitSettled(const std::string& page, bool needButton);
    std::optional<Failure> answerQuestions();
    std::optional<Failure> shoot(HWND window, const std::string& name, std::string& file);
    std::optional<Failure> press(const std::string& page, HWND button);
    std::optional<Failure> closeAndWait(const std::string& page, int& status);

    // --- the keyboard ---
    // The window with the keyboard focus in the thread of window (null: none).
    HWND focusIn(HWND window) const;
    // One key typed into the window with the focus (or into window when none has it).
    void type(HWND window, WORD key);
    // Tab until button has the focus; a failure when it never gets it.
    std::optional<Failure> tabTo(HWND window, HWND button, const std::string& what);
    // Presses the page's default button with the keyboard: Tab to it and Space, or Enter alone.
    std::optional<Failure> pressByKeys(const std::string& page, HWND button, bool enterAlone);
    // The result page by keyboard: the focused "РАСПЕЧАТАТЬ" and Enter print again and the page
    // stays; with --silent-flag the window answers while the printer does not.
    std::optional<Failure> printAgainByKeys();
    // The cabinet page by keyboard: tick the agreement, Enter; the Tillo question answered "НЕТ".
    std::optional<Failure> cabinetByKeys(int& status);
    // The visible child button of window whose text is text.
    HWND buttonNamed(HWND window, const wchar_t* text) const;
    // The window answers a message within a second.
    bool answers(DWORD& tookMs) const;
    int endRun(const std::string& page);
    int fail(const Failure& failure);
    // --hold-port: opens the port for the whole run until releasePort.
    bool holdPort();
    void releasePort();
    // The error page of the held port: frees it and presses "ПОВТОРИТЬ ПОИСК".
    std::optional<Failure> searchAgain();

    Options options_;
    PROCESS_INFORMATION process_{};
    DWORD deadline_ = 0;
    HWND window_ = nullptr;
    int shotNumber_ = 0;
    HANDLE heldPort_ = INVALID_HANDLE_VALUE;
};

bool Driver::start() {
    std::wstring commandLine = quoted(options_.installer);
    for (const std::wstring& arg : options_.installerArgs) {
        commandLine += L" " + quoted(arg);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    return CreateProcessW(options_.installer.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          0, nullptr, nullptr, &startup, &process_) != FALSE;
}

bool Driver::tick(DWORD milliseconds) {
    return WaitForSingleObject(process_.hProcess, milliseconds) == WAIT_TIMEOUT;
}

std::optional<DWORD> Driver::exitStatus() const {
    DWORD status = 0;
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_.hProcess, &status)) {
        return std::nullopt;
    }
    return status;
}

struct Search {
    DWORD processId;
    const wchar_t* wantedClass;  // null: the main window (unowned, with children, no dialog)
    HWND found;
};

BOOL CALLBACK matchTopLevel(HWND hwnd, LPARAM lParam) {
    auto& search = *reinterpret_cast<Search*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(hwnd, &processId);
    if (processId != search.processId || !IsWindowVisible(hwnd)) {
        return TRUE;
    }
    const std::wstring name = className(hwnd);
    if (search.wantedClass ? name == search.wantedClass
                           : (GetWindow(hwnd, GW_OWNER) == nullptr && name != L"#32770" &&
                              name != kQuestionClass && GetWindow(hwnd, GW_CHILD) != nullptr)) {
        search.found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND Driver::findTopLevel(const wchar_t* wantedClass) const {
    Search search{process_.dwProcessId, wantedClass, nullptr};
    EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND Driver::findMainWindow() const {
    return findTopLevel(nullptr);
}

struct Children {
    std::vector<HWND> all;
};

BOOL CALLBACK collectChild(HWND hwnd, LPARAM lParam) {
    reinterpret_cast<Children*>(lParam)->all.push_back(hwnd);
    return TRUE;
}

std::vector<HWND> visibleChildren(HWND parent) {
    Children children;
    EnumChildWindows(parent, collectChild, reinterpret_cast<LPARAM>(&children));
    std::vector<HWND> visible;
    for (HWND child : children.all) {
        if (IsWindowVisible(child)) {
            visible.push_back(child);
        }
    }
    return visible;
}

std::string Driver::currentPage() const {
    for (HWND child : visibleChildren(window_)) {
        if (_wcsicmp(className(child).c_str(), L"Static") != 0) {
            continue;
        }
        const std::wstring text = windowText(child);
        for (const PageTitle& page : kPages) {
            if (text == page.title) {
                return page.name;
            }
        }
    }
    return {};
}

HWND Driver::defaultButton() const {
    HWND best = nullptr;
    RECT bestRect{};
    for (HWND child : visibleChildren(window_)) {
        if (_wcsicmp(className(child).c_str(), L"Button") != 0 ||
            (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) != BS_OWNERDRAW) {
            continue;
        }
        RECT r;
        GetWindowRect(child, &r);
        if (!best || r.bottom > bestRect.bottom ||
            (r.bottom == bestRect.bottom && r.right > bestRect.right)) {
            best = child;
            bestRect = r;
        }
    }
    // Only a button of the action bar, the lowest row of the window, is a default button.
    RECT client;
    GetClientRect(window_, &client);
    POINT bottom{0, client.bottom};
    ClientToScreen(window_, &bottom);
    if (best && bottom.y - bestRect.bottom > (client.bottom / 10)) {
        return nullptr;
    }
    return best;
}

// The fade-in is over and, where the page offers one, its default button can be pressed.
bool Driver::settled(bool needButton) const {
    if (GetWindowLongW(window_, GWL_EXSTYLE) & WS_EX_LAYERED) {
        return false;
    }
    if (!needButton) {
        return true;
    }
    HWND button = defaultButton();
    return button && IsWindowEnabled(button);
}

std::optional<Failure> Driver::answerQuestions() {
    HWND question = findTopLevel(kQuestionClass);
    if (!question) {
        if (HWND box = findTopLevel(L"#32770")) {
            std::string file;
            (void)shoot(box, "message", file);
            std::string text;
            for (HWND child : visibleChildren(box)) {
                if (_wcsicmp(className(child).c_str(), L"Static") == 0) {
                    text += utf8(windowText(child));
                }
            }
            return Failure{kMessageBox, "the installer shows a message box \"" +
                                            utf8(windowText(box)) + "\": " + text};
        }
        return std::nullopt;
    }
    Sleep(500);  // painted
    std::string file;
    if (auto failure = shoot(question, "question", file)) {
        return failure;
    }
    HWND ok = GetDlgItem(question, kQuestionOkId);
    std::string message;
    for (HWND child : visibleChildren(question)) {
        if (_wcsicmp(className(child).c_str(), L"Static") == 0) {
            message += utf8(windowText(child));
        }
    }
    say("question \"" + utf8(windowText(question)) + "\" (" + message + "): screenshot " + file +
        ", answering " + utf8(windowText(ok)) + (options_.keys ? " with Enter" : ""));
    if (options_.keys) {
        type(question, VK_RETURN);  // the dialog opens with the focus on it
    } else {
        PostMessageW(ok, BM_CLICK, 0, 0);
    }
    for (int i = 0; i < 100 && IsWindow(question) && IsWindowVisible(question); ++i) {
        if (!tick()) {
            break;
        }
    }
    return std::nullopt;
}

std::optional<Failure> Driver::awaitPageChange(const std::string& from, std::string& page) {
    while (!expired()) {
        if (auto failure = answerQuestions()) {
            return failure;
        }
        page = currentPage();
        if (!page.empty() && page != from) {
            return std::nullopt;
        }
        if (!tick()) {
            const DWORD status = exitStatus().value_or(0);
            return Failure{kEndedEarly, "the installer ended (status " + std::to_string(status) +
                                            ") while the page after \"" + from + "\" was awaited"};
        }
    }
    return Failure{kNoPage, from.empty() ? "no page came in time"
                                         : "no page came after \"" + from + "\" in time"};
}

std::optional<Failure> Driver::awaitSettled(const std::string& page, bool needButton) {
    while (!expired()) {
        if (auto failure = answerQuestions()) {
            return failure;
        }
        if (currentPage() != page) {
            return Failure{kNoPage, "the page \"" + page + "\" left before it settled"};
        }
        if (settled(needButton)) {
            // The last paint reaches the screen. A page's picture can take seconds to paint under
            // emulation: the round trip of a message waits for a paint under way.
            Sleep(500);
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored);
            Sleep(200);
            if (currentPage() == page && settled(needButton)) {
                return std::nullopt;
            }
        }
        if (!tick()) {
            return Failure{kEndedEarly, "the installer ended on the page \"" + page + "\""};
        }
    }
    return Failure{kDeadline, "the page \"" + page + "\" did not settle in time"};
}

std::optional<Failure> Driver::shoot(HWND window, const std::string& name, std::string& file) {
    if (name == "error") {
        file = "error.png";
    } else {
        char number[8];
        std::snprintf(number, sizeof(number), "%02d-", ++shotNumber_);
        file = number + name + ".png";
    }
    const std::wstring path =
        options_.shots + L"\\" + std::wstring(file.begin(), file.end());  // ASCII names
    if (!saveWindowPng(window, path)) {
        return Failure{kNoScreenshot, "cannot save the screenshot " + file};
    }
    return std::nullopt;
}

std::optional<Failure> Driver::press(const std::string& page, HWND button) {
    if (!button || !IsWindowEnabled(button)) {
        return Failure{kNoPage, "the page \"" + page + "\" has no default button to press"};
    }
    if (options_.keys) {
        // The configuration page's offer by Enter alone: the page came without a focused button.
        return pressByKeys(page, button, page == "config");
    }
    PostMessageW(button, BM_CLICK, 0, 0);
    return std::nullopt;
}

HWND Driver::focusIn(HWND window) const {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
        return nullptr;
    }
    return info.hwndFocus;
}

void Driver::type(HWND window, WORD key) {
    HWND target = focusIn(window);
    if (!target) {
        target = window;  // no focus: Windows gives the key to the active window
    }
    const DWORD scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    const DWORD down = 1u | (scan << 16);
    const DWORD up = down | 0xC0000000u;  // previous state down, being released
    PostMessageW(target, WM_KEYDOWN, key, static_cast<LPARAM>(down));
    PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(up));
    Sleep(300);
}

std::optional<Failure> Driver::tabTo(HWND window, HWND button, const std::string& what) {
    for (int i = 0; i < 24 && !expired(); ++i) {
        HWND before = focusIn(window);
        if (before == button) {
            return std::nullopt;
        }
        type(window, VK_TAB);
        for (int j = 0; j < 30 && focusIn(window) == before; ++j) {
            Sleep(100);
        }
    }
    return Failure{kKeyFailed, "Tab never brought the focus to \"" + what + "\""};
}

HWND Driver::buttonNamed(HWND window, const wchar_t* text) const {
    for (HWND child : visibleChildren(window)) {
        if (_wcsicmp(className(child).c_str(), L"Button") == 0 && windowText(child) == text) {
            return child;
        }
    }
    return nullptr;
}

bool Driver::answers(DWORD& tookMs) const {
    DWORD_PTR result = 0;
    const DWORD start = GetTickCount();
    const LRESULT done =
        SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000, &result);
    tookMs = GetTickCount() - start;
    return done != 0 && tookMs < 1000;
}

std::optional<Failure> Driver::pressByKeys(const std::string& page, HWND button, bool enterAlone) {
    const std::string name = utf8(windowText(button));
    if (enterAlone) {
        HWND focus = focusIn(window_);
        if (focus && focus != window_ && focus != button &&
            _wcsicmp(className(focus).c_str(), L"Button") == 0) {
            return Failure{kKeyFailed, "the page \"" + page + "\" came with the focus on \"" +
                                           utf8(windowText(focus)) + "\""};
        }
        say("page " + page + ": Enter with no button focused presses " + name);
        type(window_, VK_RETURN);
        return std::nullopt;
    }
    if (auto failure = tabTo(window_, button, name)) {
        return failure;
    }
    say("page " + page + ": Tab to " + name + ", Space");
    type(window_, VK_SPACE);
    return std::nullopt;
}

std::optional<Failure> Driver::printAgainByKeys() {
    HWND print = buttonNamed(window_, L"РАСПЕЧАТАТЬ");
    if (!print) {
        return Failure{kNoPage, "the result page shows no \"РАСПЕЧАТАТЬ\""};
    }
    // The print on entry ends first.
    while (!IsWindowEnabled(print)) {
        if (expired() || !tick()) {
            return Failure{kDeadline, "the print on entering the result page did not end"};
        }
    }
    const bool silent = !options_.silentFlag.empty();
    if (silent) {
        while (GetFileAttributesW(options_.silentFlag.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (expired() || !tick()) {
                return Failure{kDeadline, "the stage did not silence the printer"};
            }
        }
        say("page finish: the printer has gone silent");
    }
    if (auto failure = tabTo(window_, print, "РАСПЕЧАТАТЬ")) {
        return failure;
    }
    say("page finish: Tab to РАСПЕЧАТАТЬ, Enter");
    type(window_, VK_RETURN);
    if (silent) {
        // Each printer command now waits its whole time-out: the button waits that long.
        for (int i = 0; i < 50 && IsWindowEnabled(print); ++i) {
            Sleep(100);
        }
        if (currentPage() != "finish") {
            return Failure{kKeyFailed, "Enter on the focused \"РАСПЕЧАТАТЬ\" left the page"};
        }
        if (IsWindowEnabled(print)) {
            return Failure{kKeyFailed, "Enter on the focused \"РАСПЕЧАТАТЬ\" did not print"};
        }
        for (int probe = 1; probe <= 5 && !IsWindowEnabled(print); ++probe) {
            DWORD took = 0;
            if (!answers(took)) {
                return Failure{kNotAnswering,
                               "the window did not answer WM_NULL within 1 s while "
                               "the printer was silent (probe " +
                                   std::to_string(probe) + ")"};
            }
            say("page finish: printing to a silent printer, the window answered WM_NULL in " +
                std::to_string(took) + " ms");
            Sleep(1000);
        }
        std::string file;
        if (auto failure = shoot(window_, "finish-printing", file)) {
            return failure;
        }
        say("page finish: screenshot " + file + " while the printer is silent");
    } else {
        Sleep(3000);
    }
    const DWORD started = GetTickCount();
    while (!IsWindowEnabled(print)) {
        if (expired() || !tick()) {
            return Failure{kDeadline, "the print after Enter did not end"};
        }
    }
    if (currentPage() != "finish") {
        return Failure{kKeyFailed, "Enter on the focused \"РАСПЕЧАТАТЬ\" left the page"};
    }
    say("page finish: the print ended " + std::to_string((GetTickCount() - started) / 1000) +
        " s later; still on the result page");
    return std::nullopt;
}

std::optional<Failure> Driver::cabinetByKeys(int& status) {
    HWND box = nullptr;
    for (HWND child : visibleChildren(window_)) {
        if (_wcsicmp(className(child).c_str(), L"Button") == 0 &&
            (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
            box = child;
        }
    }
    if (!box) {
        return Failure{kNoPage, "the cabinet page shows no agreement box"};
    }
    if (auto failure = tabTo(window_, box, utf8(windowText(box)))) {
        return failure;
    }
    type(window_, VK_SPACE);
    HWND connect = defaultButton();
    for (int i = 0; i < 30 && !(connect && IsWindowEnabled(connect)); ++i) {
        Sleep(100);
    }
    if (!connect || !IsWindowEnabled(connect)) {
        return Failure{kKeyFailed, "Space on the agreement box did not enable the connect button"};
    }
    say("page cabinet: Tab to the agreement box, Space: " + utf8(windowText(connect)) +
        " enabled; Enter with the focus on the box");
    type(window_, VK_RETURN);
    HWND question = nullptr;
    for (int i = 0; i < 300 && !(question = findTopLevel(kQuestionClass)); ++i) {
        if (!tick()) {
            return Failure{kEndedEarly, "the installer ended on the cabinet page"};
        }
    }
    if (!question) {
        return Failure{kKeyFailed, "Enter on the cabinet page brought no Tillo question"};
    }
    Sleep(500);
    HWND yes = GetDlgItem(question, kQuestionOkId);
    HWND no = GetDlgItem(question, 3);
    say("question \"" + utf8(windowText(question)) + "\": focus on " +
        (focusIn(question) == yes ? std::string("ДА") : std::string("another control")));
    if (auto failure = tabTo(question, no, "НЕТ")) {
        return failure;
    }
    std::string file;
    if (auto failure = shoot(question, "question-no", file)) {
        return failure;
    }
    say("question: focus on " + utf8(windowText(no)) + " (screenshot " + file + "), Enter");
    type(question, VK_RETURN);
    for (int i = 0; i < 100 && IsWindow(question) && IsWindowVisible(question); ++i) {
        Sleep(100);
    }
    if (IsWindow(question) && IsWindowVisible(question)) {
        return Failure{kKeyFailed, "Enter on \"НЕТ\" did not close the question"};
    }
    // A registration would end in the "Ошибка" dialog: the cabinet service is a closed port.
    for (int i = 0; i < 80; ++i) {
        if (HWND after = findTopLevel(kQuestionClass)) {
            (void)shoot(after, "question-after-no", file);
            return Failure{kKeyFailed, "after \"НЕТ\" the registration ran: \"" +
                                           utf8(windowText(after)) + "\" (" + file + ")"};
        }
        if (currentPage() != "cabinet") {
            return Failure{kKeyFailed, "after \"НЕТ\" the wizard left the cabinet page"};
        }
        Sleep(100);
    }
    if (auto failure = shoot(window_, "cabinet-after-no", file)) {
        return failure;
    }
    say("page cabinet: no registration after \"НЕТ\", screenshot " + file);
    return closeAndWait("cabinet", status);
}

std::optional<Failure> Driver::closeAndWait(const std::string& page, int& status) {
    say("page " + page + ": closing the window");
    // What the title bar's close button sends.
    PostMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    while (!expired()) {
        if (auto failure = answerQuestions()) {
            return failure;
        }
        if (!tick()) {
            status = static_cast<int>(exitStatus().value_or(0));
            say("installer ended with status " + std::to_string(status));
            return std::nullopt;
        }
    }
    return Failure{kDeadline, "the installer did not end after its window was closed"};
}

int Driver::fail(const Failure& failure) {
    complain(failure.message);
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        complain("ending the installer");
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 10000);
    }
    return failure.status;
}

// The run's last page: the result page (or, with everything current, the cabinet page that
// follows the configuration page), closed like a user closes the window, or the error page, left
// with its "ЗАВЕРШИТЬ".
int Driver::endRun(const std::string& page) {
    // The cabinet page's connect button waits for the agreement: it only has to show.
    if (auto failure = awaitSettled(page, page != "cabinet")) {
        return fail(*failure);
    }
    std::string file;
    if (auto failure = shoot(window_, page, file)) {
        return fail(*failure);
    }
    int status = 0;
    bool said = false;
    if (page == "finish" && options_.keys) {
        say("page finish: screenshot " + file);
        said = true;
        if (auto failure = printAgainByKeys()) {
            return fail(*failure);
        }
        if (options_.untilCabinet) {
            HWND next = defaultButton();
            if (auto failure = tabTo(window_, next, utf8(windowText(next)))) {
                return fail(*failure);
            }
            say("page finish: Tab to " + utf8(windowText(next)) + ", Enter");
            type(window_, VK_RETURN);
            std::string after;
            if (auto failure = awaitPageChange("finish", after)) {
                return fail(*failure);
            }
            if (after != "cabinet") {
                return fail({kNoPage, "unexpected page \"" + after + "\" after \"finish\""});
            }
            return endRun(after);
        }
    }
    if (page == "cabinet" && options_.tilloNo) {
        if (auto failure = cabinetByKeys(status)) {
            return fail(*failure);
        }
        return status;
    }
    if (page != "error") {
        if (!said) {
            say("page " + page + ": screenshot " + file);
        }
        if (auto failure = closeAndWait(page, status)) {
            return fail(*failure);
        }
        return status;
    }
    HWND button = defaultButton();
    say("page error: screenshot " + file + ", pressing " + utf8(windowText(button)));
    if (auto failure = press(page, button)) {
        return fail(*failure);
    }
    while (tick()) {
        if (expired()) {
            return fail({kDeadline, "the installer did not end after its error page"});
        }
        if (auto failure = answerQuestions()) {
            return fail(*failure);
        }
    }
    status = static_cast<int>(exitStatus().value_or(0));
    say("installer ended with status " + std::to_string(status));
    return status;
}

bool Driver::holdPort() {
    const std::wstring path = L"\\\\.\\" + options_.holdPort;
    heldPort_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
    return heldPort_ != INVALID_HANDLE_VALUE;
}

void Driver::releasePort() {
    if (heldPort_ != INVALID_HANDLE_VALUE) {
        CloseHandle(heldPort_);
        heldPort_ = INVALID_HANDLE_VALUE;
    }
}

std::optional<Failure> Driver::searchAgain() {
    if (auto failure = awaitSettled("error", true)) {
        return failure;
    }
    std::string file;
    if (auto failure = shoot(window_, "error-held", file)) {
        return failure;
    }
    HWND again = buttonNamed(window_, L"ПОВТОРИТЬ ПОИСК");
    if (!again || !IsWindowEnabled(again)) {
        return Failure{kNoPage, "the error page offers no \"ПОВТОРИТЬ ПОИСК\""};
    }
    releasePort();
    say("page error: screenshot " + file + ", " + utf8(options_.holdPort) +
        " freed, pressing ПОВТОРИТЬ ПОИСК");
    if (options_.keys) {
        return pressByKeys("error", again, false);
    }
    PostMessageW(again, BM_CLICK, 0, 0);
    return std::nullopt;
}

int Driver::run() {
    deadline_ = GetTickCount() + options_.timeoutMs;
    CreateDirectoryW(options_.shots.c_str(), nullptr);
    if (!options_.holdPort.empty()) {
        if (!holdPort()) {
            complain("cannot open " + utf8(options_.holdPort) + " (error " +
                     std::to_string(GetLastError()) + ")");
            return kPortNotHeld;
        }
        say("holding " + utf8(options_.holdPort));
    }
    if (!start()) {
        complain("cannot start " + utf8(options_.installer) + " (error " +
                 std::to_string(GetLastError()) + ")");
        return kNotStarted;
    }
    say("installer started, process " + std::to_string(process_.dwProcessId));
    const DWORD windowDeadline = GetTickCount() + 120 * 1000;
    while (!(window_ = findMainWindow())) {
        if (auto failure = answerQuestions()) {
            return fail(*failure);
        }
        if (expired() || static_cast<int>(windowDeadline - GetTickCount()) <= 0) {
            return fail({kNoWindow, "the installer's window did not appear"});
        }
        if (!tick()) {
            complain("the installer ended before its window appeared (status " +
                     std::to_string(exitStatus().value_or(0)) + ")");
            return kEndedEarly;
        }
    }
    say("window: \"" + utf8(windowText(window_)) + "\"");

    // Which pages may follow each page on the way to the result.
    struct Step {
        const char* page;
        bool task;  // moves on by itself
        std::vector<std::string> next;
    };
    const std::vector<Step> steps = {
        {"begin", false, {"find"}},
        {"find", true, {"config"}},
        {"config", false, {"install", "cabinet"}},
        {"install", true, {"check"}},
        {"check", true, {"finish"}},
    };
    std::string page;
    std::string previous;
    if (auto failure = awaitPageChange("", page)) {
        return fail(*failure);
    }
    for (;;) {
        std::string file;
        if (page == "error" && heldPort_ != INVALID_HANDLE_VALUE) {
            if (auto failure = searchAgain()) {
                return fail(*failure);
            }
            previous = page;
            std::string next;
            if (auto failure = awaitPageChange(page, next)) {
                return fail(*failure);
            }
            if (next != "find") {
                return fail({kNoPage, "unexpected page \"" + next + "\" after \"error\""});
            }
            page = next;
            continue;
        }
        if (page == "error" || page == "finish" || page == "cabinet") {
            return endRun(page);
        }
        const Step* step = nullptr;
        for (const Step& candidate : steps) {
            if (page == candidate.page) {
                step = &candidate;
            }
        }
        if (!step) {
            return fail({kNoPage, "unexpected page \"" + page + "\" after \"" + previous + "\""});
        }
        if (step->task) {
            // A task page: shot once painted, unless the task has already moved on.
            Sleep(500);
            if (currentPage() == page) {
                if (auto failure = shoot(window_, page, file)) {
                    return fail(*failure);
                }
                say("page " + page + ": screenshot " + file + ", waiting for the task");
            } else {
                say("page " + page + ": passed before its screenshot");
            }
        } else {
            if (auto failure = awaitSettled(page, true)) {
                return fail(*failure);
            }
            if (auto failure = shoot(window_, page, file)) {
                return fail(*failure);
            }
            HWND button = defaultButton();
            if (page == "config" && options_.untilConfig) {
                say("page config: screenshot " + file + " (the run stops here)");
                int status = 0;
                if (auto failure = closeAndWait(page, status)) {
                    return fail(*failure);
                }
                return status;
            }
            say("page " + page + ": screenshot " + file + ", pressing " + utf8(windowText(button)));
            if (auto failure = press(page, button)) {
                return fail(*failure);
            }
        }
        previous = page;
        std::string next;
        if (auto failure = awaitPageChange(page, next)) {
            return fail(*failure);
        }
        bool expected = next == "error";
        for (const std::string& allowed : step->next) {
            expected = expected || next == allowed;
        }
        if (!expected) {
            return fail({kNoPage, "unexpected page \"" + next + "\" after \"" + page + "\""});
        }
        page = next;
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        complain(
            "usage: wizard_driver --installer PATH --shots DIR [--until config|result|cabinet] "
            "[--keys] [--tillo-no] [--silent-flag FILE] [--hold-port COMn] [--timeout-s N] "
            "[-- installer arguments...]");
        return kUsage;
    }
    // Window places and screenshots in the installer's own pixels, which is DPI aware.
    SetProcessDPIAware();
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    int status = 0;
    {
        Driver driver(*options);
        status = driver.run();
    }
    Gdiplus::GdiplusShutdown(token);
    return status;
}
