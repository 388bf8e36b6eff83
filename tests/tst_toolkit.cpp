// The toolkit layer: the form's lifecycle, its scale, its dispatch of events,
// and the conversions of the runtime.

#include "ansi.h"
#include "application.h"
#include "dialogs.h"
#include "form.h"
#include "formwindow.h"
#include "label.h"
#include "platform.h"
#include "randomsource.h"
#include "commandbutton.h"
#include "runtime.h"
#include "testplatform.h"
#include "twipscale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

constexpr kit::ControlDesign controls[] = {
    {.name = "bottone", .kind = kit::ControlKind::CommandButton, .caption = "B", .left = 150, .top = 150,
     .width = 750, .height = 750, .tabIndex = 0},
    {.name = "spento", .kind = kit::ControlKind::CommandButton, .caption = "S", .left = 1500, .top = 150,
     .width = 750, .height = 750, .enabled = false, .tabIndex = 1},
    {.name = "etichetta", .kind = kit::ControlKind::Label, .caption = "E", .left = 150, .top = 1500, .width = 750,
     .height = 750, .opaque = false},
};

constexpr kit::FormDesign prova{.caption = "Prova", .clientWidth = 9120, .clientHeight = 10080, .left = 855,
                                 .top = 1020, .icon = kit::Picture::None, .pointer = kit::Picture::None,
                                 .scaleMode = kit::scalePoints, .controls = controls, .menus = {}};

// A form that counts its events.
class ModuloContaEventi final : public kit::Form {
public:
    explicit ModuloContaEventi(kit::Platform& p) : Form(p, prova) {}
    kit::CommandButton bottone{*this, "bottone"};
    kit::CommandButton spento{*this, "spento"};
    kit::Label etichetta{*this, "etichetta"};
    int initialize = 0, load = 0, activate = 0, click = 0;
    QStringList order;
    std::function<void()> onLoad;

protected:
    void Form_Initialize() override
    {
        ++initialize;
        order << QStringLiteral("initialize");
        bottone.setCaption(QStringLiteral("toccato"));
        order << QStringLiteral("after first touch");
    }
    void Form_Load() override
    {
        ++load;
        order << QStringLiteral("load");
        if (onLoad)
            onLoad();
    }
    void Form_Activate() override
    {
        ++activate;
        order << QStringLiteral("activate");
    }
    void Form_Click() override { ++click; }
};

// The inverse of the shipped generator's output mix, so that a test can put
// the generator in the state whose next draw comes from a chosen 64-bit word.
std::uint64_t unshift(std::uint64_t y, int s)
{
    std::uint64_t x = y;
    for (int i = 0; i < 64 / s + 1; ++i)
        x = y ^ (x >> s);
    return x;
}

std::uint64_t inverse(std::uint64_t odd)
{
    std::uint64_t x = odd;
    for (int i = 0; i < 6; ++i)
        x *= 2 - odd * x;
    return x;
}

std::uint64_t unmix(std::uint64_t z)
{
    z = unshift(z, 31) * inverse(0x94D049BB133111EBull);
    z = unshift(z, 27) * inverse(0xBF58476D1CE4E5B9ull);
    return unshift(z, 30);
}

// A seed whose first draw is made from the word out.
std::uint64_t seedForDraw(std::uint64_t out)
{
    return unmix(out) - 0x9E3779B97F4A7C15ull;
}

QList<kit::Single> draws(kit::RandomSource& r, int n = 4)
{
    QList<kit::Single> out;
    for (int i = 0; i < n; ++i)
        out << r.rnd();
    return out;
}

} // namespace

class TestToolkit : public QObject {
    Q_OBJECT
private slots:
    void firstTouchLoadsTheFormAndLoadRunsToItsEnd();
    void activateOnlyAfterALoad();
    void unloadKeepsVariablesAndShowLoadsAgain();
    void userScaleTurnsTop256IntoTheMiddle();
    void scaleThatFitsTheScreen_data();
    void scaleThatFitsTheScreen();
    void scaleThatFitsWithAShrinkingMenuBar_data();
    void scaleThatFitsWithAShrinkingMenuBar();
    void disabledButtonClickReachesTheForm();
    void clickIsALeftPressAndReleaseOnTheWindow_data();
    void clickIsALeftPressAndReleaseOnTheWindow();
    void inputBoxGivesTheTypedTextOrNothing_data();
    void inputBoxGivesTheTypedTextOrNothing();
    void windowBehindAnOpenBox_data();
    void windowBehindAnOpenBox();
    void boxesBelongToTheirOwnerWhileItLives_data();
    void boxesBelongToTheirOwnerWhileItLives();
    void longNameBreaksBetweenLettersOnly();
    void labelClickStaysWithTheLabel();
    void doubleClickIsTwoClicks();
    void resizingMovesNoControl();
    void endStopsEveryStatementAfterIt();
    void runtimeErrorIsReportedAndEndsWithFailure();
    void runtimeErrorReportText_data();
    void runtimeErrorReportText();
    void messageBoxAsThePlayerGetsIt_data();
    void messageBoxAsThePlayerGetsIt();
    void reseedWithAValueMixesIntoTheState();
    void reseedWithoutAValueFollowsTheClock();
    void drawStaysBelowOne_data();
    void drawStaysBelowOne();
    void cint_data();
    void cint();
    void intIsTheFloor_data();
    void intIsTheFloor();
    void integerAndClockText_data();
    void integerAndClockText();
    void val_data();
    void val();
    void nativePath_data();
    void nativePath();
    void dataFolder_data();
    void dataFolder();
    void joinPath_data();
    void joinPath();
    void codePage_data();
    void codePage();
    void desktopPlatformIsWired();
    void endLeavesWithItsStatus_data();
    void endLeavesWithItsStatus();
    void applicationSettings();
};

void TestToolkit::firstTouchLoadsTheFormAndLoadRunsToItsEnd()
{
    TestPlatform t;
    ModuloContaEventi m(t.platform);
    QVERIFY(!m.isLoaded());
    m.start();
    QCOMPARE(m.order, (QStringList{"initialize", "load", "after first touch", "activate"}));
    QVERIFY(m.isLoaded());
    QVERIFY(m.window()->isVisible());
}

void TestToolkit::activateOnlyAfterALoad()
{
    TestPlatform t;
    kit::QtDialogs real;
    t.platform.dialogs = &real;
    ModuloContaEventi m(t.platform);
    m.start();
    QCOMPARE(m.activate, 1);
    // A real box opened and closed over the window is no activation.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    m.msgBox(QStringLiteral("ciao"));
    m.show();
    m.window()->activateWindow();
    QCoreApplication::processEvents();
    QCOMPARE(m.activate, 1);
    QCOMPARE(m.load, 1);
    QCOMPARE(m.initialize, 1);
}

void TestToolkit::unloadKeepsVariablesAndShowLoadsAgain()
{
    TestPlatform t;
    ModuloContaEventi m(t.platform);
    m.start();
    QPointer<kit::FormWindow> first = m.window();
    m.unload();
    QVERIFY(!m.isLoaded());
    QVERIFY(first->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    m.show();
    QCOMPARE(m.load, 2);
    QCOMPARE(m.activate, 2);
    QCOMPARE(m.initialize, 1);
    // The new window has the design's caption back.
    QCOMPARE(m.bottone.caption(), QStringLiteral("B"));
}

void TestToolkit::userScaleTurnsTop256IntoTheMiddle()
{
    TestPlatform t;
    ModuloContaEventi m(t.platform);
    m.start();
    m.setScaleMode(kit::scalePixels);
    QCOMPARE(m.scaleWidth(), 608.0f);
    m.setScaleHeight(512);
    QCOMPARE(m.scaleMode(), kit::scaleUser);
    m.bottone.setTop(256);
    m.bottone.setLeft(100);
    QCOMPARE(m.bottone.widget()->y(), 336);
    QCOMPARE(m.bottone.widget()->x(), 100);
    QCOMPARE(m.bottone.top(), 256.0f);
}

// The twips a pixel takes for the main window's client area (9120 x 10080
// twips) under a menu bar of 22 pixels, on available areas (the frame left
// out) of the screens children meet: the design's 15 where the window fits,
// else the least at which it fits, set by the tighter direction.
void TestToolkit::scaleThatFitsTheScreen_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<double>("twips");
    QTest::newRow("1280 x 1024: fits") << QSize(1272, 980) << 15.0;
    QTest::newRow("just fits") << QSize(608, 694) << 15.0;
    QTest::newRow("a pixel short in height") << QSize(608, 693) << 10080.0 / 671;
    QTest::newRow("a pixel short across") << QSize(607, 694) << 9120.0 / 607;
    QTest::newRow("1366 x 768 with a panel of 40") << QSize(1358, 684) << 10080.0 / 662;
    QTest::newRow("1920 x 1080 at 150 %") << QSize(1272, 680) << 10080.0 / 658;
    QTest::newRow("1920 x 1080 at 200 %") << QSize(952, 496) << 10080.0 / 474;
    QTest::newRow("narrow and tall") << QSize(456, 1400) << 20.0;
    QTest::newRow("short both ways: the tighter wins") << QSize(400, 400) << 10080.0 / 378;
    QTest::newRow("no room below the menu bar") << QSize(800, 22) << 15.0;
}

void TestToolkit::scaleThatFitsTheScreen()
{
    QFETCH(QSize, available);
    QFETCH(double, twips);
    const QSize client(9120, 10080);
    kit::TwipScale scale;
    scale.setTwipsPerPixel(kit::TwipScale::fitting(client, QSize(0, 22), available));
    QCOMPARE(scale.twipsPerPixel(), twips);
    QCOMPARE(scale.factor(), 15.0 / twips);
    if (twips > 15.0 && available.height() > 22) {
        // Fits to the pixel, and fills the area in one direction.
        const QSize shown(scale.pixels(client.width()), scale.pixels(client.height()) + 22);
        QVERIFY(shown.width() <= available.width() && shown.height() <= available.height());
        QVERIFY(shown.width() == available.width() || shown.height() == available.height());
    }
}

void TestToolkit::scaleThatFitsWithAShrinkingMenuBar_data()
{
    QTest::addColumn<QSize>("available");
    QTest::newRow("fits at the design's size") << QSize(800, 800);
    QTest::newRow("640 x 480") << QSize(624, 432);
    QTest::newRow("1024 x 600") << QSize(1008, 552);
    QTest::newRow("1920 x 1080 at 300 %") << QSize(624, 312);
    QTest::newRow("the bar a pixel taller at the figure for the next") << QSize(1000, 420);
}

// A menu bar whose font follows the form's: 6 pixels of its own and 16 of a
// font at the design's size. The window with the bar at the figure found
// fits, and a window one pixel taller with the bar at its figure would not.
void TestToolkit::scaleThatFitsWithAShrinkingMenuBar()
{
    QFETCH(QSize, available);
    const QSize client(9120, 10080);
    const auto bar = [](double twips) { return 6 + int(std::lround(16 * 15.0 / twips)); };
    kit::TwipScale scale;
    scale.setTwipsPerPixel(kit::TwipScale::fitting(client, bar, available));
    const int down = scale.pixels(client.height());
    QVERIFY(scale.twipsPerPixel() >= 15.0);
    QVERIFY2(down + bar(scale.twipsPerPixel()) <= available.height(), qPrintable(QString::number(down)));
    if (scale.twipsPerPixel() > 15.0 && scale.pixels(client.width()) < available.width()) {
        const double taller = double(client.height()) / (down + 1);
        QVERIFY2(down + 1 + bar(taller) > available.height(), qPrintable(QString::number(down)));
    }
}

void TestToolkit::disabledButtonClickReachesTheForm()
{
    TestPlatform t;
    ModuloContaEventi m(t.platform);
    m.start();
    QWidget* client = m.window()->centralWidget();
    const QPoint onDisabled = m.spento.widget()->geometry().center();
    QCOMPARE(client->childAt(onDisabled), nullptr);
    QTest::mouseClick(client, Qt::LeftButton, {}, onDisabled);
    QCOMPARE(m.click, 1);
}

void TestToolkit::clickIsALeftPressAndReleaseOnTheWindow_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<int>("clicks");
    QTest::newRow("left button") << int(Qt::LeftButton) << QPoint(300, 300) << 1;
    QTest::newRow("right button") << int(Qt::RightButton) << QPoint(300, 300) << 0;
    QTest::newRow("released off the window") << int(Qt::LeftButton) << QPoint(300, -5) << 0;
}

void TestToolkit::clickIsALeftPressAndReleaseOnTheWindow()
{
    QFETCH(int, button);
    QFETCH(QPoint, release);
    QFETCH(int, clicks);
    TestPlatform t;
    ModuloContaEventi m(t.platform);
    m.start();
    QWidget* client = m.window()->centralWidget();
    QTest::mousePress(client, Qt::MouseButton(button), {}, QPoint(300, 300));
    QTest::mouseRelease(client, Qt::MouseButton(button), {}, release);
    QCOMPARE(m.click, clicks);
}

void TestToolkit::inputBoxGivesTheTypedTextOrNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("result");
    // Blanks before, inside and after the name are the player's: kept.
    QTest::newRow("Enter") << int(Qt::Key_Return) << "  Anna  <b>Maria</b> ";
    QTest::newRow("Esc, after typing") << int(Qt::Key_Escape) << "";
}

// The desktop's input box: its prompt shown as plain text, what was typed on
// OK exactly as typed, nothing at all on Cancel.
void TestToolkit::inputBoxGivesTheTypedTextOrNothing()
{
    QFETCH(int, key);
    QFETCH(QString, result);
    const QString prompt = QStringLiteral("Come ti <i>chiami</i>?");
    const QString typing = QStringLiteral("  Anna  <b>Maria</b> ");
    bool typed = false;
    QString title;
    QStringList prompts;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        auto* field = box ? box->findChild<QLineEdit*>() : nullptr;
        if (!field)
            return;
        typed = true;
        title = box->windowTitle();
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->isVisible() && label->textFormat() == Qt::PlainText)
                prompts << label->text();
        }
        QTest::keyClicks(field, typing);
        QTest::keyClick(field, Qt::Key(key));
    });
    kit::QtDialogs dialogs;
    QCOMPARE(dialogs.inputBox(prompt, QStringLiteral("Quorvia")), result);
    QVERIFY(typed);
    QCOMPARE(title, QStringLiteral("Quorvia"));
    QCOMPARE(prompts, QStringList{prompt});
}

void TestToolkit::windowBehindAnOpenBox_data()
{
    QTest::addColumn<bool>("input");
    QTest::newRow("message box") << false;
    QTest::newRow("input box") << true;
}

// While a box is open its window is blocked. A close request that reaches
// the window all the same (Qt carries out a Wayland compositor's close past
// the box, as QWindow::close does) is refused: the program goes on when the
// box is answered. An activation of the window (a click on it) brings the
// box back with the keyboard. Once the box is gone, a close ends the program.
void TestToolkit::windowBehindAnOpenBox()
{
    QFETCH(bool, input);
    TestPlatform t;
    kit::QtDialogs real;
    t.platform.dialogs = &real;
    ModuloContaEventi m(t.platform);
    m.start();
    QPointer<kit::FormWindow> window = m.window();
    QWidget* seen = nullptr;
    bool boxBackInFront = false;
    QTimer::singleShot(0, [&] {
        seen = QApplication::activeModalWidget();
        if (!seen)
            return;
        window->windowHandle()->close();
        if (m.hasEnded()) {
            seen->close();
            return;
        }
        window->activateWindow();
        boxBackInFront = QTest::qWaitFor([&] { return QApplication::activeWindow() == seen; });
        seen->close();
    });
    if (input)
        m.inputBox(QStringLiteral("Come ti chiami?"));
    else
        m.msgBox(QStringLiteral("ciao"));
    QVERIFY(seen);
    QVERIFY(!m.hasEnded());
    QVERIFY(window && window->isVisible());
    QVERIFY(boxBackInFront);

    window->windowHandle()->close();
    QVERIFY(m.hasEnded());
    QCOMPARE(m.endStatus(), 0);
}

void TestToolkit::boxesBelongToTheirOwnerWhileItLives_data()
{
    QTest::addColumn<bool>("input");
    QTest::addColumn<bool>("ownerDestroyed");
    QTest::newRow("message box") << false << false;
    QTest::newRow("message box, owner gone") << false << true;
    QTest::newRow("input box") << true << false;
    QTest::newRow("input box, owner gone") << true << true;
}

// A box stays above the window it belongs to; once that window is gone (a
// new game unloads it before the name is asked) the box stands alone.
void TestToolkit::boxesBelongToTheirOwnerWhileItLives()
{
    QFETCH(bool, input);
    QFETCH(bool, ownerDestroyed);
    auto* window = new QWidget;
    window->show();
    kit::QtDialogs dialogs;
    dialogs.setOwner(window);
    QCOMPARE(dialogs.owner(), window);
    if (ownerDestroyed)
        delete window;
    bool seen = false;
    QWidget* parent = nullptr;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        seen = true;
        parent = box->parentWidget();
        box->close();
    });
    if (input)
        dialogs.inputBox(QStringLiteral("Come ti chiami?"), QStringLiteral("Quorvia"));
    else
        dialogs.msgBox(QStringLiteral("ciao"), kit::mbOkOnly, QStringLiteral("Quorvia"));
    QVERIFY(seen);
    QCOMPARE(parent, ownerDestroyed ? nullptr : window);
    if (!ownerDestroyed)
        delete window;
}

// A long name without blanks may break anywhere between two letters, never
// between a letter and its accent nor inside a character outside the basic
// plane; the whole name is still there, exactly as typed.
void TestToolkit::longNameBreaksBetweenLettersOnly()
{
    const QString name = QString::fromUtf8("e\u0301\U0001F600W").repeated(120);
    const QString prompt = QStringLiteral("Ciao ") + name + QStringLiteral(" !");
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            shown = label->text();
        box->close();
    });
    kit::QtDialogs dialogs;
    dialogs.msgBox(prompt, kit::mbOkOnly, QStringLiteral("Quorvia"));
    QVERIFY(shown.contains(QChar(0x200B)));
    QCOMPARE(QString(shown).remove(QChar(0x200B)), prompt);
    for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
        if (shown[i] != QChar(0x200B))
            continue;
        QVERIFY2(!shown[i + 1].isMark() && !shown[i + 1].isLowSurrogate(), qPrintable(QString::number(i)));
    }
}

void TestToolkit::labelClickStaysWithTheLabel()
{
    TestPlatform t;
    ModuloContaEventi m(t.platform);
    m.start();
    QTest::mouseClick(m.etichetta.widget(), Qt::LeftButton);
    QCOMPARE(m.click, 0);
    QTest::mouseClick(m.window()->centralWidget(), Qt::LeftButton, {}, QPoint(300, 300));
    QCOMPARE(m.click, 1);
}

void TestToolkit::doubleClickIsTwoClicks()
{
    // Quick clicks on the background each count, the second of a double
    // click too.
    TestPlatform t;
    ModuloContaEventi m(t.platform);
    m.start();
    // As the desktop delivers it: press, release, the second press as a
    // double click, release.
    QWidget* client = m.window()->centralWidget();
    const QPoint at(300, 300);
    QTest::mouseClick(client, Qt::LeftButton, {}, at);
    QTest::mouseDClick(client, Qt::LeftButton, {}, at);
    QTest::mouseRelease(client, Qt::LeftButton, {}, at);
    QCOMPARE(m.click, 2);
}

void TestToolkit::resizingMovesNoControl()
{
    TestPlatform t;
    ModuloContaEventi m(t.platform);
    m.start();
    const QRect before = m.bottone.widget()->geometry();
    // Whatever the window asks (a fixed size under KWin and sway), a desktop
    // may size it all the same.
    m.window()->setMinimumSize(0, 0);
    m.window()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m.window()->resize(300, 200);
    QCoreApplication::processEvents();
    QCOMPARE(m.bottone.widget()->geometry(), before);
    m.window()->resize(900, 900);
    QCoreApplication::processEvents();
    QCOMPARE(m.bottone.widget()->geometry(), before);
}

void TestToolkit::endStopsEveryStatementAfterIt()
{
    TestPlatform t;
    ModuloContaEventi m(t.platform);
    m.start();
    bool after = false;
    m.bottone.onClick([&] {
        m.end();
        after = true;
    });
    m.bottone.click();
    QVERIFY(!after);
    QVERIFY(m.hasEnded());
    QCOMPARE(m.endStatus(), 0);
    QVERIFY(!m.isLoaded());
}

void TestToolkit::runtimeErrorIsReportedAndEndsWithFailure()
{
    TestPlatform t;
    ModuloContaEventi m(t.platform);
    m.start();
    m.bottone.onClick([] { kit::cint(40000); });
    m.bottone.click();
    QCOMPARE(m.endStatus(), 1);
    QCOMPARE(t.dialogs.boxes.size(), 1);
    QVERIFY(t.dialogs.boxes.last().prompt.contains(QStringLiteral("Overflow")));
}

void TestToolkit::runtimeErrorReportText_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("report");
    QTest::newRow("overflow") << 0 << "Errore di run-time '6':\n\nOverflow";
    QTest::newRow("not a number") << 1 << "Errore di run-time '13':\n\nTipo non corrispondente";
}

// The whole report the player reads: number, description, error icon, the
// application's title.
void TestToolkit::runtimeErrorReportText()
{
    QFETCH(int, fault);
    QFETCH(QString, report);
    TestPlatform t;
    ModuloContaEventi m(t.platform);
    m.start();
    m.bottone.onClick([fault] {
        if (fault == 0)
            kit::cint(-32769);
        else
            kit::cdbl(QStringLiteral(" 1 2"));
    });
    m.bottone.click();
    QCOMPARE(t.dialogs.boxes.size(), 1);
    QCOMPARE(t.dialogs.boxes[0].prompt, report);
    QCOMPARE(t.dialogs.boxes[0].buttons, kit::mbCritical);
    QCOMPARE(t.dialogs.boxes[0].title, QStringLiteral("Quorvia"));
    QCOMPARE(m.endStatus(), 1);
}

void TestToolkit::messageBoxAsThePlayerGetsIt_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("key");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("result");
    const QList<int> ok{QMessageBox::Ok}, yesNo{QMessageBox::Yes, QMessageBox::No};
    QTest::newRow("OK only, Enter") << 0 << int(Qt::Key_Return) << ok << int(QMessageBox::NoIcon) << kit::mbResultOk;
    QTest::newRow("OK only, Esc") << 0 << int(Qt::Key_Escape) << ok << int(QMessageBox::NoIcon) << kit::mbResultOk;
    QTest::newRow("new game question, Enter keeps the game")
        << 292 << int(Qt::Key_Return) << yesNo << int(QMessageBox::Question) << kit::mbResultNo;
    QTest::newRow("new game question, Esc") << 292 << int(Qt::Key_Escape) << yesNo << int(QMessageBox::Question)
                                            << kit::mbResultNo;
    QTest::newRow("Yes and No, first default")
        << 4 << int(Qt::Key_Return) << yesNo << int(QMessageBox::NoIcon) << kit::mbResultYes;
    QTest::newRow("error report") << 16 << int(Qt::Key_Return) << ok << int(QMessageBox::Critical) << kit::mbResultOk;
}

// The desktop's box for a buttons value, read from the box itself while it
// is open: its buttons, its icon, its text as plain text, and what the
// keyboard answers.
void TestToolkit::messageBoxAsThePlayerGetsIt()
{
    QFETCH(int, buttons);
    QFETCH(int, key);
    QFETCH(QList<int>, shown);
    QFETCH(int, icon);
    QFETCH(int, result);
    const QString prompt = QStringLiteral("<b>INIZIAMO</b> UNA NUOVA GARA  ?");
    // Read while the box is open, checked once it has closed: a failed check
    // must not leave the box waiting.
    bool seen = false;
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    QList<int> standard;
    QImage drawn, expected;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = true;
        title = box->windowTitle();
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            text = label->text();
            format = label->textFormat();
        }
        for (QAbstractButton* b : box->buttons())
            standard << int(box->standardButton(b));
        if (auto* picture = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
            drawn = picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        QMessageBox reference;
        reference.setIcon(QMessageBox::Icon(icon));
        expected = reference.iconPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        QTest::keyClick(box, Qt::Key(key));
    });
    kit::QtDialogs dialogs;
    QCOMPARE(dialogs.msgBox(prompt, buttons, QStringLiteral("INIZIARE NUOVA GARA")), result);
    QVERIFY(seen);
    QCOMPARE(title, QStringLiteral("INIZIARE NUOVA GARA"));
    QCOMPARE(text, prompt);
    QCOMPARE(format, Qt::PlainText);
    std::sort(standard.begin(), standard.end());
    std::sort(shown.begin(), shown.end());
    QCOMPARE(standard, shown);
    QCOMPARE(drawn.isNull(), icon == QMessageBox::NoIcon);
    QCOMPARE(drawn, expected);
}

// Randomize v: the same value from two different states, or twice from one
// generator, does not repeat the draws; another value from the same state
// draws otherwise too.
void TestToolkit::reseedWithAValueMixesIntoTheState()
{
    kit::Generator one(1), two(2);
    one.randomize(22);
    two.randomize(22);
    QVERIFY(draws(one) != draws(two));

    kit::Generator g;
    g.randomize(399);
    const QList<kit::Single> first = draws(g, 1);
    g.randomize(399);
    QVERIFY(draws(g, 1) != first);

    kit::Generator a(7), b(7);
    a.randomize(22);
    b.randomize(25);
    QVERIFY(draws(a) != draws(b));
    // The same value from the same state repeats: the value is all it adds.
    kit::Generator c(7);
    c.randomize(22);
    kit::Generator d(7);
    d.randomize(22);
    QCOMPARE(draws(c), draws(d));
}

// Randomize without a value: from one state, other clock readings give
// other draws and the same reading the same draws.
void TestToolkit::reseedWithoutAValueFollowsTheClock()
{
    std::uint64_t now = 1'000'000'000;
    const auto clock = [&now] { return now; };
    kit::Generator a(7, clock), b(7, clock), c(7, clock);
    a.randomize();
    b.randomize();
    now += 15'600'000;
    c.randomize();
    const QList<kit::Single> fromA = draws(a);
    QCOMPARE(draws(b), fromA);
    QVERIFY(draws(c) != fromA);

    // The desktop's clock moves on between two reseeds.
    kit::Generator e(7), f(7);
    e.randomize();
    f.randomize();
    QVERIFY(draws(e) != draws(f));
}

void TestToolkit::drawStaysBelowOne_data()
{
    QTest::addColumn<quint64>("word");
    QTest::addColumn<float>("draw");
    QTest::newRow("every bit set") << quint64(~0ull) << kit::Single(1.0 - 1.0 / 16777216.0);
    QTest::newRow("top bits set") << quint64(0xFFFFFF0000000000ull) << kit::Single(1.0 - 1.0 / 16777216.0);
    QTest::newRow("no bit set") << quint64(0) << 0.0f;
    QTest::newRow("only the top bit") << quint64(1ull << 63) << 0.5f;
}

// The draws from the extreme words of the generator: Rnd lies in [0, 1), so
// Int(Rnd * 6) can never pick a seventh layout.
void TestToolkit::drawStaysBelowOne()
{
    QFETCH(quint64, word);
    QFETCH(float, draw);
    kit::Generator g(seedForDraw(word));
    const kit::Single r = g.rnd();
    QCOMPARE(r, draw);
    QVERIFY(r >= 0.0f && r < 1.0f);
    QVERIFY(int(kit::Int(r * 6)) <= 5);
}

void TestToolkit::cint_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("overflow");
    QTest::newRow("half rounds to even, down") << 2.5 << 2 << false;
    QTest::newRow("half rounds to even, up") << 3.5 << 4 << false;
    QTest::newRow("negative half") << -2.5 << -2 << false;
    QTest::newRow("largest") << 32767.0 << 32767 << false;
    QTest::newRow("smallest") << -32768.0 << -32768 << false;
    // At either limit: what rounds onto it is stored, what rounds past it
    // overflows.
    QTest::newRow("rounds down onto the largest") << 32767.4 << 32767 << false;
    QTest::newRow("rounds up onto the smallest") << -32768.5 << -32768 << false;
    QTest::newRow("one past the largest") << 32768.0 << 0 << true;
    QTest::newRow("rounds past the largest") << 32767.5 << 0 << true;
    QTest::newRow("one below the smallest") << -32769.0 << 0 << true;
}

void TestToolkit::cint()
{
    QFETCH(double, value);
    QFETCH(int, stored);
    QFETCH(bool, overflow);
    try {
        QCOMPARE(int(kit::cint(value)), stored);
        QVERIFY(!overflow);
    } catch (const kit::RuntimeError& e) {
        QVERIFY(overflow);
        QCOMPARE(e.number, 6);
    }
}

void TestToolkit::intIsTheFloor_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("whole");
    QTest::newRow("positive") << 5.99 << 5.0;
    QTest::newRow("whole") << 3.0 << 3.0;
    QTest::newRow("negative goes down") << -0.5 << -1.0;
}

void TestToolkit::intIsTheFloor()
{
    QFETCH(double, value);
    QFETCH(double, whole);
    QCOMPARE(kit::Int(value), whole);
}

void TestToolkit::integerAndClockText_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("expected");
    QTest::newRow("str negative") << kit::str(-4) << "-4";
    QTest::newRow("str zero") << kit::str(0) << "0";
    QTest::newRow("str smallest") << kit::str(kit::integerMin) << "-32768";
    QTest::newRow("str largest") << kit::str(kit::integerMax) << "32767";
    QTest::newRow("00 zero") << kit::format00(0) << "00";
    QTest::newRow("00 one digit") << kit::format00(5) << "05";
    QTest::newRow("00 two digits") << kit::format00(59) << "59";
    QTest::newRow("00 three digits") << kit::format00(100) << "100";
    QTest::newRow("00 rounds") << kit::format00(2.6) << "03";
    QTest::newRow("00 negative") << kit::format00(-3) << "-03";
}

// The texts the score, the record and the clock are made of.
void TestToolkit::integerAndClockText()
{
    QFETCH(QString, shown);
    QFETCH(QString, expected);
    QCOMPARE(shown, expected);
}

void TestToolkit::val_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::newRow("stored record") << " 12\r\n" << 12.0;
    QTest::newRow("negative record") << "-4\r\n" << -4.0;
    QTest::newRow("tab and blank before it") << "\t 12\r\n" << 12.0;
    QTest::newRow("number then letter") << "7x" << 7.0;
    QTest::newRow("garbage") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("decimal") << " 2.5e1z" << 25.0;
    QTest::newRow("plus sign") << "+5" << 5.0;
    QTest::newRow("negative decimal") << "-2.5" << -2.5;
    QTest::newRow("fraction only") << ".5" << 0.5;
    QTest::newRow("exponent without digits") << "5e" << 5.0;
    QTest::newRow("exponent sign without digits") << "5e+x" << 5.0;
    QTest::newRow("D exponent") << "1d2" << 100.0;
    QTest::newRow("capital D exponent") << "1D2" << 100.0;
    QTest::newRow("too large for a number") << "1e999" << 0.0;
}

void TestToolkit::val()
{
    QFETCH(QString, text);
    QFETCH(double, number);
    QCOMPARE(kit::val(text), number);
}

void TestToolkit::nativePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("native");
    QTest::newRow("sound") << "/opt/q\\suoni\\sparo.wav" << "/opt/q/suoni/sparo.wav";
    QTest::newRow("record, two separators") << "/home/u/q\\\\avelmor.txt" << "/home/u/q/avelmor.txt";
    QTest::newRow("root") << "/\\\\velmor.txt" << "/velmor.txt";
}

void TestToolkit::nativePath()
{
    QFETCH(QString, path);
    QFETCH(QString, native);
    QCOMPARE(kit::nativePath(path), native);
}

void TestToolkit::dataFolder_data()
{
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("folder");
    // Paths starting with "~" lie in a fresh temporary folder.
    QTest::newRow("data home") << "~/dati" << "~/casa" << "~/dati/quorvia";
    QTest::newRow("no data home: under the home folder") << "" << "~/casa" << "~/casa/.local/share/quorvia";
    QTest::newRow("a relative data home is ignored") << "dati" << "~/casa" << "~/casa/.local/share/quorvia";
    QTest::newRow("a backslash is part of the home's name") << "" << "~/a\\b" << "~/a\\b/.local/share/quorvia";
    QTest::newRow("a relative home gives none") << "" << "casa" << "";
}

// Where the records live, from the environment, made when missing.
void TestToolkit::dataFolder()
{
    QFETCH(QString, dataHome);
    QFETCH(QString, home);
    QFETCH(QString, folder);
    QTemporaryDir top;
    const auto at = [&top](QString path) { return path.startsWith(u'~') ? path.replace(0, 1, top.path()) : path; };
    const QByteArray oldHome = qgetenv("HOME"), oldData = qgetenv("XDG_DATA_HOME");
    // A relative folder, were it taken, would be made in the temporary one.
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(top.path());
    qputenv("HOME", QFile::encodeName(at(home)));
    if (dataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", QFile::encodeName(at(dataHome)));
    const QString got = kit::userDataDirectory();
    QDir::setCurrent(oldCurrent);
    qputenv("HOME", oldHome);
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
    QCOMPARE(got, at(folder));
    if (!folder.isEmpty())
        QVERIFY(QFileInfo(got).isDir());
}

void TestToolkit::joinPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("joined");
    QTest::newRow("record") << "/home/u/.local/share/quorvia" << "\\velmor.txt"
                            << "/home/u/.local/share/quorvia/velmor.txt";
    QTest::newRow("backslash in the folder's name") << "/home/a\\b" << "\\suoni\\laser.wav"
                                                    << "/home/a\\b/suoni/laser.wav";
    QTest::newRow("folder ends in a separator") << "/opt/q/" << "\\\\avelmor.txt" << "/opt/q/avelmor.txt";
    QTest::newRow("root") << "/" << "\\velmor.txt" << "/velmor.txt";
    QTest::newRow("no separator in the own text") << "/opt/q" << "suoni\\sparo.wav" << "/opt/q/suoni/sparo.wav";
}

void TestToolkit::joinPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, own);
    QFETCH(QString, joined);
    QCOMPARE(kit::joinPath(folder, own), joined);
}

void TestToolkit::codePage_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("readBack");
    const auto u = [](const char* utf8) { return QString::fromUtf8(utf8); };
    QTest::newRow("plain") << "Anna" << QByteArray("Anna") << "Anna";
    QTest::newRow("accent typed apart") << u("Nicol\u00F2 e\u0301") << QByteArray("Nicol\xF2 \xE9")
                                        << u("Nicol\u00F2 \u00E9");
    QTest::newRow("euro, first of the high bytes") << u("\u20AC") << QByteArray("\x80") << u("\u20AC");
    QTest::newRow("last of the high bytes") << u("\u0178") << QByteArray("\x9F") << u("\u0178");
    QTest::newRow("C1 controls are not in the code page") << u("\u0080\u009F") << QByteArray("??") << "??";
    QTest::newRow("no-break space") << u("a\u00A0b") << QByteArray("a\xA0" "b") << u("a\u00A0b");
    QTest::newRow("top of the code page") << u("\u00FF") << QByteArray("\xFF") << u("\u00FF");
    QTest::newRow("outside the code page") << u("\u03A9\u0100") << QByteArray("??") << "??";
    QTest::newRow("outside the basic plane is one mark") << u("a\U0001F600b") << QByteArray("a?b") << "a?b";
    QTest::newRow("a lone high surrogate eats nothing")
        << (QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b")) << QByteArray("a?b") << "a?b";
    // The five bytes the code page leaves undefined stand for the C1 control
    // of that value, both ways.
    QTest::newRow("undefined bytes") << u("\u0081\u008D\u008F\u0090\u009D") << QByteArray("\x81\x8D\x8F\x90\x9D")
                                     << u("\u0081\u008D\u008F\u0090\u009D");
}

// What a name becomes on disk and what is read back from those bytes.
void TestToolkit::codePage()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readBack);
    QCOMPARE(kit::Ansi::encode(typed), bytes);
    QCOMPARE(kit::Ansi::decode(bytes), readBack);
}

// The desktop's services: the real boxes, a generator seeded anew at each
// start, sound, the data folder for the records, the program's folder, and
// an end that leaves the process.
void TestToolkit::desktopPlatformIsWired()
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    kit::DesktopPlatform one;
    kit::DesktopPlatform two;
    kit::Platform& p = one.platform();
    QVERIFY(dynamic_cast<kit::QtDialogs*>(p.dialogs));
    QVERIFY(p.sound);
    QVERIFY(p.random);
    QVERIFY(p.files == nullptr);
    QCOMPARE(p.windowsDirectory(), data.path() + QStringLiteral("/quorvia"));
    QCOMPARE(p.appPath, QCoreApplication::applicationDirPath());
    QVERIFY(p.end.target<void (*)(int)>() && *p.end.target<void (*)(int)>() == &kit::endProcess);
    QVERIFY(draws(*p.random) != draws(*two.platform().random));
    qunsetenv("XDG_DATA_HOME");
}

void TestToolkit::applicationSettings()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    kit::setUpApplication(*app);
    // The desktop matches the window to its entry by this name.
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.quorvia.Quorvia"));
    QVERIFY(!QGuiApplication::windowIcon().isNull());
    // The main window is gone while a new game asks the name again: closing
    // that box must not end the program.
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    QCOMPARE(QLocale().language(), QLocale::Italian);
}

void TestToolkit::endLeavesWithItsStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("normal end") << 0;
    QTest::newRow("after an error report") << 1;
}

// The desktop's End, in a child process of this test: the status reaches the
// parent, and what was written before it is not lost in a buffer.
void TestToolkit::endLeavesWithItsStatus()
{
    QFETCH(int, status);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--end"), QString::number(status)});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), status);
    QCOMPARE(child.readAllStandardOutput(), QByteArray("fine"));
}

int main(int argc, char** argv)
{
    // The child of endLeavesWithItsStatus: writes into the buffered output,
    // then ends with the status given.
    if (argc == 3 && qstrcmp(argv[1], "--end") == 0) {
        std::fputs("fine", stdout);
        kit::endProcess(std::atoi(argv[2]));
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestToolkit test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_toolkit.moc"
