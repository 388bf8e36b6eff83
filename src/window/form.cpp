#include "form.h"

#include "buttonwidget.h"
#include "clientarea.h"
#include "control.h"
#include "formbuilder.h"
#include "formwindow.h"
#include "labelwidget.h"

#include <cstdlib>
#include <functional>

namespace kit {

Form::Form(Platform& platform, const FormDesign& design) : m_platform(platform), m_design(design)
{
    installButtonAccessibility();
    installLabelAccessibility();
}

Form::~Form()
{
    delete m_window.data();
}

void Form::registerControl(Control* control)
{
    m_controls.push_back(control);
}

void Form::start()
{
    raise([this] {
        initialize();
        show();
    });
}

void Form::initialize()
{
    if (m_initialized)
        return;
    m_initialized = true;
    Form_Initialize();
}

void Form::ensureLoaded()
{
    if (!m_window)
        load();
}

void Form::load()
{
    // The window is the form's before its contents are built, so that the
    // events building sends find the form loaded.
    m_window = new FormWindow(*this);
    FormBuilder(m_design, m_twips, m_controls).build(m_window);
    m_canvas.load(m_window->clientArea());
    m_activatePending = true;
    Form_Load();
}

void Form::show()
{
    ensureLoaded();
    if (!m_window)
        return;
    if (m_window->isHidden()) {
        m_window->show();
        // The focus starts on the first control in tab order that can take it.
        QWidget* first = m_window->clientArea();
        QWidget* next = first->nextInFocusChain();
        while (next && next != first) {
            if (next->isVisibleTo(m_window) && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)
                && m_window->clientArea()->isAncestorOf(next)) {
                next->setFocus(Qt::TabFocusReason);
                break;
            }
            next = next->nextInFocusChain();
        }
    }
    if (m_activatePending) {
        m_activatePending = false;
        Form_Activate();
    }
}

void Form::unload()
{
    if (!m_window)
        return;
    FormWindow* w = m_window;
    m_window = nullptr;
    m_activatePending = false;
    for (Control* c : m_controls)
        c->attach(nullptr);
    m_canvas.unload();
    w->hide();
    // The window may be unloaded from inside one of its own event handlers.
    w->deleteLater();
}

ClientArea* Form::clientArea() const
{
    return m_window ? m_window->clientArea() : nullptr;
}

void Form::setCaption(const QString& caption)
{
    ensureLoaded();
    m_window->setWindowTitle(caption);
}

QString Form::caption()
{
    ensureLoaded();
    return m_window->windowTitle();
}

int Form::windowState()
{
    ensureLoaded();
    if (m_window->isMinimized())
        return stateMinimised;
    if (m_window->isMaximized())
        return stateMaximised;
    return stateNormal;
}

Single Form::width()
{
    ensureLoaded();
    return Single(m_window->frameGeometry().width() * m_twips.twipsPerPixel());
}

void Form::setAutoRedraw(bool on)
{
    ensureLoaded();
    m_canvas.setAutoRedraw(on);
}

void Form::setDrawStyle(int style)
{
    ensureLoaded();
    m_canvas.setDrawStyle(style);
}

void Form::setDrawMode(int mode)
{
    ensureLoaded();
    m_canvas.setDrawMode(mode);
}

void Form::setDrawWidth(int width)
{
    ensureLoaded();
    m_canvas.setDrawWidth(width);
}

void Form::setScaleMode(int mode)
{
    ensureLoaded();
    m_canvas.setScaleMode(mode);
}

void Form::setScaleHeight(Single height)
{
    ensureLoaded();
    m_canvas.setScaleHeight(height);
}

Single Form::scaleWidth()
{
    ensureLoaded();
    return m_canvas.scaleWidth();
}

Single Form::scaleHeight()
{
    ensureLoaded();
    return m_canvas.scaleHeight();
}

double Form::toPixelsX(Single x)
{
    ensureLoaded();
    return m_canvas.toPixelsX(x);
}

double Form::toPixelsY(Single y)
{
    ensureLoaded();
    return m_canvas.toPixelsY(y);
}

Single Form::fromPixelsX(double px)
{
    ensureLoaded();
    return m_canvas.fromPixelsX(px);
}

Single Form::fromPixelsY(double py)
{
    ensureLoaded();
    return m_canvas.fromPixelsY(py);
}

void Form::line(Single x1, Single y1, Single x2, Single y2, Colour colour, int option)
{
    ensureLoaded();
    m_canvas.line(x1, y1, x2, y2, colour, option);
}

void Form::clientResized()
{
    m_canvas.surfaceResized();
}

void Form::screenChanged()
{
    if (!m_window)
        return;
    const double twips = m_twips.twipsPerPixel();
    const QRect was = m_window->geometry();
    const QSize drawn = m_window->clientArea()->size();
    FormBuilder(m_design, m_twips, m_controls).refit(m_window);
    // A menu open across the change would stand where the window's old size
    // and place put it, off the window; the child opens it again in place.
    if (m_twips.twipsPerPixel() != twips || m_window->geometry() != was)
        m_window->closePopups();
    m_canvas.rescale(drawn);
}

QWidget* Form::boxOwner() const
{
    // Before the first show a box stands alone in the middle of the screen:
    // the window has no place there yet. So it does while the window is
    // minimised (the countdown can end then), since window managers that
    // hide the boxes of a minimised window would hide this one too.
    if (!m_window || !m_window->isVisible() || m_window->isMinimized())
        return nullptr;
    return m_window;
}

int Form::msgBox(const QString& prompt, int buttons, const QString& title)
{
    m_platform.dialogs->setOwner(boxOwner());
    return m_platform.dialogs->msgBox(prompt, buttons, title.isEmpty() ? QString::fromLatin1(applicationTitle) : title);
}

void Form::whileNextBoxWaits(std::function<void()> work)
{
    ensureLoaded();
    if (m_window)
        m_window->whileNextBoxWaits(std::move(work));
}

QString Form::inputBox(const QString& prompt, const QString& title)
{
    m_platform.dialogs->setOwner(boxOwner());
    return m_platform.dialogs->inputBox(prompt, title.isEmpty() ? QString::fromLatin1(applicationTitle) : title);
}

void Form::end(int status)
{
    m_platform.end(status);
    std::abort();
}

void Form::playSound(const QString& path)
{
    if (!m_platform.sound)
        return;
    // The program's folder comes from the system and may hold a backslash
    // of its own: only the backslashes of the text after it are separators.
    const QString& dir = m_platform.appPath;
    m_platform.sound->play(!dir.isEmpty() && path.startsWith(dir) ? joinPath(dir, path.mid(dir.size()))
                                                                   : nativePath(path));
}

QString Form::windowsDirectory()
{
    return m_platform.windowsDirectory ? m_platform.windowsDirectory() : QString();
}

void Form::reportError(const RuntimeError& error)
{
    msgBox(QStringLiteral("Errore di run-time '%1':\n\n%2").arg(error.number).arg(error.description), mbCritical);
    end(1);
}

void Form::raise(const std::function<void()>& handler)
{
    if (m_endStatus)
        return;
    ++m_depth;
    try {
        try {
            handler();
        } catch (const RuntimeError& error) {
            reportError(error);
        }
    } catch (const ProgramEnded& ended) {
        // On a test platform End unwinds to the outermost handler, so that no
        // statement after it runs; there the program is over.
        --m_depth;
        if (m_depth > 0)
            throw;
        m_endStatus = ended.status;
        unload();
        return;
    }
    --m_depth;
}

void Form::windowClicked()
{
    raise([this] { Form_Click(); });
}

void Form::windowResized()
{
    if (m_window)
        raise([this] { Form_Resize(); });
}

void Form::windowClosing()
{
    // Closing the window unloads the form; it is the only one, so the
    // program ends.
    raise([this] {
        unload();
        end(0);
    });
}

} // namespace kit
