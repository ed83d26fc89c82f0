#pragma once

#include <cstdint>

// The wizard's pages in the order of the tab control: a page's index is its position.
enum class Page : int {
    TabBegin = 0,
    TabFind = 1,
    TabConfig = 2,
    TabInstall = 3,
    TabFinish = 4,
    TabCheck = 5,
    TabError = 6,
    TabCabinet = 7,
    TabRegEnd = 8,
};

// What the tasks' finished-handlers do to the window: the window implements it over its form
// model. Called on the window's thread.
class WizardPages {
public:
    virtual ~WizardPages() = default;
    // The error page for a result code.
    virtual void showError(uint32_t resultCode) = 0;
    // Selects a page, which runs its entry actions.
    virtual void selectPage(Page page) = 0;
    // TimerFind and TimerCheck: every 2000 ms while enabled, the bound bar creeps up by 1.
    virtual void enableFindTimer(bool enabled) = 0;
    virtual void enableCheckTimer(bool enabled) = 0;
    // The validation has finished (after its step and error page): the search may start now,
    // since both use the run's result code.
    virtual void validationDone() = 0;
};
