#include "commandbutton.h"

#include "form.h"

#include <cmath>

namespace kit {

ButtonWidget* CommandButton::widget() const
{
    touch();
    return m_widget;
}

void CommandButton::attach(QObject* live)
{
    m_widget = qobject_cast<ButtonWidget*>(live);
    if (!m_widget)
        return;
    const QColor face = m_widget->backColor();
    m_backColor = rgb(face.red(), face.green(), face.blue());
    QObject::connect(m_widget, &QAbstractButton::clicked, m_widget, [this] {
        if (m_handler)
            m_form.raise(m_handler);
    });
    // A press of the disabled button is a click on the window beneath it.
    QObject::connect(m_widget, &ButtonWidget::passedToWindow, m_widget, [this] { m_form.windowClicked(); });
}

void CommandButton::setCaption(const QString& caption)
{
    widget()->setText(caption);
}

QString CommandButton::caption() const
{
    return widget()->text();
}

void CommandButton::setVisible(bool visible)
{
    widget()->setVisible(visible);
}

bool CommandButton::visible() const
{
    // isHidden() reflects the button's own setting; isVisible() would also be false while its
    // window is hidden.
    return !widget()->isHidden();
}

void CommandButton::setLeft(Single left)
{
    ButtonWidget* w = widget();
    w->move(int(std::lround(m_form.toPixelsX(left))), w->y());
}

Single CommandButton::left() const
{
    return m_form.fromPixelsX(widget()->x());
}

void CommandButton::setTop(Single top)
{
    ButtonWidget* w = widget();
    w->move(w->x(), int(std::lround(m_form.toPixelsY(top))));
}

Single CommandButton::top() const
{
    return m_form.fromPixelsY(widget()->y());
}

void CommandButton::setBackColor(Colour colour)
{
    // The flash loop sets the same colour thousands of times in a row: a
    // loaded button that has it already costs one comparison.
    if (m_widget && colour == m_backColor)
        return;
    ButtonWidget* w = widget();
    // Loading may have run attach(), which resets m_backColor, so compare again.
    if (colour == m_backColor)
        return;
    m_backColor = colour;
    w->setBackColor(toQColor(colour));
}

Colour CommandButton::backColor() const
{
    touch();
    return m_backColor;
}

bool CommandButton::enabled() const
{
    return widget()->isEnabled();
}

void CommandButton::click()
{
    widget()->click();
}

} // namespace kit
