#pragma once
// The client area of a form's window: shows the form's persistent image and
// turns a click on the background into the form's Click. Its pointer is the
// form's; over a disabled control that has a pointer of its own (a disabled
// control lets the mouse through to the window) that pointer shows instead.

#include <QCursor>
#include <QPointer>
#include <QWidget>

namespace kit {

class Form;

class ClientArea final : public QWidget {
    Q_OBJECT
public:
    ClientArea(Form& form, QWidget* parent);

    void setPointer(const QCursor& pointer);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPointerAt(QPoint position);

    Form& m_form;
    bool m_pressed = false;
    QCursor m_pointer;
    // The disabled control whose pointer shows now, if any.
    QPointer<QWidget> m_pointerOf;
};

} // namespace kit
