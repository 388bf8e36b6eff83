/*
 * Passes the attached QTimer's ticks to the form; whether the timer is enabled is read from the
 * QTimer itself, with no separate flag.
 */
#include "timer.h"

#include "form.h"

namespace kit {

QTimer* Timer::timer() const
{
    touch();
    return m_timer;
}

void Timer::attach(QObject* live)
{
    if (m_timer && !live)
        m_timer->stop();
    m_timer = qobject_cast<QTimer*>(live);
    if (!m_timer)
        return;
    // m_handler is looked up at each tick, so it may be set after attaching.
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] {
        if (m_handler)
            m_form.raise(m_handler);
    });
}

void Timer::setEnabled(bool enabled)
{
    QTimer* t = timer();
    if (!enabled)
        t->stop();
    else if (!t->isActive())
        t->start();
}

bool Timer::enabled() const
{
    return timer()->isActive();
}

int Timer::interval() const
{
    return timer()->interval();
}

void Timer::fire()
{
    if (enabled() && m_handler)
        m_form.raise(m_handler);
}

} // namespace kit
