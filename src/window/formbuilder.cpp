// Building a form's window from its design.
#include "formbuilder.h"

#include "buttonwidget.h"
#include "clientarea.h"
#include "control.h"
#include "dialogtype.h"
#include "formwindow.h"
#include "labelwidget.h"
#include "look.h"
#include "twipscale.h"

#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace kit {

namespace {

// Runs work on the look of the window the widget lies in when that look is
// finished (see FormWindow::finishLater); at once outside a form's window.
void finishLater(QWidget* w, std::function<void()> work)
{
    if (auto* window = qobject_cast<FormWindow*>(w->window()))
        window->finishLater(std::move(work));
    else
        work();
}

} // namespace

FormBuilder::FormBuilder(const FormDesign& design, const TwipScale& twips, const std::vector<Control*>& controls)
    : m_design(design), m_twips(twips), m_controls(controls)
{
}

void FormBuilder::build(FormWindow* w) const
{
    w->setWindowTitle(QString::fromUtf8(m_design.caption));
    w->setWindowIcon(Look::icon(m_design.icon));
    w->menuBar()->setNativeMenuBar(false);
    addMenus(w);

    ClientArea* client = w->clientArea();
    w->finishLater([client, pointer = m_design.pointer] { client->setPointer(Look::pointer(pointer)); });

    std::vector<Focusable> focusable = addControls(w);
    std::stable_sort(focusable.begin(), focusable.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < focusable.size(); ++i)
        QWidget::setTabOrder(focusable[i - 1].second, focusable[i].second);
    tieTitles(w);

    place(w);
}

void FormBuilder::attachTo(const char* name, QObject* live) const
{
    const QString n = QString::fromLatin1(name);
    for (Control* c : m_controls)
        if (c->name() == n)
            c->attach(live);
}

void FormBuilder::addMenus(FormWindow* w) const
{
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
}

std::vector<FormBuilder::Focusable> FormBuilder::addControls(FormWindow* w) const
{
    // Every child made later lies above those made before it: labels first,
    // so that they lie beneath every other control, and within each group the
    // design's order from the bottom up.
    std::vector<Focusable> focusable;
    for (const bool labels : {true, false}) {
        for (auto it = m_design.controls.rbegin(); it != m_design.controls.rend(); ++it) {
            const ControlDesign& d = *it;
            if ((d.kind == ControlKind::Label) != labels)
                continue;
            QObject* live = makeControl(d, w);
            if (d.kind == ControlKind::CommandButton || d.kind == ControlKind::TextBox)
                focusable.emplace_back(d.tabIndex, static_cast<QWidget*>(live));
            attachTo(d.name, live);
        }
    }
    return focusable;
}

void FormBuilder::place(FormWindow* w) const
{
    // The design places the client area; the menu bar lies above it.
    const auto px = [this](int twips) { return m_twips.pixels(twips); };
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

void FormBuilder::tieTitles(FormWindow* w) const
{
    const auto find = [w](const char* name) {
        return w->clientArea()->findChild<LabelWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    };
    for (const TitleDesign& t : m_design.titles) {
        LabelWidget* value = find(t.value);
        LabelWidget* title = find(t.title);
        if (value && title)
            value->addTitle(title);
    }
}

QObject* FormBuilder::makeControl(const ControlDesign& d, FormWindow* w) const
{
    switch (d.kind) {
    case ControlKind::CommandButton:
        return makeButton(d, w->clientArea());
    case ControlKind::Label:
        return makeLabel(d, w->clientArea());
    case ControlKind::TextBox:
        return makeTextBox(d, w->clientArea());
    case ControlKind::Timer:
        return makeTimer(d, w);
    }
    return nullptr;
}

QObject* FormBuilder::makeTimer(const ControlDesign& d, FormWindow* w) const
{
    auto* t = new QTimer(w);
    t->setObjectName(QString::fromLatin1(d.name));
    t->setInterval(d.interval);
    if (d.enabled)
        t->start();
    return t;
}

QRect FormBuilder::pixelRect(const ControlDesign& d) const
{
    return {m_twips.pixels(d.left), m_twips.pixels(d.top), m_twips.pixels(d.width), m_twips.pixels(d.height)};
}

void FormBuilder::applyCommon(QWidget* w, const ControlDesign& d) const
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

QWidget* FormBuilder::makeButton(const ControlDesign& d, QWidget* parent) const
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

QWidget* FormBuilder::makeLabel(const ControlDesign& d, QWidget* parent) const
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

QWidget* FormBuilder::makeTextBox(const ControlDesign& d, QWidget* parent) const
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

} // namespace kit
