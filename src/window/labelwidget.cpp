#include "labelwidget.h"

#include "accessiblefactory.h"

#include <QAccessible>
#include <QAccessibleWidget>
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

void LabelWidget::addTitle(LabelWidget* title)
{
    m_titles.append(title);
    title->m_titled.append(this);
}

namespace {

QList<LabelWidget*> live(const QList<QPointer<LabelWidget>>& labels)
{
    QList<LabelWidget*> out;
    for (const QPointer<LabelWidget>& l : labels)
        if (l)
            out.append(l);
    return out;
}

} // namespace

QList<LabelWidget*> LabelWidget::titles() const
{
    return live(m_titles);
}

QList<LabelWidget*> LabelWidget::titled() const
{
    return live(m_titled);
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
    // An AutoSize label in a new font (its form drawn at another scale)
    // takes its caption's size in that font.
    if (event->type() == QEvent::FontChange)
        fitCaption();
}

namespace {

class LabelAccessible final : public QAccessibleWidget {
public:
    explicit LabelAccessible(LabelWidget* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            return own.isEmpty() ? label()->text() : own;
        }
        return QAccessibleWidget::text(t);
    }

    // Qt's relation pairs name the other end and what it is to this one: a
    // title is the Label of its value, the value is Labelled by its title.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto out = QAccessibleWidget::relations(match);
        const auto add = [&out](const QList<LabelWidget*>& others, QAccessible::Relation relation) {
            for (LabelWidget* other : others)
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(other))
                    out.append({iface, relation});
        };
        if (match & QAccessible::Label)
            add(label()->titles(), QAccessible::Label);
        if (match & QAccessible::Labelled)
            add(label()->titled(), QAccessible::Labelled);
        return out;
    }

private:
    LabelWidget* label() const { return static_cast<LabelWidget*>(widget()); }
};

} // namespace

void installLabelAccessibility()
{
    installAccessibleFactory<LabelWidget, LabelAccessible>();
}

} // namespace kit
