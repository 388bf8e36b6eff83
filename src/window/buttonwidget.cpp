#include "buttonwidget.h"

#include "accessiblefactory.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <qdrawutil.h>

#include <cmath>

namespace kit {

namespace {

// True while a box of the program is open over the widget's window.
bool blockedByABox(const QWidget& widget)
{
    const QWidget* box = QApplication::activeModalWidget();
    return box && box != widget.window();
}

} // namespace

ButtonWidget::ButtonWidget(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    m_backColor = palette().color(QPalette::Button);
}

void ButtonWidget::setBackColor(const QColor& colour)
{
    if (colour == m_backColor)
        return;
    m_backColor = colour;
    update();
}

bool ButtonWidget::passToWindow()
{
    if (isEnabled() || !isVisible())
        return false;
    emit passedToWindow();
    return true;
}

void ButtonWidget::setGraphical(bool graphical)
{
    m_graphical = graphical;
    update();
}

void ButtonWidget::setPictures(const QPixmap& normal, const QPixmap& disabled, const QPixmap& down)
{
    m_picture = normal;
    m_disabledPicture = disabled;
    m_downPicture = down;
    update();
}

QPixmap ButtonWidget::shownPicture() const
{
    if (!isEnabled() && !m_disabledPicture.isNull())
        return m_disabledPicture;
    if (isDown() && !m_downPicture.isNull())
        return m_downPicture;
    return m_picture;
}

QSize ButtonWidget::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    return text + QSize(12, 10);
}

namespace {

// Relative luminance of a colour on an sRGB screen, 0 for black to 1 for
// white, as contrast ratios are measured.
double luminance(const QColor& colour)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// A caption as it reads: without the "&" that marks its access key.
QString withoutAccessKey(const QString& caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (i + 1 < caption.size() && caption[i + 1] == u'&')
                out.append(u'&');
            ++i;
            if (i < caption.size() && caption[i] != u'&')
                out.append(caption[i]);
            continue;
        }
        out.append(caption[i]);
    }
    return out;
}

// The colour of the focus mark on a face of this colour.
QColor focusMarkColour(const QColor& face)
{
    // Black on a face as light as mid grey or lighter, white on a darker
    // one: either way at least 4.5 to 1 against the face.
    const double l = luminance(face);
    return (l + 0.05) * (l + 0.05) >= 0.05 * 1.05 ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace

void ButtonWidget::drawFocusMark(QPainter& p, const QColor& face) const
{
    // A ring two pixels wide on the face, one pixel of face away from the
    // bevel so that only the face lies on either side of it. It lies beneath
    // the picture and the caption, which stay whole.
    const QColor colour = focusMarkColour(face);
    const QRect ring = rect().adjusted(3, 3, -3, -3);
    constexpr int w = 2;
    p.fillRect(QRect(ring.left(), ring.top(), ring.width(), w), colour);
    p.fillRect(QRect(ring.left(), ring.bottom() - w + 1, ring.width(), w), colour);
    p.fillRect(QRect(ring.left(), ring.top(), w, ring.height()), colour);
    p.fillRect(QRect(ring.right() - w + 1, ring.top(), w, ring.height()), colour);
}

void ButtonWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    if (m_graphical) {
        const QBrush face(m_backColor);
        qDrawWinButton(&p, r, palette(), isDown(), &face);
    } else {
        QStyleOptionButton option;
        option.initFrom(this);
        option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        if (m_default)
            option.features |= QStyleOptionButton::DefaultButton;
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
    }

    if (hasFocus())
        drawFocusMark(p, m_graphical ? m_backColor : palette().color(QPalette::Button));

    QRect textRect = r.adjusted(3, 3, -3, -3);
    if (isDown())
        textRect.translate(1, 1);
    const QPixmap picture = m_graphical ? shownPicture() : QPixmap();
    int flags = Qt::AlignHCenter | Qt::TextShowMnemonic;
    if (!picture.isNull()) {
        // The caption's line ends at the foot of the face, whole, and the
        // picture takes the room above its letters. Only the room a line
        // leaves above the letters may reach over the picture. On a form
        // drawn smaller the bevel and the room around it keep their pixels
        // while the picture and the font shrink: where the picture then
        // does not fit above the letters, it is drawn to the room there,
        // rather than the caption cut.
        const QFontMetrics metrics(font());
        const int baseline = textRect.bottom() + 1 - metrics.descent();
        const int lettersTop = baseline + metrics.tightBoundingRect(withoutAccessKey(text())).top();
        QSize size = picture.deviceIndependentSize().toSize();
        if (size.height() > lettersTop - textRect.top())
            size.scale(size.width(), std::max(1, lettersTop - textRect.top()), Qt::KeepAspectRatio);
        const QRect at(QPoint(textRect.left() + (textRect.width() - size.width()) / 2, textRect.top()), size);
        if (size != picture.deviceIndependentSize().toSize())
            p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(at, picture);
        flags |= Qt::AlignBottom | Qt::TextDontClip;
    } else {
        flags |= Qt::AlignVCenter;
    }
    p.setFont(font());
    style()->drawItemText(&p, textRect, flags, palette(), isEnabled(), text(), QPalette::ButtonText);
}

void ButtonWidget::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the button that has the focus, as Space does.
    // The keypad's Enter comes with the keypad modifier, which does not make
    // it another key.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool ButtonWidget::event(QEvent* event)
{
    // The access key presses the button at once; the toolkit's own handling
    // delays the click by a visual animation.
    if (event->type() == QEvent::Shortcut && isEnabled()) {
        event->accept();
        if (focusPolicy() != Qt::NoFocus)
            setFocus(Qt::ShortcutFocusReason);
        click();
        return true;
    }
    return QAbstractButton::event(event);
}

void ButtonWidget::changeEvent(QEvent* event)
{
    // A disabled control passes its clicks on to the window beneath it.
    if (event->type() == QEvent::EnabledChange)
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
    QAbstractButton::changeEvent(event);
}

namespace {

class ButtonAccessible final : public QAccessibleWidget {
public:
    explicit ButtonAccessible(ButtonWidget* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            return own.isEmpty() ? withoutAccessKey(button()->text()) : own;
        }
        if (t == QAccessible::Accelerator) {
            return button()->accessKey().toString(QKeySequence::NativeText);
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        s.defaultButton = button()->isDefault();
        return s;
    }

    // A press as the pointer's: only on a button in view, in a window no box
    // blocks. An enabled button's press clicks it; a disabled one passes it
    // on to the window, as it does the pointer's.
    QStringList actionNames() const override
    {
        QStringList names;
        if (pressable())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        const QString key = text(QAccessible::Accelerator);
        if (action == pressAction() && !key.isEmpty())
            return {key};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

    void doAction(const QString& action) override
    {
        if (action != pressAction())
            QAccessibleWidget::doAction(action);
        else if (!pressable())
            return;
        else if (button()->isEnabled())
            button()->click();
        else
            button()->passToWindow();
    }

private:
    ButtonWidget* button() const { return static_cast<ButtonWidget*>(widget()); }
    bool pressable() const { return button()->isVisible() && !blockedByABox(*button()); }
};

} // namespace

void installButtonAccessibility()
{
    installAccessibleFactory<ButtonWidget, ButtonAccessible>();
}

} // namespace kit
