#include "clientarea.h"

#include "form.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kit {

ClientArea::ClientArea(Form& form, QWidget* parent) : QWidget(parent), m_form(form)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    // Moves over the background and over disabled controls (which let the
    // mouse through) reach the client area; entering any other control is
    // seen by a filter on every control.
    setMouseTracking(true);
}

void ClientArea::setPointer(const QCursor& pointer)
{
    m_pointer = pointer;
    m_pointerOf = nullptr;
    setCursor(m_pointer);
}

void ClientArea::showPointerAt(QPoint position)
{
    QWidget* from = nullptr;
    const QObjectList& list = children();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        auto* w = qobject_cast<QWidget*>(*it);
        if (!w || w->isHidden() || !w->geometry().contains(position))
            continue;
        // The topmost control that takes the mouse shows its own pointer.
        if (!w->testAttribute(Qt::WA_TransparentForMouseEvents))
            break;
        if (w->testAttribute(Qt::WA_SetCursor)) {
            from = w;
            break;
        }
    }
    if (from == m_pointerOf)
        return;
    m_pointerOf = from;
    setCursor(from ? from->cursor() : m_pointer);
}

void ClientArea::childEvent(QChildEvent* event)
{
    if (event->added())
        event->child()->installEventFilter(this);
    QWidget::childEvent(event);
}

bool ClientArea::eventFilter(QObject* watched, QEvent* event)
{
    // A control that takes the mouse shows the window's pointer unless it has
    // its own.
    if (event->type() == QEvent::Enter && m_pointerOf) {
        m_pointerOf = nullptr;
        setCursor(m_pointer);
    }
    return QWidget::eventFilter(watched, event);
}

void ClientArea::mouseMoveEvent(QMouseEvent* event)
{
    showPointerAt(event->position().toPoint());
    event->accept();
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
