// The record files at the edges of what the game reads and writes: sizes at
// the bound, a load that fails after making a file, one file of the pair
// that cannot be written, both names of one file, a record that changed on
// disk since the load, and the state folder the in-place save trusts.

#include "ambiente.h"
#include "coppiarecord.h"
#include "filefaults.h"
#include "formwindow.h"
#include "gara.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList voci(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

bool scriviFile(const QString& path, const QByteArray& testo)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(testo) == testo.size();
}

bool messaggioRecordIllegibile(const QStringList& prompts)
{
    return prompts.size() == 1 && prompts[0].contains(QStringLiteral("record conta come 0"));
}

bool messaggioNonSalvato(const QString& prompt)
{
    return prompt.startsWith(QStringLiteral("Non è stato possibile salvare il tuo record"))
        && prompt.contains(QStringLiteral("resta com'era"));
}

constexpr qint64 limite = game::Diario::limiteTesto;

} // namespace

class TestRecordLimits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void fileAlLimite_data();
    void fileAlLimite();
    void caricamentoFallitoTogliIlFileFatto_data();
    void caricamentoFallitoTogliIlFileFatto();
    void unSoloFileSoloLettura_data();
    void unSoloFileSoloLettura();
    void nomeAlLimite_data();
    void nomeAlLimite();
    void dueNomiDiUnFileAlPosto();
    void pareggioConIlRecordLetto();
    void aCapoSoloCR();
    void cartellaDiStato_data();
    void cartellaDiStato();
    void cartellaDiStatoNonFidata_data();
    void cartellaDiStatoNonFidata();

private:
    CasaDelloStato* m_casaDelloStato = nullptr;
    QString cartellaStato() const { return m_casaDelloStato->cartellaDelGioco(); }
};

void TestRecordLimits::initTestCase()
{
    // A state folder for the in-place save that the ordinary user a test
    // may run as (see ReadOnlyDir) can make its own folder in.
    m_casaDelloStato = new CasaDelloStato;
    QVERIFY(m_casaDelloStato->isValid());
}

void TestRecordLimits::cleanupTestCase()
{
    delete m_casaDelloStato;
    m_casaDelloStato = nullptr;
}

void TestRecordLimits::init()
{
    m_casaDelloStato->azzera();
}

// A record file of exactly the largest size read shows whole; one byte more
// and it counts as unreadable.
void TestRecordLimits::fileAlLimite_data()
{
    QTest::addColumn<QString>("quale");
    QTest::addColumn<qint64>("dimensione");
    QTest::addColumn<bool>("letto");
    QTest::newRow("name at the bound") << "velmor.txt" << limite << true;
    QTest::newRow("name a byte past it") << "velmor.txt" << limite + 1 << false;
    QTest::newRow("score at the bound") << "avelmor.txt" << limite << true;
}

void TestRecordLimits::fileAlLimite()
{
    QFETCH(QString, quale);
    QFETCH(qint64, dimensione);
    QFETCH(bool, letto);
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    const QByteArray testo = (quale == QLatin1String("avelmor.txt") ? QByteArray(" 12") : QByteArray())
                                 .leftJustified(dimensione - 2, 'a') + "\r\n";
    QCOMPARE(qint64(testo.size()), dimensione);
    QVERIFY(scriviFile(g.t.recordFile(qPrintable(quale)), testo));
    g.avvia(QStringLiteral("Bruno"));
    if (letto) {
        QVERIFY2(g.dopoIlSaluto().isEmpty(), qPrintable(g.dopoIlSaluto().join(u'|').left(200)));
        const QString mostrato = quale == QLatin1String("avelmor.txt") ? g.tavola.lblpunti.caption()
                                                                       : g.tavola.lblnome.caption();
        QCOMPARE(mostrato.size(), qsizetype(dimensione));
    } else {
        // The notice names the folder as the player knows it.
        QCOMPARE(g.dopoIlSaluto(),
                 QStringList{QStringLiteral("Non riesco a leggere il record nella cartella %1. Puoi giocare lo "
                                            "stesso, ma il record conta come 0 e in questa gara non potrà essere "
                                            "registrato.")
                                 .arg(g.t.recordDir)});
        QVERIFY(g.tavola.recordNonDisponibile);
    }
    QCOMPARE(g.file(qPrintable(quale)), testo);
}

// A load that made one record file and then could not read the other (too
// long to be one the game wrote) takes the file it made away again: the
// folder is left as it was found.
void TestRecordLimits::caricamentoFallitoTogliIlFileFatto_data()
{
    QTest::addColumn<QString>("grande");
    QTest::newRow("score made, the name too long") << "velmor.txt";
    QTest::newRow("name made, the score too long") << "avelmor.txt";
}

void TestRecordLimits::caricamentoFallitoTogliIlFileFatto()
{
    QFETCH(QString, grande);
    Gara g;
    QVERIFY(scriviFile(g.t.recordFile(qPrintable(grande)), QByteArray(limite + 1, 'a')));
    g.avvia(QStringLiteral("Bruno"));
    QVERIFY(messaggioRecordIllegibile(g.dopoIlSaluto()));
    QCOMPARE(voci(g.t.recordDir), QStringList{grande});
}

// One file of the pair can be read but not written, the other can: the save
// replaces neither, though the folder would let a rename replace both.
void TestRecordLimits::unSoloFileSoloLettura_data()
{
    QTest::addColumn<QString>("bloccato");
    QTest::newRow("the name read-only") << "velmor.txt";
    QTest::newRow("the score read-only") << "avelmor.txt";
}

void TestRecordLimits::unSoloFileSoloLettura()
{
    QFETCH(QString, bloccato);
    Gara g;
    const QString dir = g.t.recordDir;
    const QString libero = bloccato == QLatin1String("velmor.txt") ? QStringLiteral("avelmor.txt")
                                                                     : QStringLiteral("velmor.txt");
    const QByteArray testoBloccato = bloccato == QLatin1String("velmor.txt") ? "Gino\r\n" : " 12\r\n";
    const QByteArray testoLibero = bloccato == QLatin1String("velmor.txt") ? " 12\r\n" : "Gino\r\n";
    QVERIFY(scriviFile(g.t.recordFile(qPrintable(bloccato)), testoBloccato));
    QStringList dopo;
    {
        // Only the file there now becomes read-only; the other is made after,
        // by the user the game runs as.
        ReadOnlyFiles soloLettura(dir);
        QVERIFY(scriviFile(g.t.recordFile(qPrintable(libero)), testoLibero));
        QVERIFY(soloLettura.blocks(bloccato));
        QVERIFY(!soloLettura.blocks(libero));
        g.avvia(QStringLiteral("Bruno"));
        QCOMPARE(g.tavola.lblpunti.caption(), QStringLiteral(" 12\r\n"));
        g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
        g.tavola.cmdExit.click();
        dopo = g.dopoIlSaluto();
    }
    QCOMPARE(dopo.size(), 2);
    QVERIFY2(messaggioNonSalvato(dopo[1]), qPrintable(dopo[1]));
    QCOMPARE(g.file("avelmor.txt"), QByteArray(" 12\r\n"));
    QCOMPARE(g.file("velmor.txt"), QByteArray("Gino\r\n"));
    QCOMPARE(voci(dir), (QStringList{"avelmor.txt", "velmor.txt"}));
}

// The name file is written only when the next load can read it back: a name
// whose line fits the bound is kept, one a character longer is not.
void TestRecordLimits::nomeAlLimite_data()
{
    QTest::addColumn<qsizetype>("lettere");
    QTest::addColumn<bool>("scritto");
    QTest::newRow("the line at the bound") << qsizetype(limite - 2) << true;
    QTest::newRow("a character more") << qsizetype(limite - 1) << false;
}

void TestRecordLimits::nomeAlLimite()
{
    QFETCH(qsizetype, lettere);
    QFETCH(bool, scritto);
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    const QString nome(lettere, u'b');
    g.avvia(nome);
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    g.tavola.cmdExit.click();
    const QStringList dopo = g.dopoIlSaluto();
    QCOMPARE(dopo.size(), 2);
    if (scritto) {
        QCOMPARE(dopo[1], congratulazione);
        QCOMPARE(g.file("velmor.txt"), nome.toLatin1() + "\r\n");
        Gara poi;
        poi.t.recordDir = g.t.recordDir;
        poi.avvia(QStringLiteral("Dino"));
        QVERIFY(poi.dopoIlSaluto().isEmpty());
        QCOMPARE(poi.tavola.lblnome.caption(), nome + QStringLiteral("\r\n"));
    } else {
        QVERIFY2(messaggioNonSalvato(dopo[1]), qPrintable(dopo[1].left(200)));
        QCOMPARE(g.file("avelmor.txt"), QByteArray(" 12\r\n"));
        QCOMPARE(g.file("velmor.txt"), QByteArray("Gino\r\n"));
    }
}

// The two record names are one file (hard links) in a folder that takes no
// new file: rewriting both in place would leave the name in the score, so
// neither is written.
void TestRecordLimits::dueNomiDiUnFileAlPosto()
{
    Gara g;
    const QString dir = g.t.recordDir;
    g.scrivi("avelmor.txt", " 12\r\n");
    QCOMPARE(::link(QFile::encodeName(g.t.recordFile("avelmor.txt")).constData(),
                    QFile::encodeName(g.t.recordFile("velmor.txt")).constData()),
             0);
    QStringList dopo;
    {
        ReadOnlyDir solaLettura(dir);
        QVERIFY(solaLettura.blocks());
        g.avvia(QStringLiteral("Bruno"));
        QCOMPARE(g.tavola.lblpunti.caption(), QStringLiteral(" 12\r\n"));
        g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
        g.tavola.cmdExit.click();
        dopo = g.dopoIlSaluto();
    }
    QCOMPARE(dopo.size(), 2);
    QVERIFY2(messaggioNonSalvato(dopo[1]), qPrintable(dopo[1]));
    QCOMPARE(g.file("avelmor.txt"), QByteArray(" 12\r\n"));
    QCOMPARE(g.file("velmor.txt"), QByteArray(" 12\r\n"));
}

// A score equal to the record read at the load does not beat it, also when
// the files have been emptied since (the record reset by hand): nothing is
// written and no congratulation shown.
void TestRecordLimits::pareggioConIlRecordLetto()
{
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    g.avvia(QStringLiteral("Bruno"));
    g.scrivi("avelmor.txt", "");
    g.scrivi("velmor.txt", "");
    g.tavola.Punteggio.setCaption(QStringLiteral(" 12"));
    g.tavola.cmdExit.click();
    QVERIFY(g.tavola.hasEnded());
    QCOMPARE(g.dopoIlSaluto(), QStringList{saluto});
    QCOMPARE(g.file("avelmor.txt"), QByteArray());
    QCOMPARE(g.file("velmor.txt"), QByteArray());
}

// A name file written by another program with a lone CR for a line break
// shows on two lines, as one with CR LF does, not as one line with a blank.
void TestRecordLimits::aCapoSoloCR()
{
    int altezze[2] = {};
    int i = 0;
    for (const QByteArray& nome : {QByteArray("Gino\r\nRossi\r\n"), QByteArray("Gino\rRossi\r\n")}) {
        Gara g;
        g.scrivi("avelmor.txt", " 12\r\n");
        g.scrivi("velmor.txt", nome);
        g.avvia(QStringLiteral("Bruno"));
        auto* etichetta = g.tavola.window()->findChild<QLabel*>(QStringLiteral("lblnome"));
        QVERIFY(etichetta);
        altezze[i++] = etichetta->height();
    }
    QCOMPARE(altezze[1], altezze[0]);
}

// The state folder comes from an absolute XDG_STATE_HOME only; a relative
// one would put the journal wherever the game was started from.
void TestRecordLimits::cartellaDiStato_data()
{
    QTest::addColumn<QByteArray>("stato");
    QTest::addColumn<QByteArray>("casa");
    QTest::addColumn<QByteArray>("cartella");
    QTest::newRow("absolute") << QByteArray("/s") << QByteArray("/h") << QByteArray("/s/quorvia");
    QTest::newRow("relative") << QByteArray("s") << QByteArray("/h") << QByteArray("/h/.local/state/quorvia");
    QTest::newRow("unset") << QByteArray() << QByteArray("/h") << QByteArray("/h/.local/state/quorvia");
    QTest::newRow("both relative") << QByteArray("s") << QByteArray("h") << QByteArray();
}

void TestRecordLimits::cartellaDiStato()
{
    QFETCH(QByteArray, stato);
    QFETCH(QByteArray, casa);
    QFETCH(QByteArray, cartella);
    const Ambiente s("XDG_STATE_HOME", stato);
    const Ambiente h("HOME", casa);
    QCOMPARE(game::SalvataggioAlPosto::cartellaDiStatoPredefinita(), cartella);
}

void TestRecordLimits::cartellaDiStatoNonFidata_data()
{
    QTest::addColumn<bool>("altrui");
    QTest::newRow("its group can write") << false;
    QTest::newRow("another user's") << true;
}

// A committed in-place journal in a state folder its group can write, or in
// one of another user's. The player's own journal there, each file holding
// one of its texts whole, is the one the player's save left: it is completed
// and removed. Another's is neither completed nor removed, and since it names
// the pair the files hold, which may be mixed, the player is told.
void TestRecordLimits::cartellaDiStatoNonFidata()
{
    QFETCH(bool, altrui);
    if (altrui && ::geteuid() != 0)
        QSKIP("only root can give the player a folder of another user");
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    QVERIFY(scriviFile(dir.filePath(QStringLiteral("avelmor.txt")), " 12\r\n"));
    QVERIFY(scriviFile(dir.filePath(QStringLiteral("velmor.txt")), "Gino\r\n"));
    const game::CoppiaRecord coppia(dir.path(), dir.filePath(QStringLiteral("avelmor.txt")),
                                    dir.filePath(QStringLiteral("velmor.txt")), kit::FileSystem::real());
    game::Diario d;
    d.vecchio[0] = " 12\r\n";
    d.vecchio[1] = "Gino\r\n";
    d.nuovo[0] = " 13\r\n";
    d.nuovo[1] = "Bruno\r\n";
    d.cartella = QFile::encodeName(QDir::cleanPath(dir.path()));
    const QString diario = QFile::decodeName(coppia.diarioDiStato());
    QStringList mostrata;
    QStringList scatole;
    if (altrui) {
        // Root's, open to the player to read and walk, closed to writing.
        QVERIFY(QDir().mkpath(cartellaStato()));
        QVERIFY(scriviFile(diario, d.testo()));
        QCOMPARE(::chmod(QFile::encodeName(cartellaStato()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(diario).constData(), 0644), 0);
    }
    {
        // Otherwise the folder and the journal are the player's, as the game
        // makes them.
        ReadOnlyDir comeIlGiocatore(dir.path());
        if (!altrui) {
            QVERIFY(QDir().mkpath(cartellaStato()));
            QVERIFY(scriviFile(diario, d.testo()));
            QCOMPARE(::chmod(QFile::encodeName(cartellaStato()).constData(), 0770), 0);
        }
        Gara g;
        g.t.recordDir = dir.path();
        g.avvia(QStringLiteral("Dino"));
        scatole = g.dopoIlSaluto();
        mostrata = QStringList{g.tavola.lblpunti.caption(), g.tavola.lblnome.caption()};
    }
    const QStringList attesa = altrui ? QStringList{" 12\r\n", "Gino\r\n"} : QStringList{" 13\r\n", "Bruno\r\n"};
    QCOMPARE(mostrata, attesa);
    QCOMPARE(Gara::contenuto(dir.filePath(QStringLiteral("avelmor.txt"))), attesa[0].toLatin1());
    QCOMPARE(QFile::exists(diario), altrui);
    if (altrui) {
        QCOMPARE(scatole, QStringList{QStringLiteral(
            "Il record mostrato potrebbe non essere intero: un salvataggio interrotto ne ha lasciato nota nella "
            "cartella %1, che però non è solo tua, e il gioco non se ne fida per completarlo.").arg(cartellaStato())});
    } else {
        QVERIFY2(scatole.isEmpty(), qPrintable(scatole.join(u'|')));
    }
}

QTEST_MAIN(TestRecordLimits)
#include "tst_recordlimits.moc"
