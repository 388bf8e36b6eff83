/*
 * Registers each control with its form and loads that form on demand.
 */
#include "control.h"

#include "form.h"

namespace kit {

Control::Control(Form& form, const char* name) : m_form(form), m_name(QString::fromLatin1(name))
{
    form.registerControl(this);
}

void Control::touch() const
{
    m_form.ensureLoaded();
}

} // namespace kit
