#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "installer/tasks/wizard_pages.h"

// The wizard window as data: its pages and named controls with the properties the wizard's
// logic sets (text, visibility, enabled state, width, Tag, progress, picture) and the events it
// handles. The logic (TMainWnd) writes the fields and sets the handlers; the Win32 view renders
// the fields and calls the handlers on clicks, ticks and close requests; tests and the unattended
// mode call the handlers directly. Used on the window's thread only.

// The Tag of a button that finishes the wizard instead of opening a page.
inline constexpr int kTagFinish = -1;

inline constexpr int pageIndex(Page page) {
    return static_cast<int>(page);
}

namespace form {

// A label, button, check box, edit, panel or link: what the wizard reads and sets on it.
struct Control {
    std::string text;
    bool visible = true;
    bool enabled = true;
    int width = 0;  // 0: the width of the design
    int tag = 0;
    bool checked = false;            // check boxes
    std::function<void()> onClick;   // buttons and links; a check box after its state changed
    std::function<void()> onChange;  // edits, after the text changed
};

// A control with its design text, visibility and width.
inline Control designed(std::string text, bool visible = true, int width = 0) {
    Control control;
    control.text = std::move(text);
    control.visible = visible;
    control.width = width;
    return control;
}

struct ProgressBar {
    int max = 100;
    int value = 0;
    bool visible = true;
};

struct Timer {
    bool enabled = false;
    int intervalMs = 2000;
    std::function<void()> onTimer;
};

// A picture: the payload member shown ("Pictures/Error.png"), or empty for none. The window
// paints it from the program's own payload, never from a file others can change.
struct Picture {
    std::string member;
};

}  // namespace form

struct FormModel {
    using Control = form::Control;
    using ProgressBar = form::ProgressBar;
    using Timer = form::Timer;
    using Picture = form::Picture;
    static form::Control designed(std::string text, bool visible = true, int width = 0) {
        return form::designed(std::move(text), visible, width);
    }

    std::string caption = "Velmora Installer 1.7.28.0";
    bool stayOnTop = false;
    int tabIndex = -1;  // the selected page; -1 before the first
    // Set by the logic when the window is to close; the view then closes it without asking.
    bool closeRequested = false;

    // Header band, help bar and action bar.
    Control LabHeader;
    Control ButtonInfo = designed("ИНСТРУКЦИЯ");
    Control BtnCancel = designed("Отмена", true, 220);
    Control BtnNext = designed("ОК", true, 140);

    // TabBegin
    Control STM32 = designed("Установить драйвер для работы ККТ по USB");
    // TabFind
    Control LabState;
    Control LabelFind;
    ProgressBar ProgressBarFind;
    Timer TimerFind;
    // TabConfig
    Picture ImgBanner;
    Control LabDeviceModel;
    Control LabelConfigInfo;
    Control LabelConfigInfo2;
    // With nothing to update: the port for the cash software (LabelComPort) in the words of the
    // result page, as no result page follows.
    Control RectangleConfigCom = designed("", false);
    // TabInstall
    Control LabInstallMessage = designed(
        "Подождите, выполняется установка (обновление) программного обеспечения (это может "
        "занять несколько минут)");
    Control LabCurrentProgress;
    ProgressBar PBCurrent;
    // TabFinish
    Control LabResult;
    Control ResultLayout = designed("", false);
    Control RectangleCom = designed("", false);
    Control LabelComPort = designed("COM13");
    Control LabelCOMInfo = designed("Используйте эти параметры для подключения устройства");
    Control ButtonPrint = designed("РАСПЕЧАТАТЬ");
    Control ButtonSave = designed("СОХРАНИТЬ");
    Control RectangleIP = designed("", false);
    Control LabelAddr;
    Control LabelPort = designed("50003");
    Control Layout5 = designed("", false);
    // TabCheck
    Control LabelCheck;
    ProgressBar ProgressBarCheck;
    Timer TimerCheck;
    // TabError
    Picture ErrorImage;
    Control ErrorTitle;
    Control ErrorMessage;
    Control ErrorMessage2;
    Control ErrorMessage3;
    Control ButtonSend = designed("Отправить");
    // TabCabinet
    Control EditEmail;
    Control CheckBoxAgree = designed("Согласен с");
    Control ButtonAgree = designed("пользовательским соглашением");
    Control Confident = designed("политикой конфиденциальности");
    // TabRegEnd
    Control LabelEmail = designed("Электронная почта");

    // Window events.
    std::function<bool()> onCloseQuery;  // true allows the close
    std::function<void()> onClose;       // the window is closing
    std::function<void()> onShow;        // the window has been shown
};
