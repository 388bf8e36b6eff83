// Start-up, a new game from the menu, the close button and the minimised
// caption, answered from a script.

#include "formwindow.h"
#include "gara.h"

#include <QCoreApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QTest>

namespace {

const QString domandaNome = QStringLiteral("Come ti chiami?");
const QString domandaNuovaGara = QStringLiteral("INIZIAMO UNA NUOVA GARA  ?");

QString benvenuto(const QString& nome)
{
    return QStringLiteral(" ") + nome + QStringLiteral(" vediamo se sei un vero campione  ");
}

// Which of the six targets are visible.
QList<bool> bersagliVisibili(game::Tavola& t)
{
    return {t.paricmd.visible(),    t.paricmd1.visible(),    t.paricmd2.visible(),
            t.disparicmd.visible(), t.disparicmd1.visible(), t.disparicmd2.visible()};
}

// What a box sees of the game while it is open.
struct Scorcio {
    bool finestraVisibile = true;
    bool timer1 = true;
    bool timer2 = true;
};

Scorcio guarda(game::Tavola& t)
{
    return {t.window() && t.window()->isVisible(), t.Timer1.enabled(), t.Timer2.enabled()};
}

// A game under way: play started, one hit, some seconds gone.
void inGioco(Gara& g)
{
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    g.avvia(QStringLiteral("Anna"));
    g.tavola.windowClicked();
    g.tavola.paricmd.click();
    for (int i = 0; i < 5; ++i)
        g.tavola.Timer1.fire();
}

} // namespace

class TestLifecycle : public QObject {
    Q_OBJECT
private slots:
    void avvio_data();
    void avvio();
    void nuovaGaraSi();
    void nuovaGaraNo();
    void nuovaGaraSiConUnRecordNonLoRegistra();
    void chiusuraFinisceSubito();
    void ridimensiona_data();
    void ridimensiona();
    void nomeSuUnaRiga();
};

void TestLifecycle::avvio_data()
{
    QTest::addColumn<QString>("nome");
    QTest::newRow("a name") << "Anna";
    QTest::newRow("cancelled") << "";
}

void TestLifecycle::avvio()
{
    QFETCH(QString, nome);
    Gara g;
    Scorcio alNome, alSaluto;
    g.t.dialogs.whileInputOpen([&] {
        alNome = guarda(g.tavola);
        return nome;
    });
    g.t.dialogs.whileOpen([&] {
        alSaluto = guarda(g.tavola);
        return kit::mbResultOk;
    });
    g.tavola.start();

    // Both boxes come while no window of the game shows and no timer runs.
    QCOMPARE(g.t.dialogs.prompts(), (QStringList{domandaNome, benvenuto(nome)}));
    QCOMPARE(g.t.dialogs.boxes[0].kind, Box::Input);
    QCOMPARE(g.t.dialogs.boxes[0].title, QStringLiteral("Quorvia"));
    QCOMPARE(g.t.dialogs.boxes[1].buttons, kit::mbOkOnly);
    QCOMPARE(g.t.dialogs.boxes[1].title, QStringLiteral("Quorvia"));
    for (const Scorcio& s : {alNome, alSaluto}) {
        QVERIFY(!s.finestraVisibile);
        QVERIFY(!s.timer1);
        QVERIFY(!s.timer2);
    }

    QVERIFY(g.tavola.window()->isVisible());
    QCOMPARE(g.tavola.lblnome1.caption(), nome);
    QCOMPARE(g.tavola.lblconto.caption(), QStringLiteral("00:15:00"));
    QCOMPARE(g.tavola.Punteggio.caption(), QStringLiteral("0"));
    QCOMPARE(g.tavola.lblpunti.caption(), QString());
    QCOMPARE(g.tavola.lblnome.caption(), QString());
    QCOMPARE(bersagliVisibili(g.tavola), QList<bool>(6, false));
    QVERIFY(g.tavola.Timer1.enabled());
    QVERIFY(!g.tavola.Timer2.enabled());
}

void TestLifecycle::nuovaGaraSi()
{
    Gara g;
    inGioco(g);
    QCOMPARE(g.tavola.Punteggio.caption(), QStringLiteral(" 1"));
    QCOMPARE(g.tavola.lblconto.caption(), QStringLiteral("00:14:55"));
    QPointer<kit::FormWindow> vecchia = g.tavola.window();
    // The record is read anew: another copy of the game raised it meanwhile.
    g.scrivi("avelmor.txt", " 20\r\n");
    const auto file = Gara::istantanea(g.t.recordDir);
    g.t.dialogs.boxes.clear();

    Scorcio alNome;
    g.t.dialogs.answer(kit::mbResultYes);
    g.t.dialogs.whileInputOpen([&] {
        alNome = guarda(g.tavola);
        return QStringLiteral("Bea");
    });
    g.tavola.Next.click();

    QCOMPARE(g.t.dialogs.prompts(), (QStringList{domandaNuovaGara, domandaNome, benvenuto(QStringLiteral("Bea"))}));
    QCOMPARE(g.t.dialogs.boxes[0].title, QStringLiteral("INIZIARE NUOVA GARA"));
    QCOMPARE(g.t.dialogs.boxes[0].buttons, 292);
    QVERIFY(!alNome.finestraVisibile);
    QVERIFY(!alNome.timer1);
    QVERIFY(vecchia.isNull() || !vecchia->isVisible());

    QVERIFY(!g.tavola.hasEnded());
    QVERIFY(g.tavola.window()->isVisible());
    QCOMPARE(g.tavola.lblnome1.caption(), QStringLiteral("Bea"));
    QCOMPARE(g.tavola.lblconto.caption(), QStringLiteral("00:15:00"));
    QCOMPARE(g.tavola.Punteggio.caption(), QStringLiteral("0"));
    QCOMPARE(g.tavola.punti, kit::Integer(0));
    QCOMPARE(g.tavola.lblpunti.caption(), QStringLiteral(" 20\r\n"));
    QCOMPARE(bersagliVisibili(g.tavola), QList<bool>(6, false));
    QVERIFY(g.tavola.Timer1.enabled());
    QVERIFY(!g.tavola.Timer2.enabled());
    QCOMPARE(Gara::istantanea(g.t.recordDir), file);

    // The fresh clock runs.
    g.tavola.Timer1.fire();
    QCOMPARE(g.tavola.lblconto.caption(), QStringLiteral("00:14:59"));
}

void TestLifecycle::nuovaGaraNo()
{
    Gara g;
    inGioco(g);
    const auto visibili = bersagliVisibili(g.tavola);
    kit::FormWindow* finestra = g.tavola.window();
    g.t.dialogs.boxes.clear();

    g.t.dialogs.answer(kit::mbResultNo);
    g.tavola.Next.click();

    QCOMPARE(g.t.dialogs.prompts(), QStringList{domandaNuovaGara});
    QCOMPARE(g.tavola.window(), finestra);
    QCOMPARE(g.tavola.lblnome1.caption(), QStringLiteral("Anna"));
    QCOMPARE(g.tavola.lblconto.caption(), QStringLiteral("00:14:55"));
    QCOMPARE(g.tavola.Punteggio.caption(), QStringLiteral(" 1"));
    QCOMPARE(bersagliVisibili(g.tavola), visibili);
    QVERIFY(g.tavola.Timer1.enabled());
    QVERIFY(g.tavola.Timer2.enabled());
}

// A score that beats the record is thrown away by a new game: the files keep
// their bytes and the new game shows the old record.
void TestLifecycle::nuovaGaraSiConUnRecordNonLoRegistra()
{
    Gara g;
    inGioco(g);
    g.tavola.Punteggio.setCaption(QStringLiteral(" 99"));
    const auto file = Gara::istantanea(g.t.recordDir);
    g.t.dialogs.boxes.clear();
    g.t.dialogs.answer(kit::mbResultYes);
    g.t.dialogs.answer(QStringLiteral("Bea"));
    g.tavola.Next.click();

    QVERIFY(!g.tavola.hasEnded());
    QCOMPARE(g.t.dialogs.prompts(), (QStringList{domandaNuovaGara, domandaNome, benvenuto(QStringLiteral("Bea"))}));
    QCOMPARE(Gara::istantanea(g.t.recordDir), file);
    QCOMPARE(g.tavola.lblpunti.caption(), QStringLiteral(" 12\r\n"));
    QCOMPARE(g.tavola.lblnome.caption(), QStringLiteral("Gino\r\n"));
}

void TestLifecycle::chiusuraFinisceSubito()
{
    Gara g;
    inGioco(g);
    g.tavola.Punteggio.setCaption(QStringLiteral(" 99"));
    const auto file = Gara::istantanea(g.t.recordDir);

    g.tavola.window()->close();

    QVERIFY(g.tavola.hasEnded());
    QCOMPARE(g.tavola.endStatus(), 0);
    QVERIFY(g.dopoIlSaluto().isEmpty());
    QCOMPARE(Gara::istantanea(g.t.recordDir), file);
}

void TestLifecycle::ridimensiona_data()
{
    QTest::addColumn<bool>("riduci");
    QTest::addColumn<QString>("titolo");
    QTest::newRow("minimised") << true << "Quorvia";
    QTest::newRow("resized") << false << "altro";
}

void TestLifecycle::ridimensiona()
{
    QFETCH(bool, riduci);
    QFETCH(QString, titolo);
    Gara g;
    g.avvia();
    g.tavola.setCaption(QStringLiteral("altro"));
    QWidget* finestra = g.tavola.window();
    if (riduci) {
        finestra->setWindowState(Qt::WindowMinimized);
    } else {
        QResizeEvent e(finestra->size() + QSize(40, 40), finestra->size());
        QCoreApplication::sendEvent(finestra, &e);
    }
    QCOMPARE(g.tavola.caption(), titolo);
    // Restored, the caption stays as it is.
    finestra->setWindowState(Qt::WindowNoState);
    QCOMPARE(g.tavola.caption(), titolo);
}

// A pasted name with line breaks (also Unicode's line and paragraph
// separators) or other control characters shows on one
// line: each of them is a blank, in the greeting and beside "Sfidante".
void TestLifecycle::nomeSuUnaRiga()
{
    Gara g;
    g.avvia(QStringLiteral("Anna\nBianchi\r\n\tTre") + QChar(0x2028) + QStringLiteral("Quattro") + QChar(0x2029)
            + QStringLiteral("Cinque"));
    const QString riga = QStringLiteral("Anna Bianchi   Tre Quattro Cinque");
    QCOMPARE(g.t.dialogs.prompts(), (QStringList{domandaNome, benvenuto(riga)}));
    QCOMPARE(g.tavola.lblnome1.caption(), riga);
}

QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
