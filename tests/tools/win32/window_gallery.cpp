// Shows the wizard window with every page filled as a run fills it and saves a screenshot of each,
// so the look can be checked by eye (under wine: with Xvfb as the display).
//
//   window_gallery FONTS_FOLDER PICTURES_FOLDER OUT_FOLDER
#include <windows.h>

#include <shellapi.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installer/app/form_model.h"
#include "installer/app/picker_dialog.h"
#include "installer/app/win32/main_view.h"
#include "installer/app/win32/screenshot.h"
#include "installer/app/win32/win32_picker_dialog.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_files.h"

namespace {

// Lets the window paint what the model now holds.
void pump(DWORD milliseconds) {
    // GetTickCount wraps around, so the end is kept as a DWORD and the loop tests the signed
    // difference; with 800 ms it stops once about 800 ms have passed, even across a wrap.
    const DWORD end = GetTickCount() + milliseconds;
    MSG message;
    while (static_cast<int>(end - GetTickCount()) > 0) {
        // Drains every queued message, the paints that refresh caused among them, before sleeping
        // 10 ms, so the window keeps answering during the wait.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

// Each page sets all six values of both action-bar buttons, so nothing from the previous page's
// buttons carries over into its screenshot.
void buttons(FormModel& m, bool cancel, const char* cancelText, int cancelWidth, bool next,
             const char* nextText, int nextWidth) {
    m.BtnCancel.visible = cancel;
    m.BtnCancel.text = cancelText;
    m.BtnCancel.width = cancelWidth;
    m.BtnNext.visible = next;
    m.BtnNext.text = nextText;
    m.BtnNext.width = nextWidth;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // argc counts the program itself, so exactly three folders are required; any other count ends
    // with status 2.
    if (argc != 4) {
        return 2;
    }
    const std::wstring fonts = argv[1];
    const std::wstring pictures = argv[2];
    const std::wstring out = argv[3];
    auto picture = [](const char* name) { return std::string("Pictures/") + name; };
    // The payload's fonts and pictures, here from the two folders.
    auto readMember = [&](const std::string& member) -> std::optional<std::string> {
        // The part before the first slash picks the folder: "Fonts/…" reads from the fonts folder
        // and anything else from the pictures folder, so "Pictures/Error.png" becomes
        // PICTURES_FOLDER\Error.png.
        const size_t slash = member.find('/');
        const std::wstring folder = member.compare(0, slash, "Fonts") == 0 ? fonts : pictures;
        const std::wstring path =
            folder + L"\\" + platform::win32::toWide(member.substr(slash + 1));
        platform::Win32Files files;
        auto bytes = files.readFile(platform::win32::fromWide(path));
        // A missing or unreadable file comes back as no value, which the view receives for that
        // member.
        if (!bytes) {
            return std::nullopt;
        }
        return std::move(*bytes);
    };

    FormModel m;
    MainView view(m, readMember);
    // Status 3 when the window cannot be made; nothing is shot.
    if (!view.create()) {
        return 3;
    }
    view.show();
    // Gives the first show time to paint before any page is filled.
    pump(800);

    struct Shot {
        const wchar_t* name;
        void (*fill)(FormModel&, const std::string&);
    };
    int failures = 0;
    // Refreshes the view from the model, lets it paint for 300 ms and saves OUT_FOLDER\name.png; a
    // failed save is counted and the run goes on, so every page still gets its try.
    auto shoot = [&](const wchar_t* name) {
        view.refresh();
        pump(300);
        if (!view.saveScreenshot(out + L"\\" + name + L".png")) {
            ++failures;
        }
    };

    // The model is one object for all pages: every field a page sets stays set on the pages after
    // it unless a later page sets it again.
    m.tabIndex = pageIndex(Page::TabBegin);
    m.LabHeader.text = "Подготовка к установке";
    buttons(m, false, "", 0, true, "НАЙТИ УСТРОЙСТВО", 220);
    shoot(L"0-begin");

    m.tabIndex = pageIndex(Page::TabFind);
    m.LabHeader.text = "Поиск устройства";
    buttons(m, false, "", 0, false, "", 0);
    m.LabState.text =
        "Выполняется поиск устройств\r\nи программного обеспечения...\r\nЭто может занять "
        "несколько минут";
    m.LabelFind.text = "Поиск на порту COM3, скорость 57600";
    m.ProgressBarFind.value = 35;
    shoot(L"1-find");

    m.tabIndex = pageIndex(Page::TabConfig);
    m.LabHeader.text = "Поиск завершен";
    m.ImgBanner.member = picture("OSTRA_Print_80_Plus.png");
    m.LabDeviceModel.text = "OSTRA-Print 80 Plus";
    m.LabelConfigInfo.text = "Cейчас произойдет обновление программного обеспечения";
    m.LabelConfigInfo2.visible = false;
    buttons(m, false, "", 0, true, "ОБНОВИТЬ", 160);
    shoot(L"2-config");

    // Nothing to update: the port for the cash software on this page, as no result page follows.
    m.LabelConfigInfo.text =
        "У вас установлено последнее программное обеспечение. Обновление не требуется.";
    m.RectangleConfigCom.visible = true;
    m.LabelComPort.text = "COM11";
    buttons(m, false, "", 0, true, "ДАЛЕЕ", 140);
    shoot(L"2-config-current");
    // Hidden again because the model keeps it, so the config page's port box would otherwise show
    // on every later page.
    m.RectangleConfigCom.visible = false;

    m.tabIndex = pageIndex(Page::TabInstall);
    m.LabHeader.text = "Установка (обновление) устройства";
    buttons(m, false, "", 0, false, "", 0);
    m.LabCurrentProgress.text = "Запись прошивки: блок 120 из 512";
    m.PBCurrent.value = 23;
    shoot(L"3-install");

    m.tabIndex = pageIndex(Page::TabCheck);
    m.LabHeader.text = "Установка (обновление) ПО завершено";
    m.LabelCheck.text = "Перезапуск службы PortRelay";
    m.ProgressBarCheck.value = 10;
    // The file names number the pages in their own order, so "5-check" is taken before "4-finish".
    shoot(L"5-check");

    m.tabIndex = pageIndex(Page::TabFinish);
    m.LabHeader.text = "Проверка завершена";
    m.ResultLayout.visible = true;
    m.RectangleCom.visible = true;
    m.LabResult.text = "Устройство работает корректно";
    m.LabelComPort.text = "COM13";
    buttons(m, false, "", 0, true, "ДАЛЕЕ", 140);
    shoot(L"4-finish");

    m.tabIndex = pageIndex(Page::TabError);
    m.LabHeader.text = "Ошибка";
    m.ErrorImage.member = picture("Error.png");
    m.ErrorTitle.text = "Ошибка при установке службы PortRelay";
    m.ErrorMessage.text = "Обратитесь в службу поддержки Velmora";
    m.ErrorMessage2.text = "";
    m.ErrorMessage3.text = "Отправить информацию в службу поддержки";
    buttons(m, false, "", 0, true, "ЗАВЕРШИТЬ", 160);
    shoot(L"6-error");

    m.tabIndex = pageIndex(Page::TabCabinet);
    m.LabHeader.text = "Подключение к Кабинету Velmora";
    m.EditEmail.text = "kassa@shop.example";
    buttons(m, true, "ЗАВЕРШИТЬ УСТАНОВКУ", 220, true, "ПОДКЛЮЧИТЬ", 220);
    // The cabinet page is shot with its connect button disabled; the next page turns it back on,
    // since the model keeps the flag.
    m.BtnNext.enabled = false;
    shoot(L"7-cabinet");

    m.tabIndex = pageIndex(Page::TabRegEnd);
    m.LabHeader.text = "Подключение к Кабинету завершено";
    m.LabelEmail.text = "kassa@shop.example";
    buttons(m, true, "НАЗАД", 100, true, "СПАСИБО", 100);
    m.BtnNext.enabled = true;
    shoot(L"8-regend");

    // The question dialog over the cabinet page, shot from another thread while it is modal.
    TPickerDlg question(
        "У Вас установлено ПО Tillo. При совместной работе агента и ПО Tillo возможны сбои в "
        "работе. Вы уверены, что хотите установить агент для работы с Кабинетом Velmora?",
        "", "", "Предупреждение");
    question.width = 600;
    // showModal blocks this thread until the dialog closes, so another thread looks for the
    // dialog's class every 50 ms for up to 5 s, waits 500 ms for it to paint, saves it and posts
    // WM_CLOSE to end the modal loop.
    std::thread shooter([&] {
        HWND dialog = nullptr;
        for (int i = 0; i < 100 && !dialog; ++i) {
            Sleep(50);
            dialog = FindWindowW(L"VelmoraPickerDialog", nullptr);
        }
        Sleep(500);
        if (!dialog || !saveWindowPng(dialog, out + L"\\9-question.png")) {
            ++failures;
        }
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    Win32PickerPresenter presenter(view.hwnd());
    presenter.showModal(question);
    // Joined before failures is read, so a failed dialog shot is counted in the exit status.
    shooter.join();

    LocalFree(argv);
    // Status 4 when any screenshot could not be saved, 0 when all were.
    return failures == 0 ? 0 : 4;
}
