#pragma once
// A timer of a form: raises its Timer event every Interval milliseconds
// while Enabled. It lives with the window and stops when the form unloads.

#include "control.h"

#include <QPointer>
#include <QTimer>

#include <functional>

namespace kit {

class Timer final : public Control {
public:
    Timer(Form& form, const char* name) : Control(form, name) {}

    void onTimer(std::function<void()> handler) { m_handler = std::move(handler); }

    // Enabling a timer that is already enabled keeps its period running.
    void setEnabled(bool enabled);
    bool enabled() const;
    int interval() const;

    // Delivers one tick now, as the timer does when its period runs out; a
    // disabled timer delivers none.
    void fire();

    QTimer* timer() const;
    void attach(QObject* live) override;

private:
    QPointer<QTimer> m_timer;
    std::function<void()> m_handler;
};

} // namespace kit
