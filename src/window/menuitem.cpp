/*
 * Sends the action's triggered signal, raised by the player or by click(), to the form's raise()
 * with the handler.
 */
#include "menuitem.h"

#include "form.h"

namespace kit {

QAction* MenuItem::action() const
{
    touch();
    return m_action;
}

void MenuItem::attach(QObject* live)
{
    m_action = qobject_cast<QAction*>(live);
    if (!m_action)
        return;
    // The handler is looked up at each trigger, so onClick() may follow attach().
    QObject::connect(m_action, &QAction::triggered, m_action, [this] {
        if (m_handler)
            m_form.raise(m_handler);
    });
}

QString MenuItem::caption() const
{
    return action()->text();
}

void MenuItem::click()
{
    action()->trigger();
}

} // namespace kit
