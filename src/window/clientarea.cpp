#include "clientarea.h"

#include "form.h"

#include <QMouseEvent>
#include <QPainter>

namespace kit {

ClientArea::ClientArea(Form& form, QWidget* parent) : QWidget(parent), m_form(form)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void ClientArea::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.drawImage(event->rect(), m_form.image(), QRectF(QPointF(event->rect().topLeft()) * m_form.image().devicePixelRatio(),
                                                         QSizeF(event->rect().size()) * m_form.image().devicePixelRatio()));
}

void ClientArea::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ClientArea::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A click is a press and a release of the left button over the window.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (rect().contains(event->position().toPoint()))
        m_form.windowClicked();
}

void ClientArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_form.clientResized();
}

} // namespace kit
