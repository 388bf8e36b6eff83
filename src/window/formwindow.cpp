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
    // Until the text is measured, watch for the first box to be drawn.
    qApp->installEventFilter(this);
}

void FormWindow::setFontLater(QWidget* widget, const QFont& font)
{
    if (m_textMeasured) {
        widget->setFont(font);
        return;
    }
    m_laterFonts.emplace_back(widget, font);
}

void FormWindow::measureText()
{
    if (!m_textMeasured) {
        m_textMeasured = true;
        qApp->removeEventFilter(this);
        for (auto& [widget, font] : m_laterFonts)
            if (widget)
                widget->setFont(font);
        m_laterFonts.clear();
    }
    // Captions set since, while the window is not on screen, wait as well.
    for (LabelWidget* label : findChildren<LabelWidget*>())
        label->fitPendingCaption();
}

bool FormWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A window loaded before a box (the name asked at load) measures its
    // text while the box waits for the player: once the box has been drawn
    // and put on screen, which the queued call comes after.
    if (event->type() == QEvent::Paint && watched != this && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->isWindow())
        QMetaObject::invokeMethod(this, &FormWindow::measureText, Qt::QueuedConnection);
    return QMainWindow::eventFilter(watched, event);
}

void FormWindow::showEvent(QShowEvent* event)
{
    // Measured before the window paints, hidden labels too.
    measureText();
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
