#include "formwindow.h"

#include "buttonwidget.h"
#include "clientarea.h"
#include "dialogtype.h"
#include "form.h"
#include "labelwidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QWindow>

#include <utility>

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
        if (m_boxWork.empty())
            qApp->removeEventFilter(this);
        for (const auto& work : m_later)
            work();
        m_later.clear();
    }
    // Captions set since, while the window is not on screen, wait as well.
    for (LabelWidget* label : findChildren<LabelWidget*>())
        label->fitPendingCaption();
}

void FormWindow::whileNextBoxWaits(std::function<void()> work)
{
    m_boxWork.push_back(std::move(work));
    qApp->installEventFilter(this);
}

void FormWindow::closePopups()
{
    // Each menu is a window of its own, its parent the menu bar or the menu
    // it opened from; they stand stacked, the last opened on top.
    const auto ours = [this](const QObject* popup) {
        for (const QObject* o = popup; o; o = o->parent())
            if (o == this)
                return true;
        return false;
    };
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!ours(popup))
            return;
        popup->close();
        if (QApplication::activePopupWidget() == popup)
            return;
    }
}

bool FormWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A window loaded before a box (the name asked at load) finishes its
    // look while the box waits for the player: once the box has been drawn
    // and put on screen, which the queued call comes after.
    if (event->type() == QEvent::Paint && watched != this && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->isWindow()) {
        if (!m_lookFinished)
            QMetaObject::invokeMethod(this, &FormWindow::finishLook, Qt::QueuedConnection);
        if (!m_boxWork.empty()) {
            QMetaObject::invokeMethod(
                this,
                [this, work = std::exchange(m_boxWork, {})] {
                    for (const auto& w : work)
                        w();
                },
                Qt::QueuedConnection);
            if (m_lookFinished)
                qApp->removeEventFilter(this);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void FormWindow::showEvent(QShowEvent* event)
{
    // Finished before the window paints, hidden labels too.
    finishLook();
    QMainWindow::showEvent(event);
    // The window system's window exists from the first show on.
    if (!m_screenWatched && windowHandle()) {
        m_screenWatched = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen* screen) {
            watchScreen(screen);
            refitLater();
        });
        watchScreen(windowHandle()->screen());
    }
}

bool FormWindow::event(QEvent* event)
{
    // Qt tells the window's widgets so when their device pixel ratio changes
    // with the screen or on it.
    if (event->type() == QEvent::ScreenChangeInternal && m_screenWatched)
        refitLater();
    return QMainWindow::event(event);
}

void FormWindow::watchScreen(QScreen* screen)
{
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    if (!screen)
        return;
    connect(screen, &QScreen::geometryChanged, this, &FormWindow::refitLater);
    connect(screen, &QScreen::availableGeometryChanged, this, &FormWindow::refitLater);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &FormWindow::refitLater);
}

void FormWindow::refitLater()
{
    if (m_refitQueued)
        return;
    m_refitQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refitQueued = false;
            m_form.screenChanged();
        },
        Qt::QueuedConnection);
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    // A box of the program blocks the window, and the window system refuses
    // a close request for a blocked window on X11. On Wayland Qt carries out
    // the compositor's close (KWin's title bar, sway's kill) past the box:
    // it is refused here too, and the box's answer goes on as before.
    if (boxOpen()) {
        event->ignore();
        return;
    }
    event->accept();
    m_form.windowClosing();
}

void FormWindow::keyPressEvent(QKeyEvent* event)
{
    // A disabled control takes no shortcut, so the access key of a disabled
    // button comes here unclaimed: the button passes it on to the window, as
    // it does its clicks.
    // A held key passes once, as a held mouse button clicks once.
    const QKeySequence key(event->keyCombination());
    const auto buttons = event->isAutoRepeat() ? QList<ButtonWidget*>()
                                                : m_client->findChildren<ButtonWidget*>(Qt::FindDirectChildrenOnly);
    for (ButtonWidget* b : buttons) {
        if (!b->isEnabled() && b->accessKey() == key && b->passToWindow()) {
            event->accept();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

QWidget* FormWindow::boxOpen() const
{
    QWidget* box = QApplication::activeModalWidget();
    return box != this ? box : nullptr;
}

void FormWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The window is blocked while a box is open, yet some compositors let
    // the player activate it: sway raises it over the box, KWin gives it the
    // keyboard. The box then comes back in front, with the keyboard, so that
    // it can still be seen and answered. Only a box that has had the
    // keyboard: weston activates the window once more as a box closes, and
    // that word may come only once the next box is open, before the
    // compositor has brought that one up itself.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (QWidget* box = boxOpen(); box && hadTheKeyboard(*box))
            QMetaObject::invokeMethod(box, [box] { bringToFront(*box); }, Qt::QueuedConnection);
    }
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
