// The countdown: from 00:15:00 one second a tick, and one tick after
// 00:00:00 the exit routine, once.

#include "formwindow.h"
#include "gara.h"

#include <QTest>

namespace {

// The display with this many seconds left.
QString mostra(int secondiRimasti)
{
    return QStringLiteral("00:%1:%2")
        .arg(secondiRimasti / 60, 2, 10, QChar(u'0'))
        .arg(secondiRimasti % 60, 2, 10, QChar(u'0'));
}

void tic(game::Tavola& tavola, int volte)
{
    for (int i = 0; i < volte; ++i)
        tavola.Timer1.fire();
}

} // namespace

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void quindiciMinuti_data();
    void quindiciMinuti();
    void unSoloSaluto_data();
    void unSoloSaluto();
    void ilTempoCorreDuranteIlSaluto();
    void salutoAFinestraRidotta_data();
    void salutoAFinestraRidotta();
};

void TestClock::quindiciMinuti_data()
{
    QTest::addColumn<bool>("gioca");
    QTest::newRow("play never started") << false;
    QTest::newRow("play started") << true;
}

void TestClock::quindiciMinuti()
{
    QFETCH(bool, gioca);
    const QMap<int, QString> esempio = {
        {1, "00:14:59"},   {2, "00:14:58"},   {59, "00:14:01"},  {60, "00:14:00"},  {61, "00:13:59"},
        {840, "00:01:00"}, {841, "00:00:59"}, {899, "00:00:01"}, {900, "00:00:00"},
    };
    Gara g;
    g.avvia();
    QCOMPARE(g.tavola.lblconto.caption(), QStringLiteral("00:15:00"));
    QVERIFY(g.tavola.Timer1.enabled());
    QCOMPARE(g.tavola.Timer1.interval(), 1000);
    if (gioca) {
        g.tavola.windowClicked();
        QVERIFY(g.tavola.Timer2.enabled());
    }

    for (int n = 1; n <= 900; ++n) {
        g.tavola.Timer1.fire();
        const QString display = g.tavola.lblconto.caption();
        QCOMPARE(display, mostra(900 - n));
        if (esempio.contains(n))
            QCOMPARE(display, esempio[n]);
    }
    QVERIFY(!g.tavola.hasEnded());
    QVERIFY(g.dopoIlSaluto().isEmpty());

    // The 901st tick runs the exit routine with the display left as it was.
    QString durante;
    g.t.dialogs.whileOpen([&] {
        durante = g.tavola.lblconto.caption();
        return kit::mbResultOk;
    });
    g.tavola.Timer1.fire();
    QCOMPARE(durante, QStringLiteral("00:00:00"));
    QCOMPARE(g.dopoIlSaluto(), QStringList{saluto});
    QVERIFY(g.tavola.hasEnded());
    QCOMPARE(g.tavola.endStatus(), 0);
}

void TestClock::unSoloSaluto_data()
{
    QTest::addColumn<bool>("premeExit");
    QTest::newRow("time up") << false;
    QTest::newRow("exit pressed at 00:00:00") << true;
}

void TestClock::unSoloSaluto()
{
    QFETCH(bool, premeExit);
    Gara g;
    g.avvia();
    g.tavola.Punteggio.setCaption(QStringLiteral(" 7"));
    tic(g.tavola, 900);
    // The ticks go on while the goodbye is open, and the clock stays at its
    // end: no second goodbye, no field below zero.
    QString durante;
    g.t.dialogs.whileOpen([&] {
        tic(g.tavola, 3);
        durante = g.tavola.lblconto.caption();
        return kit::mbResultOk;
    });
    if (premeExit)
        g.tavola.cmdExit.click();
    else
        g.tavola.Timer1.fire();
    QCOMPARE(durante, QStringLiteral("00:00:00"));
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    QCOMPARE(g.t.ends, 1);
    QCOMPARE(g.file("avelmor.txt"), QByteArray(" 7\r\n"));
}

void TestClock::ilTempoCorreDuranteIlSaluto()
{
    Gara g;
    g.avvia();
    tic(g.tavola, 1);
    QString durante;
    g.t.dialogs.whileOpen([&] {
        tic(g.tavola, 2);
        durante = g.tavola.lblconto.caption();
        return kit::mbResultOk;
    });
    g.tavola.cmdExit.click();
    QCOMPARE(durante, QStringLiteral("00:14:57"));
    QVERIFY(g.tavola.hasEnded());
}

void TestClock::salutoAFinestraRidotta_data()
{
    QTest::addColumn<bool>("ridotta");
    QTest::newRow("window shown") << false;
    QTest::newRow("window minimised") << true;
}

// The time can run out while the window is minimised: the goodbye then
// stands alone on the screen, since a window manager that hides the boxes of
// a minimised window would hide it too. Shown, the window owns its box.
void TestClock::salutoAFinestraRidotta()
{
    QFETCH(bool, ridotta);
    Gara g;
    g.avvia();
    QWidget* finestra = g.tavola.window();
    QVERIFY(finestra && finestra->isVisible());
    if (ridotta) {
        finestra->showMinimized();
        QVERIFY(finestra->isMinimized());
    }
    tic(g.tavola, 900);
    QWidget* proprietario = finestra;
    g.t.dialogs.whileOpen([&] {
        proprietario = g.t.dialogs.owner();
        return kit::mbResultOk;
    });
    g.tavola.Timer1.fire();
    QCOMPARE(g.dopoIlSaluto(), QStringList{saluto});
    QCOMPARE(proprietario, ridotta ? nullptr : finestra);
}

QTEST_MAIN(TestClock)
#include "tst_clock.moc"
