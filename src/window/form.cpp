#include "form.h"

#include "buttonwidget.h"
#include "clientarea.h"
#include "control.h"
#include "dialogtype.h"
#include "formwindow.h"
#include "labelwidget.h"
#include "look.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace kit {

namespace {

int px(int twips)
{
    return int(std::lround(double(twips) / twipsPerPixel));
}

QRect pixelRect(const ControlDesign& d)
{
    return {px(d.left), px(d.top), px(d.width), px(d.height)};
}

// Runs work on the look of the window the widget lies in when that look is
// finished (see FormWindow::finishLater); at once outside a form's window.
void finishLater(QWidget* w, std::function<void()> work)
{
    if (auto* window = qobject_cast<FormWindow*>(w->window()))
        window->finishLater(std::move(work));
    else
        work();
}

void applyCommon(QWidget* w, const ControlDesign& d)
{
    w->setObjectName(QString::fromLatin1(d.name));
    w->setGeometry(pixelRect(d));
    // A line edit lays its text out again at each font change, which reads
    // the font's file; the other controls only keep the font until they draw.
    if (qobject_cast<QLineEdit*>(w))
        finishLater(w, [w, font = Look::font(d.font)] { w->setFont(font); });
    else
        w->setFont(Look::font(d.font));
    if (*d.toolTip)
        w->setToolTip(QString::fromUtf8(d.toolTip));
    // Pointers and pictures are drawn in code.
    if (d.pointer != Picture::None)
        finishLater(w, [w, pointer = d.pointer] { w->setCursor(Look::pointer(pointer)); });
    w->setEnabled(d.enabled);
    // A disabled control passes its clicks on to the window beneath it.
    w->setAttribute(Qt::WA_TransparentForMouseEvents, !d.enabled);
    w->setVisible(d.visible);
}

QWidget* makeButton(const ControlDesign& d, QWidget* parent)
{
    auto* b = new ButtonWidget(parent);
    QPalette palette = b->palette();
    // The fore colour of an enabled control; a disabled one shows greyed.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, Look::colour(d.foreColor));
    b->setPalette(palette);
    b->setGraphical(d.graphical);
    b->setBackColor(Look::colour(d.backColor));
    finishLater(b, [b, normal = d.picture, disabled = d.disabledPicture, down = d.downPicture] {
        b->setPictures(Look::picture(normal), Look::picture(disabled), Look::picture(down));
    });
    b->setDefault(d.isDefault);
    b->setText(QString::fromUtf8(d.caption));
    applyCommon(b, d);
    return b;
}

QWidget* makeLabel(const ControlDesign& d, QWidget* parent)
{
    auto* l = new LabelWidget(parent);
    QPalette palette = l->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, Look::colour(d.foreColor));
    palette.setColor(QPalette::Window, Look::colour(d.backColor));
    l->setPalette(palette);
    l->setAutoFillBackground(d.opaque);
    if (d.border) {
        l->setFrameStyle(QFrame::Box | QFrame::Plain);
        l->setLineWidth(1);
    }
    l->setAlignment((d.align == Align::Centre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    applyCommon(l, d);
    l->setCaption(QString::fromUtf8(d.caption));
    l->setAutoSize(d.autoSize);
    return l;
}

QWidget* makeTextBox(const ControlDesign& d, QWidget* parent)
{
    auto* t = new QLineEdit(parent);
    QPalette palette = t->palette();
    palette.setColor(QPalette::Base, Look::colour(d.backColor));
    palette.setColor(QPalette::Text, Look::colour(d.foreColor));
    t->setPalette(palette);
    if (d.maxLength > 0)
        t->setMaxLength(d.maxLength);
    t->setText(QString::fromUtf8(d.caption));
    applyCommon(t, d);
    return t;
}

} // namespace

Form::Form(Platform& platform, const FormDesign& design) : m_platform(platform), m_design(design)
{
    installButtonAccessibility();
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
    build();
    m_canvas.load(m_window->clientArea());
    m_activatePending = true;
    Form_Load();
}

void Form::build()
{
    auto* w = new FormWindow(*this);
    m_window = w;
    w->setWindowTitle(QString::fromUtf8(m_design.caption));
    w->setWindowIcon(Look::icon(m_design.icon));
    w->menuBar()->setNativeMenuBar(false);

    const auto attachTo = [this](const char* name, QObject* live) {
        const QString n = QString::fromLatin1(name);
        for (Control* c : m_controls)
            if (c->name() == n)
                c->attach(live);
    };

    const auto menus = m_design.menus;
    QMenu* current = nullptr;
    for (std::size_t i = 0; i < menus.size(); ++i) {
        const MenuDesign& m = menus[i];
        const QString caption = QString::fromUtf8(m.caption);
        if (!m.item) {
            const bool hasItems = i + 1 < menus.size() && menus[i + 1].item;
            if (hasItems) {
                current = w->menuBar()->addMenu(caption);
                current->menuAction()->setObjectName(QString::fromLatin1(m.name));
                attachTo(m.name, current->menuAction());
            } else {
                current = nullptr;
                QAction* a = w->menuBar()->addAction(caption);
                a->setObjectName(QString::fromLatin1(m.name));
                attachTo(m.name, a);
            }
        } else if (current) {
            QAction* a = current->addAction(caption);
            a->setObjectName(QString::fromLatin1(m.name));
            attachTo(m.name, a);
        }
    }

    ClientArea* client = w->clientArea();
    w->finishLater([client, this] { client->setPointer(Look::pointer(m_design.pointer)); });

    // Every child made later lies above those made before it: labels first,
    // so that they lie beneath every other control, and within each group the
    // design's order from the bottom up.
    std::vector<std::pair<int, QWidget*>> focusable;
    for (const bool labels : {true, false}) {
        for (auto it = m_design.controls.rbegin(); it != m_design.controls.rend(); ++it) {
            const ControlDesign& d = *it;
            if ((d.kind == ControlKind::Label) != labels)
                continue;
            QObject* live = nullptr;
            switch (d.kind) {
            case ControlKind::CommandButton:
                live = makeButton(d, client);
                focusable.emplace_back(d.tabIndex, static_cast<QWidget*>(live));
                break;
            case ControlKind::Label:
                live = makeLabel(d, client);
                break;
            case ControlKind::TextBox:
                live = makeTextBox(d, client);
                focusable.emplace_back(d.tabIndex, static_cast<QWidget*>(live));
                break;
            case ControlKind::Timer: {
                auto* t = new QTimer(w);
                t->setObjectName(QString::fromLatin1(d.name));
                t->setInterval(d.interval);
                if (d.enabled)
                    t->start();
                live = t;
                break;
            }
            }
            attachTo(d.name, live);
        }
    }
    std::stable_sort(focusable.begin(), focusable.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < focusable.size(); ++i)
        QWidget::setTabOrder(focusable[i - 1].second, focusable[i].second);

    // The design places the client area; the menu bar lies above it.
    const int menuHeight = w->menuBar()->sizeHint().height();
    w->setGeometry(px(m_design.left), px(m_design.top) - menuHeight, px(m_design.clientWidth),
                   px(m_design.clientHeight) + menuHeight);
    // The window has no maximise button. Desktops offer one to every window
    // that can grow, whatever its other hints say (openbox, KWin's title
    // bars): only a window whose smallest and largest sizes agree goes
    // without one. Qt's own title bar on Wayland still shows one, and where
    // the compositor then insists on the maximised size being drawn (weston
    // ends the program) the window stays sizable; GNOME's and KDE's do not.
    // The compositor itself tells which it is: the desktop's name in the
    // environment may belong to the session a compositor was started in.
    if (keepsSizeWhenMaximised())
        w->setFixedSize(w->size());
    if (w->layout())
        w->layout()->activate();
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
