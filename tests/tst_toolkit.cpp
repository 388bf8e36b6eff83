// The toolkit layer: the form's lifecycle, its scale, its dispatch of events,
// and the conversions of the runtime.

#include "form.h"
#include "label.h"
#include "commandbutton.h"
#include "runtime.h"
#include "testplatform.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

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
class Modulo final : public kit::Form {
public:
    explicit Modulo(kit::Platform& p) : Form(p, prova) {}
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

} // namespace

class TestToolkit : public QObject {
    Q_OBJECT
private slots:
    void firstTouchLoadsTheFormAndLoadRunsToItsEnd();
    void activateOnlyAfterALoad();
    void unloadKeepsVariablesAndShowLoadsAgain();
    void userScaleTurnsTop256IntoTheMiddle();
    void disabledButtonClickReachesTheForm();
    void labelClickStaysWithTheLabel();
    void doubleClickIsTwoClicks();
    void resizingMovesNoControl();
    void endStopsEveryStatementAfterIt();
    void runtimeErrorIsReportedAndEndsWithFailure();
    void cint_data();
    void cint();
    void val_data();
    void val();
    void nativePath_data();
    void nativePath();
};

void TestToolkit::firstTouchLoadsTheFormAndLoadRunsToItsEnd()
{
    TestPlatform t;
    Modulo m(t.platform);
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
    Modulo m(t.platform);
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
    Modulo m(t.platform);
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
    Modulo m(t.platform);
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

void TestToolkit::disabledButtonClickReachesTheForm()
{
    TestPlatform t;
    Modulo m(t.platform);
    m.start();
    QWidget* client = m.window()->centralWidget();
    const QPoint onDisabled = m.spento.widget()->geometry().center();
    QCOMPARE(client->childAt(onDisabled), nullptr);
    QTest::mouseClick(client, Qt::LeftButton, {}, onDisabled);
    QCOMPARE(m.click, 1);
}

void TestToolkit::labelClickStaysWithTheLabel()
{
    TestPlatform t;
    Modulo m(t.platform);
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
    Modulo m(t.platform);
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
    Modulo m(t.platform);
    m.start();
    const QRect before = m.bottone.widget()->geometry();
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
    Modulo m(t.platform);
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
    Modulo m(t.platform);
    m.start();
    m.bottone.onClick([] { kit::cint(40000); });
    m.bottone.click();
    QCOMPARE(m.endStatus(), 1);
    QCOMPARE(t.dialogs.boxes.size(), 1);
    QVERIFY(t.dialogs.boxes.last().prompt.contains(QStringLiteral("Overflow")));
}

void TestToolkit::cint_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("stored");
    QTest::newRow("half rounds to even, down") << 2.5 << 2;
    QTest::newRow("half rounds to even, up") << 3.5 << 4;
    QTest::newRow("negative half") << -2.5 << -2;
    QTest::newRow("largest") << 32767.0 << 32767;
    QTest::newRow("smallest") << -32768.0 << -32768;
}

void TestToolkit::cint()
{
    QFETCH(double, value);
    QFETCH(int, stored);
    QCOMPARE(int(kit::cint(value)), stored);
}

void TestToolkit::val_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::newRow("stored record") << " 12\r\n" << 12.0;
    QTest::newRow("negative record") << "-4\r\n" << -4.0;
    QTest::newRow("number then letter") << "7x" << 7.0;
    QTest::newRow("garbage") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("decimal") << " 2.5e1z" << 25.0;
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

QTEST_MAIN(TestToolkit)
#include "tst_toolkit.moc"
