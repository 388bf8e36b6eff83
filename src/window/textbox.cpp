/*
 * Reads text from the line edit last given to attach(), calling touch() first.
 */
#include "textbox.h"

namespace kit {

QLineEdit* TextBox::widget() const
{
    touch();
    return m_widget;
}

void TextBox::attach(QObject* live)
{
    m_widget = qobject_cast<QLineEdit*>(live);
}

QString TextBox::text() const
{
    return widget()->text();
}

} // namespace kit
