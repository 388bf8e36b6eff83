// Start-up, a new game from the menu, the close button and the minimised
// caption, answered from a script.

#include "ansi.h"
#include "filefaults.h"
#include "formwindow.h"
#include "gara.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QResizeEvent>
#include <QTest>

#include <optional>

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
    void nomeSuUnaRiga_data();
    void nomeSuUnaRiga();
    void messaggiDelRecord_data();
    void messaggiDelRecord();
    void nuovaGaraDopoUnCaricamento_data();
    void nuovaGaraDopoUnCaricamento();
    void battereIlRecordLetto_data();
    void battereIlRecordLetto();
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
    QTest::addColumn<int>("stato");
    QTest::addColumn<QString>("titolo");
    QTest::newRow("minimised") << int(Qt::WindowMinimized) << "Quorvia";
    QTest::newRow("resized") << int(Qt::WindowNoState) << "altro";
    QTest::newRow("maximised") << int(Qt::WindowMaximized) << "altro";
}

void TestLifecycle::ridimensiona()
{
    QFETCH(int, stato);
    QFETCH(QString, titolo);
    Gara g;
    g.avvia();
    g.tavola.setCaption(QStringLiteral("altro"));
    QWidget* finestra = g.tavola.window();
    if (stato != Qt::WindowNoState) {
        finestra->setWindowState(Qt::WindowState(stato));
        QCOMPARE(int(finestra->windowState()), stato);
    } else {
        QResizeEvent e(finestra->size() + QSize(40, 40), finestra->size());
        QCoreApplication::sendEvent(finestra, &e);
    }
    QCOMPARE(g.tavola.caption(), titolo);
    // Restored, the caption stays as it is.
    finestra->setWindowState(Qt::WindowNoState);
    QCOMPARE(g.tavola.caption(), titolo);
}

void TestLifecycle::nomeSuUnaRiga_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("riga");
    QTest::newRow("line breaks and a tab")
        << QStringLiteral("Anna\nBianchi\r\n\tTre") << QStringLiteral("Anna Bianchi   Tre");
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("Anna\u2028Bianchi\u2029Tre") << QStringLiteral("Anna Bianchi Tre");
    QTest::newRow("next line, a control, delete")
        << QStringLiteral("A\u0085B\u0001C\u007fD") << QStringLiteral("A B C D");
    // Everything else is the player's own and stays as typed: blanks at
    // either end, a no-break space, a soft hyphen, a joiner, markup.
    const QString proprio = QStringLiteral("  Zoë\u00a0Lì\u00adn\u200dx <b>1</b>  ");
    QTest::newRow("kept as typed") << proprio << proprio;
}

// A pasted name with line breaks or other control characters shows on one
// line: each of them is a blank, in the greeting, beside "Sfidante" and in
// the record's name file.
void TestLifecycle::nomeSuUnaRiga()
{
    QFETCH(QString, nome);
    QFETCH(QString, riga);
    Gara g;
    g.avvia(nome);
    QCOMPARE(g.t.dialogs.prompts(), (QStringList{domandaNome, benvenuto(riga)}));
    QCOMPARE(g.tavola.lblnome1.caption(), riga);
    g.tavola.Punteggio.setCaption(QStringLiteral(" 1"));
    g.tavola.cmdExit.click();
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    QCOMPARE(g.file("velmor.txt"), kit::Ansi::encode(riga) + "\r\n");
}

void TestLifecycle::messaggiDelRecord_data()
{
    QTest::addColumn<QString>("guasto");
    QTest::addColumn<QStringList>("messaggi");
    const QString pero = QStringLiteral(
        " Puoi giocare lo stesso, ma il record conta come 0 e in questa gara non potrà essere registrato.");
    QTest::newRow("no record folder") << "nessuna cartella"
                                      << QStringList{QStringLiteral("Non trovo la cartella del record.") + pero, saluto};
    // The folder is named as the system writes it, whatever way it came.
    QTest::newRow("unreadable record") << "illeggibile"
                                       << QStringList{QStringLiteral("Non riesco a leggere il record nella cartella %1.")
                                                          + pero,
                                                      saluto};
    QTest::newRow("record not written")
        << "disco pieno"
        << QStringList{saluto, QStringLiteral("Non è stato possibile salvare il tuo record: il disco è pieno. Il "
                                              "record precedente resta com'era.")};
}

// Which box the player gets for which cause, word for word.
void TestLifecycle::messaggiDelRecord()
{
    QFETCH(QString, guasto);
    QFETCH(QStringList, messaggi);
    Gara g;
    const QString dir = g.t.recordDir;
    if (guasto == QLatin1String("nessuna cartella"))
        g.t.recordDir.clear();
    if (guasto == QLatin1String("illeggibile")) {
        QVERIFY(QDir(dir).mkdir(QStringLiteral("avelmor.txt")));
        g.t.recordDir = dir + QStringLiteral("/./");
        messaggi[0] = messaggi[0].arg(QDir::toNativeSeparators(dir));
    }
    g.avvia();
    g.tavola.Punteggio.setCaption(QStringLiteral(" 3"));
    {
        std::optional<FullDisk> discoPieno;
        if (guasto == QLatin1String("disco pieno")) {
            discoPieno.emplace(0);
            QVERIFY(discoPieno->blocks(dir));
        }
        g.tavola.cmdExit.click();
    }
    QVERIFY(g.tavola.hasEnded());
    QCOMPARE(g.dopoIlSaluto(), messaggi);
    QCOMPARE(g.file("velmor.txt"), guasto == QLatin1String("disco pieno") ? QByteArray() : QByteArray("<manca>"));
}

void TestLifecycle::nuovaGaraDopoUnCaricamento_data()
{
    QTest::addColumn<bool>("primoLeggibile");
    QTest::addColumn<bool>("secondoLeggibile");
    QTest::newRow("failed, then read") << false << true;
    QTest::newRow("read, then failed") << true << false;
}

// What a load leaves behind is the next load's to replace: a record that
// could not be read at the first game counts again once it can be read at a
// new game, and the other way round.
void TestLifecycle::nuovaGaraDopoUnCaricamento()
{
    QFETCH(bool, primoLeggibile);
    QFETCH(bool, secondoLeggibile);
    Gara g;
    const QString punteggio = g.t.recordFile("avelmor.txt");
    const auto guasta = [&](bool leggibile) {
        QFile::remove(punteggio);
        QDir(g.t.recordDir).rmdir(QStringLiteral("avelmor.txt"));
        if (!leggibile)
            QVERIFY(QDir(g.t.recordDir).mkdir(QStringLiteral("avelmor.txt")));
    };
    guasta(primoLeggibile);
    g.avvia(QStringLiteral("Anna"));
    QCOMPARE(g.dopoIlSaluto().size(), primoLeggibile ? 0 : 1);
    guasta(secondoLeggibile);
    g.t.dialogs.boxes.clear();
    g.t.dialogs.answer(kit::mbResultYes);
    g.t.dialogs.answer(QStringLiteral("Bea"));
    g.tavola.Next.click();
    QCOMPARE(g.t.dialogs.boxes.size(), secondoLeggibile ? 3 : 4);

    g.t.dialogs.boxes.clear();
    g.tavola.Punteggio.setCaption(QStringLiteral(" 5"));
    g.tavola.cmdExit.click();
    QVERIFY(g.tavola.hasEnded());
    if (secondoLeggibile) {
        QCOMPARE(g.t.dialogs.prompts(), (QStringList{saluto, congratulazione}));
        QCOMPARE(g.file("avelmor.txt"), QByteArray(" 5\r\n"));
        QCOMPARE(g.file("velmor.txt"), QByteArray("Bea\r\n"));
    } else {
        QCOMPARE(g.t.dialogs.prompts(), QStringList{saluto});
        QVERIFY(QFileInfo(punteggio).isDir());
    }
}

void TestLifecycle::battereIlRecordLetto_data()
{
    QTest::addColumn<QString>("punteggio");
    QTest::addColumn<bool>("battuto");
    QTest::newRow("equal to the record read") << " 12" << false;
    QTest::newRow("one above it") << " 13" << true;
}

// The exit beats the record read at the load, not a lower one found in the
// folder by then: with the files taken away during the game, a score equal
// to the record shown is still no record.
void TestLifecycle::battereIlRecordLetto()
{
    QFETCH(QString, punteggio);
    QFETCH(bool, battuto);
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    g.avvia(QStringLiteral("Bruno"));
    QVERIFY(QFile::remove(g.t.recordFile("avelmor.txt")));
    QVERIFY(QFile::remove(g.t.recordFile("velmor.txt")));
    g.tavola.Punteggio.setCaption(punteggio);
    g.tavola.cmdExit.click();
    QVERIFY(g.tavola.hasEnded());
    QCOMPARE(g.dopoIlSaluto(), battuto ? (QStringList{saluto, congratulazione}) : QStringList{saluto});
    QCOMPARE(g.file("avelmor.txt"), battuto ? QByteArray(" 13\r\n") : QByteArray("<manca>"));
    QCOMPARE(g.file("velmor.txt"), battuto ? QByteArray("Bruno\r\n") : QByteArray("<manca>"));
}

QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
