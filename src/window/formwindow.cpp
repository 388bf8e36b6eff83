#include "formwindow.h"

#include "clientarea.h"
#include "form.h"

#include <QCloseEvent>
#include <QMetaObject>

namespace kit {

FormWindow::FormWindow(Form& form, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_form(form), m_client(new ClientArea(form, this))
{
    setCentralWidget(m_client);
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    m_form.windowClosing();
}

void FormWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // The window has no maximise button and asks the window manager for none,
    // but some managers (openbox among them) offer maximising whatever a
    // window asks: the window then goes straight back to its normal state.
    if (windowState() & Qt::WindowMaximized)
        QMetaObject::invokeMethod(
            this, [this] { setWindowState(windowState() & ~Qt::WindowMaximized); }, Qt::QueuedConnection);
    m_form.windowResized();
}

void FormWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    m_form.windowResized();
}

} // namespace kit
