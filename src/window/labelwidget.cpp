#include "labelwidget.h"

#include <QMouseEvent>

namespace kit {

LabelWidget::LabelWidget(QWidget* parent) : QLabel(parent)
{
    // Captions come from the player too (names): never rich text.
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    setMargin(0);
    // A framed QLabel would otherwise indent its text by the width of an "x"
    // on the aligned sides, which makes bordered AutoSize labels too big.
    setIndent(0);
}

void LabelWidget::setCaption(const QString& caption)
{
    if (caption == m_caption && !text().isNull())
        return;
    m_caption = caption;
    QString shown = caption;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(u'\r', u'\n');
    setText(shown);
    fitCaption();
}

void LabelWidget::setAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    fitCaption();
}

void LabelWidget::fitCaption()
{
    if (!m_autoSize)
        return;
    // Measuring the caption loads the label's font: a label of a window not
    // on screen waits until the window shows, so that building a window
    // before a box reads no font file the box does not use.
    if (window()->isVisible())
        resize(sizeHint());
    else
        m_fitPending = true;
}

void LabelWidget::fitPendingCaption()
{
    if (!m_fitPending)
        return;
    m_fitPending = false;
    if (m_autoSize)
        resize(sizeHint());
}

void LabelWidget::showEvent(QShowEvent* event)
{
    fitPendingCaption();
    QLabel::showEvent(event);
}

void LabelWidget::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void LabelWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void LabelWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void LabelWidget::changeEvent(QEvent* event)
{
    // A disabled control passes its clicks on to the window beneath it.
    if (event->type() == QEvent::EnabledChange)
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
    QLabel::changeEvent(event);
}

} // namespace kit
