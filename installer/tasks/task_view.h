#pragma once

#include <string>

// The window's controls a task shows its status and progress on (the form model's label and
// progress bar). Called on the window's thread only.
class StatusLabel {
public:
    virtual ~StatusLabel() = default;
    virtual void setText(const std::string& text) = 0;
};

class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual void setMax(int max) = 0;
    virtual void setValue(int value) = 0;
};
