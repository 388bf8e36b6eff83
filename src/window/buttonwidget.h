#pragma once
// A command button of the form. In the graphical style the face is drawn in
// the button's BackColor with its picture above the caption; the access key of
// the caption is underlined and pressed with Alt. A disabled button passes
// every press on to the window beneath it: the pointer's clicks (it lets the
// mouse through), its access key and the press over the accessibility bus.

#include <QAbstractButton>
#include <QColor>
#include <QKeySequence>
#include <QPixmap>

class QPainter;

namespace kit {

class ButtonWidget final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ButtonWidget(QWidget* parent);

    // Repaints only when the colour changes, so setting the same colour many
    // times in a row costs next to nothing.
    void setBackColor(const QColor& colour);
    QColor backColor() const { return m_backColor; }

    void setGraphical(bool graphical);
    bool graphical() const { return m_graphical; }
    void setPictures(const QPixmap& normal, const QPixmap& disabled, const QPixmap& down);
    // The picture the button shows in its present state.
    QPixmap shownPicture() const;

    // The window's default button: Enter presses it when no other button has
    // the focus.
    void setDefault(bool isDefault) { m_default = isDefault; }
    bool isDefault() const { return m_default; }

    // The access key the caption marks with "&", or an empty sequence.
    QKeySequence accessKey() const { return QKeySequence::mnemonic(text()); }
    // Passes a press of a disabled button shown in its window on to that
    // window: emits passedToWindow and returns true. An enabled button, or
    // a hidden one, passes nothing on.
    bool passToWindow();

    QSize sizeHint() const override;

signals:
    // A press of the disabled button, by its access key or over the
    // accessibility bus, meant for the window beneath it.
    void passedToWindow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Marks the button that has the keyboard focus, so that a keyboard
    // player sees which button Enter or Space presses.
    void drawFocusMark(QPainter& p, const QColor& face) const;

    QColor m_backColor;
    QPixmap m_picture;
    QPixmap m_disabledPicture;
    QPixmap m_downPicture;
    bool m_graphical = false;
    bool m_default = false;
};

// Installs the accessible interface of ButtonWidget: its caption without the
// access-key "&" as its name, and a press action. Safe to call more than once.
void installButtonAccessibility();

} // namespace kit
