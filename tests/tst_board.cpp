// The board's state: the numbering rules, the deal at activation, the score
// display and the background painter.

#include "clientarea.h"
#include "formwindow.h"
#include "banco.h"
#include "plancia.h"

#include <QApplication>
#include <QTest>

#include <set>

using board::Plancia;

namespace {

// Resizes the window so that its client area gets the given size.
void resizeClient(Plancia& p, QSize size)
{
    kit::FormWindow* w = p.window();
    const QSize frame = w->size() - p.clientArea()->size();
    // The window asks for a fixed size, which a desktop may still override
    // (a tiling one): lifted here, as such a desktop would.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w->resize(size + frame);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

} // namespace

class TestBoard : public QObject {
    Q_OBJECT
private slots:
    void numberingRule_data();
    void numberingRule();
    void activationDeal_data();
    void activationDeal();
    void activationAfterAnotherGame();
    void scoreDisplay_data();
    void scoreDisplay();
    void gradient_data();
    void gradient();
    void backgroundVariantKeepsTheRoutinesTint();
    void repaintDrawsWithItsOwnSettings_data();
    void repaintDrawsWithItsOwnSettings();
};

void TestBoard::numberingRule_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("click");
    QTest::addColumn<int>("smallest");
    QTest::addColumn<int>("largest");
    QTest::addColumn<int>("remainder");
    // The targets in the order of the deal at activation.
    QTest::newRow("disparicmd, activation") << 0 << false << 4 << 301 << 1;
    QTest::newRow("disparicmd1, activation") << 1 << false << 5 << 302 << 2;
    QTest::newRow("disparicmd2, activation") << 2 << false << 4 << 301 << 1;
    QTest::newRow("paricmd, activation") << 3 << false << 3 << 300 << 0;
    QTest::newRow("paricmd1, activation") << 4 << false << 3 << 450 << 0;
    QTest::newRow("paricmd2, activation") << 5 << false << 3 << 300 << 0;
    QTest::newRow("disparicmd, miss") << 0 << true << 2 << 89 << 2;
    QTest::newRow("disparicmd1, miss") << 1 << true << 902 << 902 << 2;
    QTest::newRow("disparicmd2, miss") << 2 << true << 1 << 898 << 1;
    QTest::newRow("paricmd, hit") << 3 << true << 3 << 300 << 0;
    QTest::newRow("paricmd1, hit") << 4 << true << 9 << 306 << 0;
    QTest::newRow("paricmd2, hit") << 5 << true << 9 << 126 << 0;
}

void TestBoard::numberingRule()
{
    QFETCH(int, target);
    QFETCH(bool, click);
    QFETCH(int, smallest);
    QFETCH(int, largest);
    QFETCH(int, remainder);
    const Plancia::Bersaglio& b = Plancia::bersagli[target];
    const board::Regola& rule = click ? b.click : b.attivazione;
    QCOMPARE(int(rule.valore(0.0f)), smallest);
    QCOMPARE(int(rule.valore(justBelowOne)), largest);
    // A sweep of the draws never leaves the range nor the remainder.
    constexpr int steps = 1 << 14;
    for (int i = 0; i < steps; ++i) {
        const int v = rule.valore(kit::Single(i) / steps);
        QVERIFY2(v >= smallest && v <= largest, qPrintable(QString::number(v)));
        QCOMPARE(v % 3, remainder);
    }
}

void TestBoard::activationDeal_data()
{
    QTest::addColumn<float>("draw");
    QTest::addColumn<QList<int>>("numbers");
    QTest::newRow("every draw 0") << 0.0f << QList<int>{4, 5, 4, 3, 3, 3};
    QTest::newRow("every draw just below 1") << justBelowOne << QList<int>{301, 302, 301, 300, 450, 300};
}

void TestBoard::activationDeal()
{
    QFETCH(float, draw);
    QFETCH(QList<int>, numbers);
    TestPlatform t;
    Plancia p(t.platform);
    // Loaded but not yet shown: the design's caption is still on the button.
    QCOMPARE(p.disparicmd1.caption(), QStringLiteral("63"));
    p.punti = 9;
    p.Punteggio.setCaption(QStringLiteral("9"));
    t.random.draws({draw, draw, draw, draw, draw, draw});
    p.show();

    // Each reseed with the preset comes right before its own draw; the
    // repaint follows.
    const QStringList deal{"randomize 22", "rnd", "randomize 25",  "rnd", "randomize 31",  "rnd",
                           "randomize 303", "rnd", "randomize 201", "rnd", "randomize 399", "rnd"};
    QCOMPARE(t.random.calls.mid(0, deal.size()), deal);
    QCOMPARE(t.random.calls.value(deal.size()), QStringLiteral("randomize"));

    const kit::Integer* variables[] = {&p.numDispari, &p.numDispari1, &p.numDispari2,
                                  &p.numPari,    &p.numPari1,    &p.numPari2};
    const kit::CommandButton* buttons[] = {&p.disparicmd, &p.disparicmd1, &p.disparicmd2,
                                           &p.paricmd,    &p.paricmd1,    &p.paricmd2};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(int(*variables[i]), numbers[i]);
        QCOMPARE(buttons[i]->caption(), QString::number(numbers[i]));
        // Activation shows nothing: the targets stay hidden until play starts.
        QVERIFY(!buttons[i]->visible());
    }
    QCOMPARE(int(p.punti), 0);
    QCOMPARE(p.Punteggio.caption(), QStringLiteral("0"));
    QVERIFY(!p.Timer2.enabled());
}

void TestBoard::activationAfterAnotherGame()
{
    Banco b;
    b.p.punti = -7;
    b.p.Punteggio.setCaption(QStringLiteral(" -7"));
    b.p.unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    b.t.random.draws({0, 0, 0, 0, 0, 0});
    b.p.show();
    QCOMPARE(int(b.p.punti), 0);
    QCOMPARE(b.p.Punteggio.caption(), QStringLiteral("0"));
    QCOMPARE(b.t.random.calls.value(0), QStringLiteral("randomize 22"));
    QCOMPARE(b.p.disparicmd1.caption(), QStringLiteral("5"));
}

void TestBoard::scoreDisplay_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("caption");
    QTest::newRow("activation") << "activation" << 12 << 0 << "0";
    QTest::newRow("hit from -3") << "hit" << -3 << -2 << " -2";
    QTest::newRow("hit from -4") << "hit" << -4 << -3 << " -3";
    QTest::newRow("hit from 0") << "hit" << 0 << 1 << " 1";
    QTest::newRow("first miss") << "miss" << 0 << -4 << "-4";
    QTest::newRow("miss from 5") << "miss" << 5 << 1 << "1";
}

void TestBoard::scoreDisplay()
{
    QFETCH(QString, event);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QString, caption);
    Banco b;
    b.p.punti = kit::Integer(before);
    if (event == QLatin1String("activation"))
        b.p.Form_Activate();
    else if (event == QLatin1String("hit"))
        b.p.paricmd1_Click();
    else
        b.p.disparicmd2_Click();
    QCOMPARE(int(b.p.punti), after);
    QCOMPARE(b.p.Punteggio.caption(), caption);
}

void TestBoard::gradient_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QList<float>>("draws");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    // The design's size with the worked example's tint.
    QTest::newRow("design size") << QSize() << QList<float>{0.35f, 0.0f} << 3 << 0;
    // A red factor of 0 is drawn again, every time; green is drawn once.
    QTest::newRow("narrow, red redrawn") << QSize(240, 672) << QList<float>{0.0f, 0.05f, justBelowOne, justBelowOne}
                                         << 9 << 9;
    QTest::newRow("wide") << QSize(1500, 700) << QList<float>{0.1f, 0.55f} << 1 << 5;
    QTest::newRow("wide and low") << QSize(1100, 300) << QList<float>{0.5f, 0.25f} << 5 << 2;
}

void TestBoard::gradient()
{
    QFETCH(QSize, client);
    QFETCH(QList<float>, draws);
    QFETCH(int, red);
    QFETCH(int, green);
    Banco b;
    Plancia& p = b.p;
    if (client.isValid()) {
        resizeClient(p, client);
        QCOMPARE(p.clientArea()->size(), client);
    }
    client = p.clientArea()->size();
    p.paricmd2.setBackColor(board::rosso);
    p.lblMessage.setCaption(QStringLiteral("messaggio"));
    for (float d : draws)
        b.t.random.draw(d);
    p.cmdNext_Click();

    QCOMPARE(int(p.tintaRosso), red);
    QCOMPARE(int(p.tintaVerde), green);
    QStringList calls{"randomize"};
    for (int i = 0; i < draws.size(); ++i)
        calls << "rnd";
    QCOMPARE(b.t.random.calls, calls);
    QCOMPARE(p.paricmd2.backColor(), board::ciano);
    QCOMPARE(p.lblMessage.caption(), QString());
    QCOMPARE(p.scaleMode(), kit::scaleUser);
    QCOMPARE(p.scaleHeight(), 512.0f);
    QCOMPARE(p.scaleWidth(), kit::Single(client.width()));

    // Every pixel of the client area, left edge to right edge, top to bottom,
    // carries the tint; blue climbs from 0 at the top to 255 at the bottom
    // through every band.
    const QImage& image = p.image();
    const qreal dpr = image.devicePixelRatio();
    const int w = int(client.width() * dpr);
    const int h = int(client.height() * dpr);
    QVERIFY(image.width() >= w && image.height() >= h);
    std::set<int> blues;
    int previous = 0;
    for (int y = 0; y < h; ++y) {
        const QRgb row = image.pixel(0, y);
        for (int x = 0; x < w; ++x)
            if (image.pixel(x, y) != row)
                QFAIL(qPrintable(QStringLiteral("row %1 changes at x %2").arg(y).arg(x)));
        QCOMPARE(qRed(row), 20 * red);
        QCOMPARE(qGreen(row), 20 * green);
        QVERIFY(qBlue(row) >= previous);
        previous = qBlue(row);
        blues.insert(qBlue(row));
    }
    QCOMPARE(qBlue(image.pixel(0, 0)), 0);
    QCOMPARE(qBlue(image.pixel(0, h - 1)), 255);
    QCOMPARE(int(blues.size()), 256);
}

void TestBoard::backgroundVariantKeepsTheRoutinesTint()
{
    Banco b;
    Plancia& p = b.p;
    b.t.random.draws({0.35f, 0.0f});
    p.cmdNext_Click();
    QCOMPARE(int(p.tintaRosso), 3);
    QCOMPARE(int(p.tintaVerde), 0);
    p.paricmd2.setBackColor(board::rosso);
    p.lblMessage.setCaption(QStringLiteral("messaggio"));
    b.t.random.clear();

    // The laser sounds after both factors are drawn and before any band is
    // painted.
    QStringList callsAtSound;
    QRgb topAtSound = 0;
    b.t.sound.onPlay = [&](const QString&) {
        callsAtSound = b.t.random.calls;
        topAtSound = p.image().pixel(0, 0);
    };
    b.t.random.draws({0.0f, 0.75f, 0.45f});
    p.Form_Click();

    QCOMPARE(b.t.sound.played, QStringList{"/opt/quorvia/suoni/laser.wav"});
    QCOMPARE(callsAtSound, (QStringList{"randomize", "rnd", "rnd", "rnd"}));
    QCOMPARE(qRed(topAtSound), 60);
    QCOMPARE(int(p.tintaRosso), 3);
    QCOMPARE(int(p.tintaVerde), 0);
    const QImage& image = p.image();
    const int bottom = int(p.clientArea()->height() * image.devicePixelRatio()) - 1;
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(140, 80, 0));
    QCOMPARE(QColor(image.pixel(0, bottom)), QColor(140, 80, 255));
    QCOMPARE(p.paricmd2.backColor(), board::rosso);
    QCOMPARE(p.lblMessage.caption(), QString());
    QCOMPARE(p.scaleMode(), kit::scaleUser);
    QCOMPARE(p.scaleHeight(), 512.0f);
}

void TestBoard::repaintDrawsWithItsOwnSettings_data()
{
    QTest::addColumn<bool>("variant");
    QTest::newRow("repaint routine") << false;
    QTest::newRow("background click") << true;
}

// Whatever drawing settings the window holds, a repaint sets its own: the
// bands replace what lies beneath (no raster operation), and a pen kept inside
// each band (no band spills into its neighbours); every row shows exactly the
// band its middle lies in.
void TestBoard::repaintDrawsWithItsOwnSettings()
{
    QFETCH(bool, variant);
    Banco b;
    Plancia& p = b.p;
    p.setAutoRedraw(false);
    p.setDrawStyle(kit::drawSolid);
    p.setDrawMode(7);
    p.setDrawWidth(5);
    b.t.random.draws({0.35f, 0.0f});
    if (variant)
        p.Form_Click();
    else
        p.cmdNext_Click();

    const QImage& image = p.image();
    const int h = int(p.clientArea()->height() * image.devicePixelRatio());
    const double rowsPerBand = h / 256.0;
    for (int y = 0; y < h; ++y) {
        const double band = (y + 0.5) / rowsPerBand;
        const int k = int(band);
        const QColor shown = image.pixelColor(image.width() / 2, y);
        // A row whose middle is a band's edge may take either band.
        const bool edge = band - k < 1e-9 && k > 0;
        if (shown != QColor(60, 0, k) && !(edge && shown == QColor(60, 0, k - 1)))
            QFAIL(qPrintable(QStringLiteral("row %1 shows %2, band %3").arg(y).arg(shown.name()).arg(k)));
    }
    // The persistent image and the pen width leave no mark on one repaint's
    // bands; the window keeps them for what it draws next.
    QVERIFY(p.autoRedraw());
    QCOMPARE(p.drawStyle(), kit::drawInsideSolid);
    QCOMPARE(p.drawMode(), kit::drawCopyPen);
    QCOMPARE(p.drawWidth(), 2);
}

QTEST_MAIN(TestBoard)
#include "tst_board.moc"
