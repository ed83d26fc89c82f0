/*
 * Builds the wizard's window from a static design table: each Element ties a child control, a page
 * and a 96-DPI box to a FormModel field, and refresh() copies the model's texts, enabled, checked
 * and visible flags onto the children, places them, syncs the timers and repaints. Notifications
 * come back through onCommand, which writes an edit's text or a check box's state into the model
 * and runs the control's handler; every handler goes through run(), which swallows exceptions and
 * refreshes. paint() draws what has no child: header, separators, bullet dots, progress bars and
 * pictures read through readMember_. create() comes before show() and runMessageLoop().
 */
#include "installer/app/win32/main_view.h"

// gdiplus.h needs objidl.h, which WIN32_LEAN_AND_MEAN leaves out of windows.h.
#include <objidl.h>

#include <commctrl.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include "installer/app/win32/button_keys.h"
#include "installer/app/win32/flat_button.h"
#include "installer/app/win32/screenshot.h"
#include "platform/win32/wide.h"

namespace {

using platform::win32::toWide;

// Client size in 96-DPI units; layout() scales it and grows the frame around it.
constexpr int kClientWidth = 840;
constexpr int kClientHeight = 600;
constexpr int kHeaderHeight = 64;
// The separator lines above the help bar and the action bar, painted by paint().
constexpr int kHelpBarTop = 530;
constexpr int kActionBarTop = 560;
// Ids 2 and 3 belong to kTimers, so the fade timer takes 1 and WM_TIMER can tell them apart.
constexpr UINT_PTR kFadeTimer = 1;
constexpr int kFadeSteps = 10;  // 0.5 s in steps of 50 ms
// Table row i gets control id kFirstChildId + i; onCommand, drawButton and the WM_CTLCOLOR*
// handler subtract it to find the row.
constexpr int kFirstChildId = 100;
// Rows on every page are also the ones sent to the end of the Tab order and the ones child()
// searches.
constexpr int kAnyPage = -1;

const COLORREF kGreen = kWizardGreen;
const COLORREF kDarkGreen = kWizardDarkGreen;
const COLORREF kText = RGB(0x21, 0x21, 0x21);
const COLORREF kGrey = RGB(0x61, 0x61, 0x61);
const COLORREF kRed = RGB(0xC6, 0x28, 0x28);
const COLORREF kOrange = RGB(0xE6, 0x51, 0x00);
const COLORREF kLink = kWizardLink;
const COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
const COLORREF kLine = RGB(0xE0, 0xE0, 0xE0);

// Bullet: a label whose design text starts with " ● ", drawn as a painted dot and the rest of
// the text (Roboto has no glyph for the dot). Progress: painted by the window, no child control.
enum class Kind { Label, Bullet, PrimaryButton, Button, Link, CheckBox, Edit, Progress };
enum class Align { Left, Center };

struct Box {
    int x, y, w, h;
};

const wchar_t* const kClassName = L"VelmoraInstallerWindow";

}  // namespace

// One child control of the window: what it shows, where, and which model field drives it.
struct MainView::Element {
    // Picks the child class and style in createChildren and the button look in drawButton.
    Kind kind;
    int page;                           // kAnyPage: on every page
    form::Control FormModel::*control;  // null: a fixed text of the design
    const char* fixedText;              // the design text of a fixed label
    Box box;                            // at 96 DPI
    // Converted at the window DPI by font(); Progress rows have no child, so their 0 is never used
    // for a font.
    int points;                         // font size
    bool bold;
    COLORREF color;
    Align align;
    // shown() hides the element while this model control is invisible; the port labels of the
    // configuration page, for example, follow RectangleConfigCom.
    form::Control FormModel::*parent;  // a panel whose visibility the control follows
    form::ProgressBar FormModel::*progress = nullptr;  // for Kind::Progress
    // Placed right after the element before it, as wide as its text (a line of words and links);
    // the line wraps to box.x of the first element of the run when it would pass the box's right.
    bool flow = false;
};

// The design of the window: every child control, page by page.
static const std::vector<MainView::Element>& layoutTable() {
    using K = Kind;
    using A = Align;
    // Only the first call uses these, to build the static table.
    const int begin = pageIndex(Page::TabBegin), find = pageIndex(Page::TabFind),
              config = pageIndex(Page::TabConfig), install = pageIndex(Page::TabInstall),
              finish = pageIndex(Page::TabFinish), check = pageIndex(Page::TabCheck),
              error = pageIndex(Page::TabError), cabinet = pageIndex(Page::TabCabinet),
              regEnd = pageIndex(Page::TabRegEnd);
    // The order matters: a row's index fixes its control id, and each flow row joins the row
    // before it. The three flow rows after CheckBoxAgree make one line: check box, agreement link,
    // "и", privacy link.
    static const std::vector<MainView::Element> table = {
        // clang-format off
        // Header, help bar and action bar.
        {K::Label, kAnyPage, &FormModel::LabHeader, nullptr, {32, 0, 776, 64}, 20, false, kWhite,
         A::Left, nullptr},
        {K::Link, kAnyPage, &FormModel::ButtonInfo, nullptr, {28, 533, 200, 24}, 10, true, kLink,
         A::Left, nullptr},
        {K::Button, kAnyPage, &FormModel::BtnCancel, nullptr, {20, 564, 220, 32}, 11, true, kGreen,
         A::Center, nullptr},
        {K::PrimaryButton, kAnyPage, &FormModel::BtnNext, nullptr, {680, 564, 140, 32}, 11, true,
         kWhite, A::Center, nullptr},

        // TabBegin
        {K::Label, begin, nullptr, "1. Отключите лишнее оборудование", {48, 88, 744, 28}, 14, true,
         kText, A::Left, nullptr},
        {K::Label, begin, nullptr, "Установка может пройти некорректно, если будут подключены:",
         {72, 118, 720, 22}, 11, false, kGrey, A::Left, nullptr},
        {K::Label, begin, nullptr, "  •  Другие принтеры", {72, 140, 720, 22}, 11, false, kGrey,
         A::Left, nullptr},
        {K::Label, begin, nullptr, "  •  USB-модемы", {72, 162, 720, 22}, 11, false, kGrey, A::Left,
         nullptr},
        {K::Label, begin, nullptr, "2. Выключите кассовую программу", {48, 202, 744, 28}, 14, true,
         kText, A::Left, nullptr},
        {K::Label, begin, nullptr, "Завершите кассовую программу и иное ПО, работающее с ККТ", {72,
         232, 720, 22}, 11, false, kGrey, A::Left, nullptr},
        {K::Label, begin, nullptr, "3. Не меняйте конфигурацию во время установки", {48, 272, 744,
         28}, 14, true, kText, A::Left, nullptr},
        {K::Label, begin, nullptr,
         "Не подключайте другие устройства и не меняйте параметры подключения к интернету.", {72,
         302, 720, 22}, 11, false, kGrey, A::Left, nullptr},
        {K::Button, begin, &FormModel::STM32, nullptr, {48, 362, 400, 36}, 11, true, kGreen,
         A::Center, nullptr},

        // TabFind
        {K::Label, find, &FormModel::LabState, nullptr, {60, 110, 720, 96}, 14, false, kText,
         A::Center, nullptr},
        {K::Label, find, &FormModel::LabelFind, nullptr, {60, 252, 720, 26}, 11, false, kGrey,
         A::Center, nullptr},
        {K::Progress, find, nullptr, nullptr, {120, 292, 600, 14}, 0, false, kGreen, A::Left,
         nullptr, &FormModel::ProgressBarFind},

        // TabConfig
        {K::Label, config, &FormModel::LabDeviceModel, nullptr, {400, 120, 400, 64}, 18, true,
         kText, A::Left, nullptr},
        {K::Label, config, &FormModel::LabelConfigInfo, nullptr, {400, 196, 400, 110}, 12, false,
         kText, A::Left, nullptr},
        {K::Label, config, &FormModel::LabelConfigInfo2, nullptr, {400, 312, 400, 60}, 12, false,
         kGrey, A::Left, nullptr},
        {K::Label, config, nullptr, "Порт устройства", {400, 312, 400, 24}, 12, false, kGrey,
         A::Left, &FormModel::RectangleConfigCom},
        {K::Label, config, &FormModel::LabelComPort, nullptr, {400, 338, 400, 52}, 30, true, kText,
         A::Left, &FormModel::RectangleConfigCom},
        {K::Label, config, &FormModel::LabelCOMInfo, nullptr, {400, 396, 400, 48}, 11, false, kGrey,
         A::Left, &FormModel::RectangleConfigCom},

        // TabInstall
        {K::Label, install, &FormModel::LabInstallMessage, nullptr, {60, 104, 720, 60}, 13, false,
         kText, A::Center, nullptr},
        {K::Label, install, &FormModel::LabCurrentProgress, nullptr, {60, 226, 720, 26}, 11, false,
         kGrey, A::Center, nullptr},
        {K::Progress, install, nullptr, nullptr, {120, 266, 600, 14}, 0, false, kGreen, A::Left,
         nullptr, &FormModel::PBCurrent},
        {K::Label, install, nullptr,
         "Во время установки не отключайте устройство и не производите с ним никаких действий", {60,
         356, 720, 52}, 12, true, kOrange, A::Center, nullptr},

        // TabFinish
        {K::Label, finish, &FormModel::LabResult, nullptr, {48, 92, 744, 36}, 18, true, kDarkGreen,
         A::Left, nullptr},
        {K::Label, finish, nullptr, "Порт устройства", {72, 164, 300, 24}, 12, false, kGrey,
         A::Left, &FormModel::RectangleCom},
        {K::Label, finish, &FormModel::LabelComPort, nullptr, {72, 190, 400, 52}, 30, true, kText,
         A::Left, &FormModel::RectangleCom},
        {K::Label, finish, &FormModel::LabelCOMInfo, nullptr, {72, 252, 690, 24}, 11, false, kGrey,
         A::Left, &FormModel::RectangleCom},
        {K::Button, finish, &FormModel::ButtonPrint, nullptr, {48, 318, 200, 36}, 11, true, kGreen,
         A::Center, &FormModel::ResultLayout},
        {K::Button, finish, &FormModel::ButtonSave, nullptr, {268, 318, 200, 36}, 11, true, kGreen,
         A::Center, &FormModel::ResultLayout},
        {K::Label, finish, nullptr, "IP адрес устройства", {72, 384, 300, 22}, 11, false, kGrey,
         A::Left, &FormModel::RectangleIP},
        {K::Label, finish, &FormModel::LabelAddr, nullptr, {72, 406, 300, 30}, 16, true, kText,
         A::Left, &FormModel::RectangleIP},
        {K::Label, finish, nullptr, "Адрес порта всегда", {400, 384, 300, 22}, 11, false, kGrey,
         A::Left, &FormModel::RectangleIP},
        {K::Label, finish, &FormModel::LabelPort, nullptr, {400, 406, 300, 30}, 16, true, kText,
         A::Left, &FormModel::RectangleIP},
        {K::Label, finish, nullptr, "Используйте эти параметры для подключения устройства", {72,
         440, 690, 22}, 11, false, kGrey, A::Left, &FormModel::RectangleIP},
        {K::Label, finish, nullptr,
         "* для смены типа подключения устройства после установки воспользуйтесь", {48, 490, 520,
         22}, 10, false, kGrey, A::Left, &FormModel::Layout5},
        {K::Link, finish, nullptr, " инструкцией", {568, 490, 120, 22}, 10, false, kLink, A::Left,
         &FormModel::Layout5},

        // TabCheck
        {K::Label, check, nullptr, "Выполняется проверка связи с устройством", {60, 110, 720, 40},
         16, false, kText, A::Center, nullptr},
        {K::Label, check, &FormModel::LabelCheck, nullptr, {60, 226, 720, 26}, 11, false, kGrey,
         A::Center, nullptr},
        {K::Progress, check, nullptr, nullptr, {120, 266, 600, 14}, 0, false, kGreen, A::Left,
         nullptr, &FormModel::ProgressBarCheck},

        // TabError
        {K::Label, error, &FormModel::ErrorTitle, nullptr, {320, 104, 480, 64}, 16, true, kRed,
         A::Left, nullptr},
        {K::Label, error, &FormModel::ErrorMessage, nullptr, {320, 176, 480, 52}, 12, false, kText,
         A::Left, nullptr},
        {K::Label, error, &FormModel::ErrorMessage2, nullptr, {320, 232, 480, 44}, 12, false, kText,
         A::Left, nullptr},
        {K::Label, error, &FormModel::ErrorMessage3, nullptr, {320, 284, 480, 26}, 11, false, kGrey,
         A::Left, nullptr},
        {K::Button, error, &FormModel::ButtonSend, nullptr, {320, 316, 200, 36}, 11, true, kGreen,
         A::Center, nullptr},

        // TabCabinet
        {K::Label, cabinet, nullptr,
         "Кабинет Velmora позволяет через интернет дистанционно управлять ККТ  с компьютера, "
         "планшета и смартфона", {48, 86, 470, 72}, 13, false, kText, A::Left, nullptr},
        {K::Bullet, cabinet, nullptr, " ● Уведомление о выходе новой версии ПО", {48, 164, 470, 26},
         12, false, kText, A::Left, nullptr},
        {K::Bullet, cabinet, nullptr, " ● Дистанционное обновление ПО", {48, 190, 470, 26}, 12,
         false, kText, A::Left, nullptr},
        {K::Bullet, cabinet, nullptr, " ● Регистрация/перерегистрация в ФНС", {48, 216, 470, 26},
         12, false, kText, A::Left, nullptr},
        {K::Bullet, cabinet, nullptr, " ● Статистика продаж в Кабинете Velmora", {48, 242, 470, 26},
         12, false, kText, A::Left, nullptr},
        {K::Label, cabinet, nullptr, "Электронная почта", {48, 292, 400, 20}, 10, false, kGrey,
         A::Left, nullptr},
        {K::Edit, cabinet, &FormModel::EditEmail, nullptr, {48, 314, 400, 30}, 12, false, kText,
         A::Left, nullptr},
        {K::CheckBox, cabinet, &FormModel::CheckBoxAgree, nullptr, {48, 362, 470, 24}, 11, false,
         kText, A::Left, nullptr},
        {K::Link, cabinet, &FormModel::ButtonAgree, nullptr, {48, 362, 470, 24}, 11, false, kLink,
         A::Left, nullptr, nullptr, true},
        {K::Label, cabinet, nullptr, "и", {48, 362, 470, 24}, 11, false, kText, A::Left, nullptr,
         nullptr, true},
        {K::Link, cabinet, &FormModel::Confident, nullptr, {48, 362, 470, 24}, 11, false, kLink,
         A::Left, nullptr, nullptr, true},

        // TabRegEnd
        {K::Label, regEnd, nullptr, "Ваш логин в Кабинете Velmora", {48, 96, 470, 26}, 12, false,
         kGrey, A::Left, nullptr},
        {K::Label, regEnd, &FormModel::LabelEmail, nullptr, {48, 124, 470, 36}, 18, true, kText,
         A::Left, nullptr},
        {K::Label, regEnd, nullptr,
         "Если вы не зарегистрированы, на этот электронный адрес придёт письмо. Перейдите по "
         "ссылке из него, чтобы активировать аккаунт. ",
         {48, 180, 470, 80}, 12, false, kText, A::Left, nullptr},
        {K::Label, regEnd, nullptr,
         "После активации ваше устройство будет привязано к учетной записи.", {48, 268, 470, 52},
         12, false, kText, A::Left, nullptr},
        // clang-format on
    };
    return table;
}

namespace {

// The pictures of the pages, painted by the window itself.
struct PicturePlace {
    int page;
    // Both places with a null picture paint the same fixed cabinet picture.
    form::Picture FormModel::*picture;  // null: the cabinet picture of the design
    Box box;
};

// paint() skips a place whose member is empty, so a page without a picture set in the model shows
// none.
const PicturePlace kPictures[] = {
    {pageIndex(Page::TabConfig), &FormModel::ImgBanner, {48, 96, 320, 320}},
    {pageIndex(Page::TabError), &FormModel::ErrorImage, {48, 100, 240, 240}},
    {pageIndex(Page::TabCabinet), nullptr, {548, 96, 260, 300}},
    {pageIndex(Page::TabRegEnd), nullptr, {548, 96, 260, 300}},
};

struct TimerPlace {
    UINT_PTR id;
    form::Timer FormModel::*timer;
};

// The ids also index timersRunning_, which syncTimers keeps in step with the model.
const TimerPlace kTimers[] = {{2, &FormModel::TimerFind}, {3, &FormModel::TimerCheck}};

// The window's DPI: per monitor where Windows knows it (10 1607 and later), else the system's.
int windowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up by name rather than linked, so the program still starts where user32 has no such
    // export; the static keeps the lookup to one per process.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && hwnd) {
        return static_cast<int>(getDpiForWindow(hwnd));
    }
    // Falls back to the screen's logical DPI, and to 96 if that reads as zero.
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

std::wstring windowText(HWND hwnd) {
    // The extra character is for the terminator; the string is then cut to the length actually
    // copied.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

// GDI+ starts here, before any picture can be painted, and the Roboto faces from the payload are
// added for this process only, so CreateFontW finds them by family name. A missing or empty member
// is skipped; then the font mapper chooses another face for that request.
MainView::MainView(FormModel& model, PayloadMember readMember)
    : model_(model), readMember_(std::move(readMember)) {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr);
    background_ = CreateSolidBrush(kWhite);
    for (const char* member : {"Fonts/Roboto-Regular.ttf", "Fonts/Roboto-Bold.ttf",
                               "Fonts/Roboto-Medium.ttf", "Fonts/Roboto-Light.ttf"}) {
        std::optional<std::string> bytes = readMember_(member);
        if (!bytes || bytes->empty()) {
            continue;
        }
        DWORD installed = 0;
        if (HANDLE font = AddFontMemResourceEx(bytes->data(), static_cast<DWORD>(bytes->size()),
                                               nullptr, &installed)) {
            // The handle and the bytes are kept together until the destructor removes the font.
            registeredFonts_.push_back(font);
            fontBytes_.push_back(std::move(*bytes));
        }
    }
}

// The window goes first, while the fonts, brush and GDI+ it paints with still exist; destroyed_,
// set in WM_DESTROY, skips a window that has already closed itself.
MainView::~MainView() {
    if (hwnd_ && !destroyed_) {
        DestroyWindow(hwnd_);
    }
    for (auto& [key, handle] : fonts_) {
        DeleteObject(handle);
    }
    for (HANDLE font : registeredFonts_) {
        RemoveFontMemResourceEx(font);
    }
    DeleteObject(background_);
    Gdiplus::GdiplusShutdown(gdiplusToken_);
}

// The window is made at its unscaled size because its DPI is known only once it exists; layout()
// then sets the scaled size.
bool MainView::create() {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &MainView::windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.hbrBackground = background_;
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);  // a second view in one process finds it registered

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    // WS_EX_CONTROLPARENT lets IsDialogMessage move the focus with Tab into the children.
    const DWORD exStyle = WS_EX_CONTROLPARENT | (model_.stayOnTop ? WS_EX_TOPMOST : 0);
    // this travels as the creation parameter; windowProc stores it at WM_NCCREATE, so messages
    // sent during CreateWindowExW already reach handle().
    hwnd_ = CreateWindowExW(exStyle, kClassName, toWide(model_.caption).c_str(), style, 0, 0,
                            kClientWidth, kClientHeight, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
    if (!hwnd_) {
        return false;
    }
    // Read before the children and layout, since fonts and rectangles scale with it.
    dpi_ = windowDpi(hwnd_);
    createChildren();
    layout();
    refresh();
    return true;
}

void MainView::show() {
    // Fade in: the window starts transparent and reaches full opacity in half a second.
    SetWindowLongW(hwnd_, GWL_EXSTYLE, GetWindowLongW(hwnd_, GWL_EXSTYLE) | WS_EX_LAYERED);
    // Alpha 0 is set before the window is shown, so its first frame is invisible.
    SetLayeredWindowAttributes(hwnd_, 0, 0, LWA_ALPHA);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    fadeStep_ = 0;
    // Each 50 ms tick raises alpha by a tenth of 255; the tenth tick ends the fade and drops
    // WS_EX_LAYERED.
    SetTimer(hwnd_, kFadeTimer, 50, nullptr);
    // onShow runs once the window is on screen, then refresh() shows whatever it changed.
    run(model_.onShow);
}

// Keeps one entry in children_ and shownTexts_ per table row, so index i names the same element in
// the table, children_, shownTexts_ and rects_.
void MainView::createChildren() {
    const auto& table = layoutTable();
    children_.clear();
    shownTexts_.assign(table.size(), L"");
    for (size_t i = 0; i < table.size(); ++i) {
        const Element& element = table[i];
        const wchar_t* className = L"STATIC";
        // SS_NOPREFIX shows an ampersand as itself instead of underlining the next letter.
        DWORD style = WS_CHILD | SS_NOPREFIX;
        DWORD exStyle = 0;
        switch (element.kind) {
            case Kind::Bullet:
            case Kind::Label:
                style |= element.align == Align::Center ? SS_CENTER : SS_LEFT;
                if (element.control == &FormModel::LabHeader) {
                    // The header stays on one line, centred vertically in its band, and ends in an
                    // ellipsis when it is too long.
                    style |= SS_CENTERIMAGE | SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS;
                }
                break;
            case Kind::PrimaryButton:
            case Kind::Button:
            case Kind::Link:
                className = L"BUTTON";
                // BS_OWNERDRAW sends WM_DRAWITEM to this window, which draws the button through
                // drawFlatButton.
                style = WS_CHILD | WS_TABSTOP | BS_OWNERDRAW;
                break;
            case Kind::CheckBox:
                className = L"BUTTON";
                style = WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX;
                break;
            case Kind::Edit:
                className = L"EDIT";
                style = WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL;
                exStyle = WS_EX_CLIENTEDGE;
                break;
            case Kind::Progress:
                // continue skips the push below, so the null entry is the row's only one.
                children_.push_back(nullptr);
                continue;
        }
        std::wstring text = element.fixedText
                                ? toWide(element.fixedText)
                                : (element.control ? toWide((model_.*element.control).text) : L"");
        if (element.kind == Kind::Bullet) {
            // " ● Дистанционное обновление ПО" becomes "Дистанционное обновление ПО"; paint()
            // draws the dot in the indent that placeElements adds.
            text.erase(0, text.find_first_not_of(L" \u25CF"));
        }
        // Created at zero size; refresh() moves each child to its rectangle.
        HWND child =
            CreateWindowExW(exStyle, className, text.c_str(), style, 0, 0, 0, 0, hwnd_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstChildId + i)),
                            GetModuleHandleW(nullptr), nullptr);
        // The last text set on the child: refresh() compares against it to skip unchanged texts,
        // and onCommand to tell a user's edit from refresh's own.
        shownTexts_[i] = text;
        if (element.kind == Kind::Edit) {
            SendMessageW(child, EM_SETCUEBANNER, TRUE,
                         reinterpret_cast<LPARAM>(L"Электронная почта для регистрации"));
        }
        children_.push_back(child);
    }
    // Tab goes through the controls in the order of the screen: the page's own from the top, then
    // the help bar and the action bar, which the table lists first. Tab follows the children's
    // order, so those go last.
    for (size_t i = 0; i < table.size(); ++i) {
        // Each such child moves below all others in table order, so the last of them, BtnNext,
        // ends last in the Tab order.
        if (table[i].page == kAnyPage && children_[i]) {
            SetWindowPos(children_[i], HWND_BOTTOM, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
}

// Cached per size and weight for the current DPI; WM_DPICHANGED empties the cache. The negative
// height asks for the character height: 11 points at 96 DPI give -MulDiv(11, 96, 72) = -15, at 144
// DPI -22.
HFONT MainView::font(int points, bool bold) {
    auto key = std::make_pair(points, bold);
    auto found = fonts_.find(key);
    if (found != fonts_.end()) {
        return found->second;
    }
    HFONT handle = CreateFontW(-MulDiv(points, dpi_, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL,
                               FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                               CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Roboto");
    fonts_[key] = handle;
    return handle;
}

// Measures the child's current text, not the design text, with the element's own font, so it
// follows whatever refresh() last set.
int MainView::textWidth(const Element& element, HWND child) {
    HDC dc = GetDC(hwnd_);
    HGDIOBJ old = SelectObject(dc, font(element.points, element.bold));
    const std::wstring text = windowText(child);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
    // A check box's text stands beside its box.
    return size.cx + (element.kind == Kind::CheckBox ? GetSystemMetrics(SM_CXMENUCHECK) + scaled(6)
                                                     : scaled(2));
}

// Fills rects_ with client-pixel rectangles from the design boxes; a model control with a width
// above zero overrides the design width.
void MainView::placeElements() {
    const auto& table = layoutTable();
    rects_.assign(table.size(), RECT{});
    int runLeft = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const Element& element = table[i];
        Box box = element.box;
        if (element.control) {
            const form::Control& control = model_.*element.control;
            if (control.width > 0) {
                box.w = control.width;
            }
            // The next button keeps to the right edge whatever its width.
            if (element.control == &FormModel::BtnNext) {
                // With the design width 140 this gives 840 - 20 - 140 = 680, the table's x; a
                // width of 180 moves it to 640.
                box.x = kClientWidth - 20 - box.w;
            }
        }
        RECT r{scaled(box.x), scaled(box.y), scaled(box.x + box.w), scaled(box.y + box.h)};
        if (element.kind == Kind::Bullet) {
            // The 22-pixel indent holds the bullet dot that paint() draws.
            r.left += scaled(22);
        }
        // The row just before a flow row starts the run: it gets its text width too, and its left
        // edge becomes the wrap point.
        const bool startsRun = !element.flow && i + 1 < table.size() && table[i + 1].flow;
        if (element.flow || startsRun) {
            const int width = textWidth(element, children_[i]);
            const int right = scaled(box.x + box.w);
            if (element.flow) {
                // A flow row always follows another row in the table, so i - 1 exists and rects_[i
                // - 1] is already set.
                const RECT& before = rects_[i - 1];
                r.left = before.right + scaled(4);
                r.top = before.top;
                // On the cabinet page the box's right is 48 + 470 = 518. If the check box ends at
                // 348, a 200-wide link starting at 352 would pass 518, so it moves to x 48 and y
                // 386 + 2 = 388 below the check box.
                if (r.left + width > right) {
                    r.left = runLeft;
                    r.top = before.bottom + scaled(2);
                }
                // The height comes from the box again because top may have moved.
                r.bottom = r.top + scaled(box.h);
            } else {
                runLeft = r.left;
            }
            r.right = r.left + width;
        }
        rects_[i] = r;
    }
}

// Sets each child's font, then grows the window so that its client area is the scaled design size:
// 1260 by 900 at 144 DPI, plus caption and borders from AdjustWindowRectEx.
void MainView::layout() {
    const auto& table = layoutTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (children_[i]) {
            SendMessageW(children_[i], WM_SETFONT,
                         reinterpret_cast<WPARAM>(font(table[i].points, table[i].bold)), FALSE);
        }
    }
    RECT frame{0, 0, scaled(kClientWidth), scaled(kClientHeight)};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE)));
    SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

// An element shows only when it is on the current page or every page, its parent panel is visible,
// and its own control or progress bar is visible.
bool MainView::shown(const Element& element) const {
    if (element.page != kAnyPage && element.page != model_.tabIndex) {
        return false;
    }
    if (element.parent && !(model_.*element.parent).visible) {
        return false;
    }
    // The result page's port panel sits inside the result layout.
    if (element.parent == &FormModel::RectangleCom && !model_.ResultLayout.visible) {
        return false;
    }
    // Progress rows have no control, so their bar's own visible flag decides.
    if (element.progress) {
        return (model_.*element.progress).visible;
    }
    return !element.control || (model_.*element.control).visible;
}

// Does nothing before create() or once WM_DESTROY has run, since the children no longer exist
// then.
void MainView::refresh() {
    if (!hwnd_ || destroyed_) {
        return;
    }
    const std::wstring caption = toWide(model_.caption);
    // Compared first so that an unchanged caption is not set again on every refresh.
    if (windowText(hwnd_) != caption) {
        SetWindowTextW(hwnd_, caption.c_str());
    }
    const auto& table = layoutTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const Element& element = table[i];
        HWND child = children_[i];
        if (!child) {
            continue;
        }
        if (element.control) {
            const form::Control& control = model_.*element.control;
            const std::wstring text = toWide(control.text);
            if (text != shownTexts_[i]) {
                shownTexts_[i] = text;
                SetWindowTextW(child, text.c_str());
                InvalidateRect(child, nullptr, TRUE);
            }
            // Enabled state and the check mark are written on every refresh, whether or not they
            // changed.
            EnableWindow(child, control.enabled);
            if (element.kind == Kind::CheckBox) {
                SendMessageW(child, BM_SETCHECK, control.checked ? BST_CHECKED : BST_UNCHECKED, 0);
            }
        }
    }
    // Placement comes after the texts are set, because flow rows are measured on the children's
    // current text.
    placeElements();
    for (size_t i = 0; i < table.size(); ++i) {
        const Element& element = table[i];
        HWND child = children_[i];
        if (!child) {
            continue;
        }
        RECT now;
        // GetWindowRect gives screen coordinates; mapped into the client area they compare with
        // rects_, and a child is moved only when they differ.
        GetWindowRect(child, &now);
        MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&now), 2);
        const RECT& r = rects_[i];
        if (!EqualRect(&now, &r)) {
            SetWindowPos(child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        const bool visible = shown(element);
        if (static_cast<bool>(IsWindowVisible(child)) != visible) {
            // SW_SHOWNA shows the child without activating it.
            ShowWindow(child, visible ? SW_SHOWNA : SW_HIDE);
        }
    }
    // The topmost flag is applied again each time, as the model may switch stayOnTop at any point.
    SetWindowPos(hwnd_, model_.stayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Timers follow the model after each refresh, so a handler that enables one starts it here.
    syncTimers();
    // A focused button that a page hid or disabled leaves the focus nowhere, where keys would not
    // reach the window: the window takes it, and Enter presses the default button again.
    if (GetActiveWindow() == hwnd_) {
        HWND focus = GetFocus();
        if (!focus || (focus != hwnd_ && (!IsWindowVisible(focus) || !IsWindowEnabled(focus)))) {
            SetFocus(hwnd_);
        }
    }
    // FALSE: no erase, as paint() fills the whole client area itself.
    InvalidateRect(hwnd_, nullptr, FALSE);
    // Posted, not sent, so the close goes through WM_CLOSE and onCloseQuery only after the current
    // handler has returned.
    if (model_.closeRequested) {
        model_.closeRequested = false;
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    }
}

// SetTimer is called only on the change from off to on, so intervalMs is read at that moment.
void MainView::syncTimers() {
    for (const TimerPlace& place : kTimers) {
        const form::Timer& timer = model_.*place.timer;
        bool& running = timersRunning_[static_cast<int>(place.id)];
        if (timer.enabled && !running) {
            SetTimer(hwnd_, place.id, static_cast<UINT>(timer.intervalMs), nullptr);
        } else if (!timer.enabled && running) {
            KillTimer(hwnd_, place.id);
        }
        running = timer.enabled;
    }
}

// Every model handler runs through here, and refresh() follows whether the handler is empty,
// returns or throws.
void MainView::run(const std::function<void()>& handler) {
    if (handler) {
        try {
            handler();
        } catch (...) {
            // The logic catches its own failures; nothing may unwind through the window procedure.
        }
    }
    refresh();
}

// Only rows on every page are searched, so this finds the action bar's buttons.
HWND MainView::child(form::Control FormModel::*control) const {
    const auto& table = layoutTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].control == control && table[i].page == kAnyPage) {
            return children_[i];
        }
    }
    return nullptr;
}

// Enter is handled before IsDialogMessageW; the loop ends at WM_QUIT, whose wParam is the 0 that
// WM_DESTROY posts, or when GetMessageW fails.
int MainView::runMessageLoop() {
    MSG message;
    HWND focus = GetFocus();
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!handleEnterKey(hwnd_, message, child(&FormModel::BtnNext)) &&
            !IsDialogMessageW(hwnd_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // The next button is drawn as the default only while Enter would press it.
        if (GetFocus() != focus) {
            focus = GetFocus();
            // Repainted on each focus change, because drawButton draws it as the default only
            // while no other owner-drawn button has the focus.
            if (HWND next = child(&FormModel::BtnNext)) {
                InvalidateRect(next, nullptr, FALSE);
            }
        }
    }
    return static_cast<int>(message.wParam);
}

void MainView::onCommand(int id, int code) {
    if (id == IDOK) {
        return;  // Enter is answered in the message loop (handleEnterKey), by the focused button
    }
    if (id == IDCANCEL) {
        return;  // Esc never closes the wizard
    }
    const auto& table = layoutTable();
    // For an id below kFirstChildId the difference wraps to a huge size_t, but the condition below
    // tests the id first and nothing uses the index before it.
    const size_t index = static_cast<size_t>(id - kFirstChildId);
    if (id < kFirstChildId || index >= table.size() || !table[index].control) {
        return;
    }
    form::Control& control = model_.*table[index].control;
    switch (table[index].kind) {
        case Kind::Edit:
            // EN_CHANGE also follows refresh's own SetWindowTextW; shownTexts_ already holds that
            // text then, so only a user's edit reaches the model and onChange.
            if (code == EN_CHANGE) {
                const std::wstring text = windowText(children_[index]);
                if (text != shownTexts_[index]) {
                    shownTexts_[index] = text;
                    control.text = platform::win32::fromWide(text);
                    run(control.onChange);
                }
            }
            break;
        case Kind::CheckBox:
            if (code == BN_CLICKED) {
                // BS_AUTOCHECKBOX toggles itself before BN_CLICKED, so the model reads the new
                // state.
                control.checked = SendMessageW(children_[index], BM_GETCHECK, 0, 0) == BST_CHECKED;
                run(control.onClick);
            }
            break;
        default:
            if (code == BN_CLICKED) {
                run(control.onClick);
            }
            break;
    }
}

void MainView::drawButton(const DRAWITEMSTRUCT& item) {
    // CtlID is the id createChildren gave the child, so this is the button's table row.
    const Element& element = layoutTable().at(item.CtlID - kFirstChildId);
    const ButtonLook look = element.kind == Kind::PrimaryButton ? ButtonLook::Primary
                            : element.kind == Kind::Button      ? ButtonLook::Outlined
                                                                : ButtonLook::Link;
    // Passing this button as the default makes buttonForEnter return it unless another owner-drawn
    // button of the window has the focus, so the ring shows exactly when Enter would press the
    // next button.
    const bool isDefault = element.control == &FormModel::BtnNext &&
                           buttonForEnter(hwnd_, item.hwndItem) == item.hwndItem;
    drawFlatButton(item, look, font(element.points, element.bold), dpi_, isDefault);
}

// Reads are cached by member, failed ones included, so a missing picture is not read again on each
// paint; the picture is decoded again on each paint.
void MainView::paintPicture(HDC dc, const std::string& member, const RECT& rect) {
    auto cached = pictures_.find(member);
    if (cached == pictures_.end()) {
        cached = pictures_.emplace(member, readMember_(member)).first;
    }
    const std::optional<std::string>& bytes = cached->second;
    if (!bytes || bytes->empty()) {
        return;
    }
    // GDI+ reads the picture from a stream over a copy of the bytes, which must outlive the image.
    const std::unique_ptr<IStream, void (*)(IStream*)> stream(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes->data()),
                          static_cast<UINT>(bytes->size())),
        [](IStream* created) {
            if (created != nullptr) {
                created->Release();
            }
        });
    if (!stream) {
        return;
    }
    Gdiplus::Image image(stream.get());
    if (image.GetLastStatus() != Gdiplus::Ok || image.GetWidth() == 0 || image.GetHeight() == 0) {
        return;
    }
    // Fitted into the place, proportions kept, centred.
    const double sx = double(rect.right - rect.left) / image.GetWidth();
    const double sy = double(rect.bottom - rect.top) / image.GetHeight();
    const double scale = sx < sy ? sx : sy;
    const int w = static_cast<int>(image.GetWidth() * scale);
    const int h = static_cast<int>(image.GetHeight() * scale);
    Gdiplus::Graphics graphics(dc);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    // Mirrored beyond its edges for the filter, so the right and bottom edges stay sharp instead
    // of fading into a grey seam.
    Gdiplus::ImageAttributes edges;
    edges.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    graphics.DrawImage(&image,
                       Gdiplus::Rect(rect.left + (rect.right - rect.left - w) / 2,
                                     rect.top + (rect.bottom - rect.top - h) / 2, w, h),
                       0, 0, static_cast<INT>(image.GetWidth()),
                       static_cast<INT>(image.GetHeight()), Gdiplus::UnitPixel, &edges);
}

// Paints in order: white ground, green header band, the two separator lines, the port panel,
// bullet dots and progress bars, then the page's picture.
void MainView::paint(HDC dc) {
    RECT client;
    GetClientRect(hwnd_, &client);
    FillRect(dc, &client, background_);
    RECT header{0, 0, client.right, scaled(kHeaderHeight)};
    HBRUSH green = CreateSolidBrush(kGreen);
    FillRect(dc, &header, green);
    DeleteObject(green);
    HBRUSH line = CreateSolidBrush(kLine);
    RECT separator{0, scaled(kHelpBarTop), client.right, scaled(kHelpBarTop) + 1};
    FillRect(dc, &separator, line);
    RECT actionLine{0, scaled(kActionBarTop), client.right, scaled(kActionBarTop) + 1};
    FillRect(dc, &actionLine, line);
    DeleteObject(line);

    // The port panel of the result page.
    if (model_.tabIndex == pageIndex(Page::TabFinish) && model_.ResultLayout.visible &&
        model_.RectangleCom.visible) {
        HPEN pen = CreatePen(PS_SOLID, 1, kGreen);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        // The rounded frame around the port labels, from 48,148 to 792,290 in design units.
        RoundRect(dc, scaled(48), scaled(148), scaled(792), scaled(290), scaled(10), scaled(10));
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
    }
    const auto& table = layoutTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const Element& element = table[i];
        if (!shown(element)) {
            continue;
        }
        const RECT& r = rects_[i];
        if (element.kind == Kind::Bullet) {
            HBRUSH dot = CreateSolidBrush(kGreen);
            HGDIOBJ oldBrush = SelectObject(dc, dot);
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            // The dot's centre lies 12 pixels left of the text, inside the 22-pixel indent, level
            // with the text's middle.
            const int cx = r.left - scaled(12), cy = (r.top + r.bottom) / 2;
            Ellipse(dc, cx - scaled(4), cy - scaled(4), cx + scaled(4), cy + scaled(4));
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            DeleteObject(dot);
        } else if (element.progress) {
            const form::ProgressBar& bar = model_.*element.progress;
            HBRUSH track = CreateSolidBrush(kLine);
            FillRect(dc, &r, track);
            DeleteObject(track);
            if (bar.max > 0 && bar.value > 0) {
                RECT done = r;
                // A value above max is clamped: 30 of 120 on a 600-pixel track fills 150 pixels,
                // 200 of 120 fills all 600.
                const int value = bar.value < bar.max ? bar.value : bar.max;
                done.right = r.left + MulDiv(r.right - r.left, value, bar.max);
                HBRUSH fill = CreateSolidBrush(kGreen);
                FillRect(dc, &done, fill);
                DeleteObject(fill);
            }
        }
    }
    for (const PicturePlace& place : kPictures) {
        if (place.page != model_.tabIndex) {
            continue;
        }
        // A model picture with an empty member paints nothing on its page.
        const std::string member =
            place.picture ? (model_.*place.picture).member : "Pictures/Cabinet.png";
        if (!member.empty()) {
            paintPicture(dc, member,
                         {scaled(place.box.x), scaled(place.box.y),
                          scaled(place.box.x + place.box.w), scaled(place.box.y + place.box.h)});
        }
    }
}

bool MainView::saveScreenshot(const std::wstring& path) {
    return saveWindowPng(hwnd_, path);
}

// WM_NCCREATE carries the creation parameter; a message that arrives before it finds no view
// stored and goes to DefWindowProcW.
LRESULT CALLBACK MainView::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MainView* view = nullptr;
    if (message == WM_NCCREATE) {
        view = static_cast<MainView*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
        // Set here so that handle() can use hwnd_ while CreateWindowExW has not yet returned.
        view->hwnd_ = hwnd;
    } else {
        view = reinterpret_cast<MainView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!view) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return view->handle(message, wParam, lParam);
}

LRESULT MainView::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            onCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_DRAWITEM:
            drawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            // TRUE reports that the item was drawn.
            return TRUE;
        case WM_CTLCOLORSTATIC:
        // Static texts and buttons take their colour from their table row; ids outside the table
        // get the plain text colour on white.
        case WM_CTLCOLORBTN: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            HWND child = reinterpret_cast<HWND>(lParam);
            const int id = GetDlgCtrlID(child);
            const auto& table = layoutTable();
            const size_t index = static_cast<size_t>(id - kFirstChildId);
            COLORREF color = kText;
            bool onHeader = false;
            if (id >= kFirstChildId && index < table.size()) {
                color = table[index].color;
                onHeader = table[index].control == &FormModel::LabHeader;
            }
            SetTextColor(dc, color);
            SetBkMode(dc, TRANSPARENT);
            if (onHeader) {
                // Made on first use and then kept for every later message.
                static HBRUSH headerBrush = CreateSolidBrush(kGreen);
                SetBkColor(dc, kGreen);
                return reinterpret_cast<LRESULT>(headerBrush);
            }
            SetBkColor(dc, kWhite);
            return reinterpret_cast<LRESULT>(background_);
        }
        case WM_ERASEBKGND:
            // Returning 1 reports the background as erased; WM_PAINT fills it, so children are not
            // blanked in between.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd_, &ps);
            paint(dc);
            EndPaint(hwnd_, &ps);
            return 0;
        }
        case WM_TIMER:
            if (wParam == kFadeTimer) {
                ++fadeStep_;
                if (fadeStep_ >= kFadeSteps) {
                    KillTimer(hwnd_, kFadeTimer);
                    // The full redraw repaints frame and children once the window is no longer
                    // layered.
                    SetWindowLongW(hwnd_, GWL_EXSTYLE,
                                   GetWindowLongW(hwnd_, GWL_EXSTYLE) & ~WS_EX_LAYERED);
                    RedrawWindow(hwnd_, nullptr, nullptr,
                                 RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
                } else {
                    // Step 5 gives alpha 255 * 5 / 10 = 127.
                    SetLayeredWindowAttributes(
                        hwnd_, 0, static_cast<BYTE>(255 * fadeStep_ / kFadeSteps), LWA_ALPHA);
                }
                return 0;
            }
            // Any other id belongs to a model timer, whose onTimer runs through run().
            for (const TimerPlace& place : kTimers) {
                if (place.id == wParam) {
                    run((model_.*place.timer).onTimer);
                }
            }
            return 0;
        case WM_DPICHANGED: {
            // The new DPI comes in the high word; the cached fonts are dropped so font() recreates
            // them at it, and layout() hands them to the children.
            dpi_ = HIWORD(wParam);
            for (auto& [key, handle] : fonts_) {
                DeleteObject(handle);
            }
            fonts_.clear();
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            // Windows suggests the new frame rectangle; layout() then corrects the size to the
            // scaled client area.
            SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            layout();
            refresh();
            return 0;
        }
        case WM_CLOSE:
            // onCloseQuery may refuse the close; a thrown exception counts as a refusal, and
            // refresh() shows whatever the query changed either way.
            if (model_.onCloseQuery) {
                bool allowed = false;
                try {
                    allowed = model_.onCloseQuery();
                } catch (...) {
                    allowed = false;
                }
                refresh();
                if (!allowed) {
                    return 0;
                }
            }
            // Without onCloseQuery the close always goes ahead.
            DestroyWindow(hwnd_);
            return 0;
        case WM_DESTROY:
            // onClose runs before destroyed_ is set, and PostQuitMessage then ends runMessageLoop.
            if (model_.onClose) {
                try {
                    model_.onClose();
                } catch (...) {
                }
            }
            destroyed_ = true;
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}
