#pragma once
// The client area of a form's window: shows the form's persistent image and
// turns a click on the background into the form's Click.

#include <QWidget>

namespace kit {

class Form;

class ClientArea final : public QWidget {
    Q_OBJECT
public:
    ClientArea(Form& form, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Form& m_form;
    bool m_pressed = false;
};

} // namespace kit
