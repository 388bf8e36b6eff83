/*
 * Passes caption and visibility calls on to the live widget, fetched through widget() so that
 * touch() runs before the pointer is read.
 */
#include "label.h"

namespace kit {

LabelWidget* Label::widget() const
{
    touch();
    return m_widget;
}

void Label::attach(QObject* live)
{
    m_widget = qobject_cast<LabelWidget*>(live);
}

void Label::setCaption(const QString& caption)
{
    widget()->setCaption(caption);
}

QString Label::caption() const
{
    return widget()->caption();
}

bool Label::visible() const
{
    return !widget()->isHidden();
}

} // namespace kit
