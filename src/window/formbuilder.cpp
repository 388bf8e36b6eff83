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

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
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

// The frame a window manager or compositor draws around a window, known only
// once the window is on screen: room for the tallest title bar measured
// (metacity's, 37 pixels) and borders (openbox and xfwm4 draw 5 pixels
// below a sizable window). Window managers on X11 draw it
// in the screen's own pixels whatever the program's scale; on Wayland a
// title bar, the compositor's or Qt's own, is in the window's pixels.
QMargins expectedFrame(const QScreen& screen)
{
    constexpr int side = 8, title = 40;
    const double ratio = QGuiApplication::platformName() == QLatin1String("xcb") ? screen.devicePixelRatio() : 1.0;
    const auto logical = [ratio](int pixels) { return int(std::ceil(pixels / ratio)); };
    return {logical(side), logical(title), logical(side), logical(side)};
}

// A desktop's font at factor times its size, of its own smaller size.
QFont smaller(QFont font, double factor)
{
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
    else
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// A button's pictures at their size in a form drawn at factor times the
// design's, drawn for its window's device pixel ratio (known once the window
// is on its screen), so that they stay crisp at any ratio.
void givePictures(ButtonWidget* b, const ControlDesign& d, double factor)
{
    const int size = int(std::lround(Look::pictureSize * factor));
    const qreal ratio = b->devicePixelRatioF();
    b->setPictures(Look::picture(d.picture, size, ratio), Look::picture(d.disabledPicture, size, ratio),
                   Look::picture(d.downPicture, size, ratio));
}

} // namespace

FormBuilder::FormBuilder(const FormDesign& design, TwipScale& twips, const std::vector<Control*>& controls)
    : m_design(design), m_twips(twips), m_controls(controls)
{
}

void FormBuilder::build(FormWindow* w) const
{
    w->setWindowTitle(QString::fromUtf8(m_design.caption));
    w->setWindowIcon(Look::icon(m_design.icon));
    w->menuBar()->setNativeMenuBar(false);
    addMenus(w);
    const QRect room = fitScreen(w, designScreen());

    ClientArea* client = w->clientArea();
    w->finishLater([client, pointer = m_design.pointer] { client->setPointer(Look::pointer(pointer)); });

    std::vector<Focusable> focusable = addControls(w);
    std::stable_sort(focusable.begin(), focusable.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < focusable.size(); ++i)
        QWidget::setTabOrder(focusable[i - 1].second, focusable[i].second);
    tieTitles(w);

    const int menuHeight = w->menuBar()->sizeHint().height();
    const auto px = [this](int twips) { return m_twips.pixels(twips); };
    place(w, {px(m_design.left), px(m_design.top) - menuHeight, px(m_design.clientWidth),
              px(m_design.clientHeight) + menuHeight}, room);
}

void FormBuilder::refit(FormWindow* w) const
{
    const double before = m_twips.twipsPerPixel();
    const QRect room = fitScreen(w, w->screen());
    // A length of pixels at the scale before in pixels now: a length still
    // as the design gives it comes out as the design gives it at the new
    // scale, any other (a place the program moved a control to, a border
    // the player dragged) keeps its length in twips.
    const auto kept = [this, before](int pixels, int designTwips) {
        if (pixels == int(std::lround(designTwips / before)))
            return m_twips.pixels(designTwips);
        return int(std::lround(pixels * before / m_twips.twipsPerPixel()));
    };
    for (const ControlDesign& d : m_design.controls) {
        auto* c = w->clientArea()->findChild<QWidget*>(QString::fromLatin1(d.name), Qt::FindDirectChildrenOnly);
        if (!c)
            continue;
        const QPoint at(kept(c->x(), d.left), kept(c->y(), d.top));
        // An AutoSize label takes its caption's size in its new font.
        if (d.autoSize)
            c->move(at);
        else
            c->setGeometry({at, QSize(m_twips.pixels(d.width), m_twips.pixels(d.height))});
        setFont(c, d);
        if (auto* b = qobject_cast<ButtonWidget*>(c))
            givePictures(b, d, m_twips.factor());
    }
    const QSize client = w->clientArea()->size();
    const QSize size(kept(client.width(), m_design.clientWidth),
                     kept(client.height(), m_design.clientHeight) + w->menuBar()->sizeHint().height());
    place(w, {w->geometry().topLeft(), room.isEmpty() ? size : size.boundedTo(room.size())}, room);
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

QScreen* FormBuilder::designScreen() const
{
    m_twips.setTwipsPerPixel(kit::twipsPerPixel);
    QScreen* screen = QGuiApplication::screenAt({m_twips.pixels(m_design.left), m_twips.pixels(m_design.top)});
    return screen ? screen : QGuiApplication::primaryScreen();
}

QRect FormBuilder::fitScreen(FormWindow* w, QScreen* screen) const
{
    if (!screen)
        return {};
    // Its available area leaves out the desktop's panels (on X11; a Wayland
    // compositor tells Qt only the whole screen). The menu bar has the
    // desktop's font at the design's size, and that font made smaller in
    // the same proportion as the form: at the desktop's size its entries
    // would run past the narrower window, and the last ones ("Nuovo gioco",
    // "Help") would not show.
    const QMargins frame = expectedFrame(*screen);
    const QRect room = screen->availableGeometry().marginsRemoved(frame);
    QMenuBar* bar = w->menuBar();
    const QFont desktop = QApplication::font(bar);
    const auto barHeight = [bar, desktop](double twips) {
        bar->setFont(twips > kit::twipsPerPixel ? smaller(desktop, kit::twipsPerPixel / twips) : desktop);
        return bar->sizeHint().height();
    };
    m_twips.setTwipsPerPixel(
        TwipScale::fitting({m_design.clientWidth, m_design.clientHeight}, barHeight, room.size()));
    barHeight(m_twips.twipsPerPixel());
    return room;
}

void FormBuilder::place(FormWindow* w, QRect geometry, const QRect& room) const
{
    // Where the window would run off the available area, it is moved in as
    // little as it takes, its top-left corner kept on the area.
    if (!room.isEmpty())
        geometry.moveTopLeft({std::max(room.left(), std::min(geometry.left(), room.right() + 1 - geometry.width())),
                              std::max(room.top(), std::min(geometry.top(), room.bottom() + 1 - geometry.height()))});
    // The window has no maximise button (its flags ask for none) and a
    // sizable border, but for where the size must be fixed (see
    // needsFixedSize): there the smallest and largest sizes are the design's
    // at the scale that fits.
    if (needsFixedSize())
        w->setFixedSize(geometry.size());
    w->setGeometry(geometry);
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

void FormBuilder::setFont(QWidget* w, const ControlDesign& d) const
{
    // A line edit lays its text out again at each font change, which reads
    // the font's file; the other controls only keep the font until they draw.
    if (qobject_cast<QLineEdit*>(w))
        finishLater(w, [w, font = Look::font(d.font, m_twips.factor())] { w->setFont(font); });
    else
        w->setFont(Look::font(d.font, m_twips.factor()));
}

void FormBuilder::applyCommon(QWidget* w, const ControlDesign& d) const
{
    w->setObjectName(QString::fromLatin1(d.name));
    w->setGeometry(pixelRect(d));
    setFont(w, d);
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
    finishLater(b, [b, &d, factor = m_twips.factor()] { givePictures(b, d, factor); });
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
