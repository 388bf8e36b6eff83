// The controls of the toolkit as the player gets them: a button's face,
// pictures, bevel and focus mark read from painted pixels, the keys and the
// access key that press it, its accessible name; command buttons placed in
// the form's scale; timers and menu entries delivering their events.

#include "buttonwidget.h"
#include "commandbutton.h"
#include "form.h"
#include "menuitem.h"
#include "runtime.h"
#include "testplatform.h"
#include "textbox.h"
#include "timer.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QProperty>
#include <QScreen>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

constexpr kit::Colour red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000;

constexpr kit::ControlDesign controls[] = {
    {.name = "faccia", .kind = kit::ControlKind::CommandButton, .left = 150, .top = 150, .width = 900,
     .height = 750, .tabIndex = 0, .backColor = red, .graphical = true},
    {.name = "spento", .kind = kit::ControlKind::CommandButton, .caption = "S", .left = 1500, .top = 150,
     .width = 750, .height = 750, .enabled = false, .tabIndex = 1},
    {.name = "testo", .kind = kit::ControlKind::TextBox, .left = 150, .top = 1500, .width = 1500, .height = 300,
     .tabIndex = 2},
    {.name = "orologio", .kind = kit::ControlKind::Timer, .enabled = false, .interval = 1000},
};

constexpr kit::MenuDesign menus[] = {
    {.name = "mnuGioco", .item = false, .caption = "&Gioco"},
    {.name = "mnuNuovo", .item = true, .caption = "&Nuovo gioco"},
};

constexpr kit::FormDesign prova{.caption = "Prova", .clientWidth = 9120, .clientHeight = 10080, .left = 855,
                                 .top = 1020, .icon = kit::Picture::None, .pointer = kit::Picture::None,
                                 .scaleMode = kit::scalePixels, .controls = controls, .menus = menus};

// A form with one control of each kind that is pressed or typed into.
class ModuloDeiControlli final : public kit::Form {
public:
    explicit ModuloDeiControlli(kit::Platform& p) : Form(p, prova) {}
    kit::CommandButton faccia{*this, "faccia"};
    kit::CommandButton spento{*this, "spento"};
    kit::TextBox testo{*this, "testo"};
    kit::Timer orologio{*this, "orologio"};
    kit::MenuItem mnuNuovo{*this, "mnuNuovo"};
    int loads = 0;

protected:
    void Form_Load() override { ++loads; }
};

// The pixel the screen shows at a point of a widget of the window.
QRgb onScreen(QWidget* widget, QPoint at)
{
    QWidget* window = widget->window();
    QCoreApplication::processEvents();
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    const QPointF device = QPointF(widget->mapTo(window, at)) * window->devicePixelRatioF();
    return shot.pixel(device.toPoint()) & 0xFFFFFF;
}

// The screen's pixel for a colour packed as 0x00BBGGRR, red in the low byte.
QRgb qrgb(kit::Colour c)
{
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)) & 0xFFFFFF;
}

QPixmap solid(Qt::GlobalColor colour)
{
    QPixmap p(10, 10);
    p.fill(colour);
    return p;
}

QImage painted(QWidget* w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestControls : public QObject {
    Q_OBJECT
private slots:
    void faceColourReachesTheScreen_data();
    void faceColourReachesTheScreen();
    void colourSetOnAnUnloadedFormLoadsIt();
    void placedInTheFormsScale_data();
    void placedInTheFormsScale();
    void onlyAnEnabledButtonRunsItsClick();
    void disabledButtonPassesClicksOnlyWhileDisabled();
    void picturesFollowTheState_data();
    void picturesFollowTheState();
    void pressedButtonIsSunken();
    void focusRingOnTheFace_data();
    void focusRingOnTheFace();
    void keysThatPressTheButton_data();
    void keysThatPressTheButton();
    void accessKeyPressesAtOnceAndTakesTheFocus();
    void accessibleButton_data();
    void accessibleButton();
    void timerKeepsItsPeriodAndStopsWithTheWindow();
    void errorsInTicksAndMenuChoicesAreReported_data();
    void errorsInTicksAndMenuChoicesAreReported();
    void textBoxReadsAsTyped();
};

void TestControls::faceColourReachesTheScreen_data()
{
    QTest::addColumn<QList<kit::Colour>>("set");
    QTest::addColumn<kit::Colour>("face");
    QTest::newRow("design colour") << QList<kit::Colour>{} << red;
    QTest::newRow("another colour") << QList<kit::Colour>{blue} << blue;
    QTest::newRow("back to the design colour") << QList<kit::Colour>{green, red} << red;
    QTest::newRow("the same colour again and again") << QList<kit::Colour>{green, green, green} << green;
    QTest::newRow("a colour of three parts") << QList<kit::Colour>{kit::rgb(0x12, 0x34, 0x56)} << kit::Colour(0x563412);
}

// BackColor on the graphical face, as the screen shows it once the window has
// handled its events.
void TestControls::faceColourReachesTheScreen()
{
    QFETCH(QList<kit::Colour>, set);
    QFETCH(kit::Colour, face);
    TestPlatform t;
    ModuloDeiControlli m(t.platform);
    m.start();
    QVERIFY(QTest::qWaitForWindowExposed(m.window()));
    kit::ButtonWidget* b = m.faccia.widget();
    QCOMPARE(onScreen(b, {10, 10}), qrgb(red));
    for (kit::Colour c : set)
        m.faccia.setBackColor(c);
    QCOMPARE(onScreen(b, {10, 10}), qrgb(face));
    QCOMPARE(onScreen(b, {b->width() - 10, b->height() - 10}), qrgb(face));
}

// A colour set while the form is unloaded loads it first, even the colour
// the button had before the unload; the new window's face takes it.
void TestControls::colourSetOnAnUnloadedFormLoadsIt()
{
    TestPlatform t;
    ModuloDeiControlli m(t.platform);
    m.start();
    m.faccia.setBackColor(green);
    m.unload();
    m.faccia.setBackColor(green);
    QVERIFY(m.isLoaded());
    QCOMPARE(m.loads, 2);
    QCOMPARE(painted(m.faccia.widget()).pixel(10, 10) & 0xFFFFFF, qrgb(green));
}

void TestControls::placedInTheFormsScale_data()
{
    QTest::addColumn<float>("scaleHeight");
    QTest::addColumn<float>("left");
    QTest::addColumn<float>("top");
    QTest::addColumn<QPoint>("pixels");
    QTest::newRow("pixels, rounded up") << 0.0f << 100.6f << 50.5f << QPoint(101, 51);
    QTest::newRow("pixels, rounded down") << 0.0f << 100.4f << 50.4f << QPoint(100, 50);
    // Half the client area's height in units: a unit is two pixels high and
    // still one pixel wide.
    QTest::newRow("user scale") << 336.0f << 100.0f << 100.0f << QPoint(100, 200);
    QTest::newRow("user scale, fractions") << 336.0f << 20.7f << 20.3f << QPoint(21, 41);
}

void TestControls::placedInTheFormsScale()
{
    QFETCH(float, scaleHeight);
    QFETCH(float, left);
    QFETCH(float, top);
    QFETCH(QPoint, pixels);
    TestPlatform t;
    ModuloDeiControlli m(t.platform);
    m.start();
    if (scaleHeight > 0)
        m.setScaleHeight(scaleHeight);
    const QPoint before = m.faccia.widget()->pos();
    m.faccia.setLeft(left);
    QCOMPARE(m.faccia.widget()->pos(), QPoint(pixels.x(), before.y()));
    m.faccia.setTop(top);
    QCOMPARE(m.faccia.widget()->pos(), pixels);
}

void TestControls::onlyAnEnabledButtonRunsItsClick()
{
    TestPlatform t;
    ModuloDeiControlli m(t.platform);
    m.start();
    int clicks = 0;
    m.spento.onClick([&] { ++clicks; });
    m.spento.click();
    QCOMPARE(clicks, 0);
    m.faccia.onClick([&] { ++clicks; });
    m.faccia.click();
    QCOMPARE(clicks, 1);
}

namespace {

// A window that counts the clicks that reach it.
class Behind final : public QWidget {
public:
    int clicks = 0;

protected:
    void mouseReleaseEvent(QMouseEvent*) override { ++clicks; }
};

} // namespace

// Clicks sent to the window as the desktop sends them: a disabled button lets
// them through to the window beneath, and takes them again once enabled.
void TestControls::disabledButtonPassesClicksOnlyWhileDisabled()
{
    Behind window;
    window.resize(200, 100);
    auto* b = new kit::ButtonWidget(&window);
    b->setGeometry(10, 10, 60, 40);
    int pressed = 0;
    connect(b, &QAbstractButton::clicked, [&] { ++pressed; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto click = [&] { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(40, 30)); };
    const auto seen = [&] { return QPair<int, int>(pressed, window.clicks); };
    click();
    QCOMPARE(seen(), (QPair<int, int>(1, 0)));
    b->setEnabled(false);
    click();
    QCOMPARE(seen(), (QPair<int, int>(1, 1)));
    b->setEnabled(true);
    click();
    QCOMPARE(seen(), (QPair<int, int>(2, 1)));
}

void TestControls::picturesFollowTheState_data()
{
    QTest::addColumn<bool>("graphical");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QPoint>("corner");
    QTest::addColumn<QColor>("picture");
    // A 60 x 50 button: the picture is centred on the face three pixels
    // below the top, one pixel right and down while pressed.
    QTest::newRow("up") << true << "up" << QPoint(25, 3) << QColor(Qt::magenta);
    QTest::newRow("pressed") << true << "down" << QPoint(26, 4) << QColor(Qt::green);
    QTest::newRow("disabled") << true << "disabled" << QPoint(25, 3) << QColor(Qt::blue);
    QTest::newRow("not graphical: no picture") << false << "up" << QPoint(25, 3) << QColor();
}

void TestControls::picturesFollowTheState()
{
    QFETCH(bool, graphical);
    QFETCH(QString, state);
    QFETCH(QPoint, corner);
    QFETCH(QColor, picture);
    kit::ButtonWidget b(nullptr);
    b.resize(60, 50);
    b.setGraphical(graphical);
    b.setBackColor(Qt::white);
    b.setPictures(solid(Qt::magenta), solid(Qt::blue), solid(Qt::green));
    b.setDown(state == QLatin1String("down"));
    b.setEnabled(state != QLatin1String("disabled"));
    const QImage shot = painted(&b);
    const QRgb at = shot.pixel(corner) & 0xFFFFFF;
    if (!picture.isValid()) {
        for (const QColor c : {QColor(Qt::magenta), QColor(Qt::blue), QColor(Qt::green)})
            QVERIFY(at != (c.rgb() & 0xFFFFFF));
        return;
    }
    QCOMPARE(at, picture.rgb() & 0xFFFFFF);
    QCOMPARE(shot.pixel(corner + QPoint(9, 9)) & 0xFFFFFF, picture.rgb() & 0xFFFFFF);
    // Just outside the picture, up and left: the face.
    QCOMPARE(shot.pixel(corner - QPoint(1, 1)) & 0xFFFFFF, 0xFFFFFFu);
}

// Pressed, the bevel turns: the top-left edge dark, the bottom-right edge not.
void TestControls::pressedButtonIsSunken()
{
    kit::ButtonWidget b(nullptr);
    b.resize(60, 50);
    b.setGraphical(true);
    b.setBackColor(Qt::white);
    const QImage up = painted(&b);
    b.setDown(true);
    const QImage down = painted(&b);
    const auto grey = [](QRgb p) { return qGray(p); };
    QVERIFY(grey(down.pixel(0, 25)) < grey(up.pixel(0, 25)));
    QVERIFY(grey(down.pixel(30, 0)) < grey(up.pixel(30, 0)));
    QVERIFY(grey(down.pixel(59, 25)) > grey(up.pixel(59, 25)));
    QCOMPARE(down.pixel(30, 25), up.pixel(30, 25));
}

void TestControls::focusRingOnTheFace_data()
{
    QTest::addColumn<QColor>("face");
    QTest::addColumn<QColor>("mark");
    QTest::newRow("cyan target") << QColor(Qt::cyan) << QColor(Qt::black);
    QTest::newRow("white") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("red") << QColor(Qt::red) << QColor(Qt::black);
    QTest::newRow("green") << QColor(Qt::green) << QColor(Qt::black);
    QTest::newRow("blue") << QColor(Qt::blue) << QColor(Qt::white);
    // Darker than mid grey on the screen, though not in plain numbers.
    QTest::newRow("grey 96") << QColor(96, 96, 96) << QColor(Qt::white);
    QTest::newRow("grey 128") << QColor(128, 128, 128) << QColor(Qt::black);
    QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
}

// The focused button's ring: two pixels wide, one pixel of face from the
// two-pixel bevel on every side, black or white to stand out from the face.
void TestControls::focusRingOnTheFace()
{
    QFETCH(QColor, face);
    QFETCH(QColor, mark);
    kit::ButtonWidget b(nullptr);
    b.resize(60, 50);
    b.setGraphical(true);
    b.setBackColor(face);
    b.show();
    b.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b));
    b.setFocus();
    QVERIFY(b.hasFocus());
    const QImage shot = painted(&b);
    const int w = b.width(), h = b.height();
    const QRgb f = face.rgb() & 0xFFFFFF, k = mark.rgb() & 0xFFFFFF;
    // Across each side: face, mark, mark, face.
    const QList<QList<QPoint>> sides = {
        {{30, 2}, {30, 3}, {30, 4}, {30, 5}},
        {{30, h - 3}, {30, h - 4}, {30, h - 5}, {30, h - 6}},
        {{2, 25}, {3, 25}, {4, 25}, {5, 25}},
        {{w - 3, 25}, {w - 4, 25}, {w - 5, 25}, {w - 6, 25}},
    };
    for (const QList<QPoint>& across : sides) {
        const QList<QRgb> seen{shot.pixel(across[0]) & 0xFFFFFF, shot.pixel(across[1]) & 0xFFFFFF,
                               shot.pixel(across[2]) & 0xFFFFFF, shot.pixel(across[3]) & 0xFFFFFF};
        QCOMPARE(seen, (QList<QRgb>{f, k, k, f}));
    }
    b.clearFocus();
    QCOMPARE(painted(&b).pixel(30, 3) & 0xFFFFFF, f);
}

void TestControls::keysThatPressTheButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << 0;
    QTest::newRow("Ctrl+keypad Enter") << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier) << 0;
}

void TestControls::keysThatPressTheButton()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    kit::ButtonWidget b(nullptr);
    int clicked = 0;
    connect(&b, &QAbstractButton::clicked, [&] { ++clicked; });
    QTest::keyClick(&b, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked, clicks);
}

// Alt and the access letter press the button before the key event returns,
// and give it the focus.
void TestControls::accessKeyPressesAtOnceAndTakesTheFocus()
{
    QWidget window;
    auto* other = new kit::ButtonWidget(&window);
    other->setText(QStringLiteral("Altro"));
    auto* b = new kit::ButtonWidget(&window);
    b->setText(QStringLiteral("&Esci"));
    b->move(0, 40);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    int clicked = 0;
    connect(b, &QAbstractButton::clicked, [&] { ++clicked; });
    QTest::keyClick(&window, Qt::Key_E, Qt::AltModifier);
    QCOMPARE(clicked, 1);
    QVERIFY(b->hasFocus());
}

void TestControls::accessibleButton_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accelerator");
    const QString altC = QKeySequence(Qt::ALT | Qt::Key_C).toString(QKeySequence::NativeText);
    QTest::newRow("access key") << "&Clicca per iniziare" << "Clicca per iniziare" << altC;
    QTest::newRow("a real ampersand") << "Tom && Jerry" << "Tom & Jerry" << "";
    QTest::newRow("ampersand at the end") << "fine&" << "fine" << "";
    QTest::newRow("real ampersand, then access key") << "&&&Clic" << "&Clic" << altC;
    QTest::newRow("a number") << "42" << "42" << "";
}

// What a screen reader says of a button: its caption without the access
// key's mark, the access key, pressed and default, and a press that clicks
// an enabled button and that a disabled one, when shown, passes on to the
// window.
void TestControls::accessibleButton()
{
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QFETCH(QString, accelerator);
    kit::installButtonAccessibility();
    QWidget window;
    auto* b = new kit::ButtonWidget(&window);
    b->setText(caption);
    int clicked = 0;
    int passed = 0;
    connect(b, &QAbstractButton::clicked, [&] { ++clicked; });
    connect(b, &kit::ButtonWidget::passedToWindow, [&] { ++passed; });
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), name);
    QCOMPARE(a->text(QAccessible::Accelerator), accelerator);
    QVERIFY(!a->state().pressed && !a->state().defaultButton);
    b->setDown(true);
    b->setDefault(true);
    QVERIFY(a->state().pressed && a->state().defaultButton);
    b->setDown(false);
    QAccessibleActionInterface* act = a->actionInterface();
    QVERIFY(act);
    const auto offered = [act] { return act->actionNames().contains(QAccessibleActionInterface::pressAction()); };
    const auto press = [act] { act->doAction(QAccessibleActionInterface::pressAction()); };
    // Not shown, a button takes no press: a hidden target scores nothing.
    QVERIFY(!offered());
    press();
    QCOMPARE(clicked, 0);
    window.show();
    QVERIFY(offered());
    QCOMPARE(act->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
             accelerator.isEmpty() ? QStringList() : QStringList{accelerator});
    press();
    QCOMPARE(clicked, 1);
    b->hide();
    QVERIFY(!offered());
    press();
    QCOMPARE(clicked, 1);
    b->show();
    // Disabled and shown, it passes the press on to the window.
    b->setEnabled(false);
    QVERIFY(offered());
    press();
    QCOMPARE(passed, 1);
    QCOMPARE(clicked, 1);
    // While a box blocks the window, neither kind takes a press, as neither
    // takes the pointer's.
    {
        QMessageBox box;
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        QCOMPARE(QApplication::activeModalWidget(), &box);
        QVERIFY(!offered());
        press();
        b->setEnabled(true);
        QVERIFY(!offered());
        press();
        QCOMPARE(passed, 1);
        QCOMPARE(clicked, 1);
    }
    press();
    QCOMPARE(passed, 1);
    QCOMPARE(clicked, 2);
    b->setAccessibleName(QStringLiteral("Nome proprio"));
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Nome proprio"));
}

// A disabled timer gives no tick, an enabled one does; enabling it again
// keeps its period; unloading stops the old window's timer at once.
void TestControls::timerKeepsItsPeriodAndStopsWithTheWindow()
{
    TestPlatform t;
    ModuloDeiControlli m(t.platform);
    m.start();
    int ticks = 0;
    m.orologio.onTimer([&] { ++ticks; });
    QVERIFY(!m.orologio.enabled());
    m.orologio.fire();
    QCOMPARE(ticks, 0);
    m.orologio.setEnabled(true);
    QVERIFY(m.orologio.enabled());
    // Enabled again while it runs, the timer keeps its period: it is not
    // stopped and started anew (clicking the background again and again
    // must not hold the targets still).
    int restarts = 0;
    const auto watch = m.orologio.timer()->bindableActive().addNotifier([&] { ++restarts; });
    m.orologio.setEnabled(true);
    QVERIFY(m.orologio.enabled());
    QCOMPARE(restarts, 0);
    m.orologio.fire();
    QCOMPARE(ticks, 1);
    m.orologio.setEnabled(false);
    QVERIFY(!m.orologio.enabled());
    QVERIFY(restarts > 0);
    m.orologio.fire();
    QCOMPARE(ticks, 1);
    // A real tick, without waiting: a period of 0 runs out at the next look
    // at the event queue.
    m.orologio.timer()->setInterval(0);
    m.orologio.setEnabled(false);
    m.orologio.setEnabled(true);
    QCoreApplication::processEvents();
    QVERIFY(ticks >= 2);
    QPointer<QTimer> old = m.orologio.timer();
    m.unload();
    QVERIFY(old.isNull() || !old->isActive());
    m.orologio.setEnabled(false);
    QVERIFY(!m.orologio.enabled());
}

void TestControls::errorsInTicksAndMenuChoicesAreReported_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("timer tick") << "tick";
    QTest::newRow("timer fired") << "fire";
    QTest::newRow("menu choice") << "menu";
}

// A run-time error in any handler shows the error report and ends the
// program with a failure status.
void TestControls::errorsInTicksAndMenuChoicesAreReported()
{
    QFETCH(QString, source);
    TestPlatform t;
    ModuloDeiControlli m(t.platform);
    m.start();
    const auto fault = [] { kit::cint(40000); };
    m.orologio.onTimer(fault);
    m.mnuNuovo.onClick(fault);
    QCOMPARE(m.mnuNuovo.caption(), QStringLiteral("&Nuovo gioco"));
    if (source == QLatin1String("tick")) {
        m.orologio.timer()->setInterval(0);
        m.orologio.setEnabled(true);
        QCoreApplication::processEvents();
    } else if (source == QLatin1String("fire")) {
        m.orologio.setEnabled(true);
        m.orologio.fire();
    } else {
        m.mnuNuovo.click();
    }
    QCOMPARE(m.endStatus(), 1);
    QCOMPARE(t.dialogs.boxes.size(), 1);
    QCOMPARE(t.dialogs.boxes[0].prompt, QStringLiteral("Errore di run-time '6':\n\nOverflow"));
}

// The text box gives its text exactly, blanks included, and reading it on an
// unloaded form loads the form first.
void TestControls::textBoxReadsAsTyped()
{
    TestPlatform t;
    ModuloDeiControlli m(t.platform);
    m.start();
    QTest::keyClicks(m.testo.widget(), QStringLiteral(" Anna  "));
    QCOMPARE(m.testo.text(), QStringLiteral(" Anna  "));
    m.unload();
    QCOMPARE(m.testo.text(), QString());
    QVERIFY(m.isLoaded());
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
