#include "formwindow.h"

#include "clientarea.h"
#include "form.h"
#include "labelwidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMetaObject>

namespace kit {

FormWindow::FormWindow(Form& form, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_form(form), m_client(new ClientArea(form, this))
{
    setCentralWidget(m_client);
    // Until the look is finished, watch for the first box to be drawn.
    qApp->installEventFilter(this);
}

void FormWindow::finishLater(std::function<void()> work)
{
    if (m_lookFinished)
        work();
    else
        m_later.push_back(std::move(work));
}

void FormWindow::finishLook()
{
    if (!m_lookFinished) {
        m_lookFinished = true;
        qApp->removeEventFilter(this);
        for (const auto& work : m_later)
            work();
        m_later.clear();
    }
    // Captions set since, while the window is not on screen, wait as well.
    for (LabelWidget* label : findChildren<LabelWidget*>())
        label->fitPendingCaption();
}

bool FormWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A window loaded before a box (the name asked at load) finishes its
    // look while the box waits for the player: once the box has been drawn
    // and put on screen, which the queued call comes after.
    if (event->type() == QEvent::Paint && watched != this && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->isWindow())
        QMetaObject::invokeMethod(this, &FormWindow::finishLook, Qt::QueuedConnection);
    return QMainWindow::eventFilter(watched, event);
}

void FormWindow::showEvent(QShowEvent* event)
{
    // Finished before the window paints, hidden labels too.
    finishLook();
    QMainWindow::showEvent(event);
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
