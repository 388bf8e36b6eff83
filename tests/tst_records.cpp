// The record files through the real file system: created at load, read into
// the labels, compared at the exit and rewritten when beaten, and what
// happens when the folder or a file cannot be used.

#include "clientarea.h"
#include "filefaults.h"
#include "gara.h"
#include "platform.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QByteArray manca = QByteArrayLiteral("<manca>");

// The same text with every byte shown, so that a wrong CR or blank is seen.
QByteArray esadecimale(const QByteArray& bytes)
{
    return bytes.toHex(' ');
}

void faiCartella(const QString& path)
{
    QDir().mkpath(path);
    QFile dentro(QDir(path).filePath(QStringLiteral("dentro.txt")));
    if (dentro.open(QIODevice::WriteOnly))
        dentro.write("x");
}

bool contieneMessaggioRecord(const QStringList& prompts)
{
    return prompts.size() == 1 && prompts[0].contains(QStringLiteral("record conta come 0"));
}

enum class Guasto { CartellaSolaLettura, CartellaAlPostoDelPunteggio, CartellaAlPostoDelNome, NessunaCartella,
                    DiscoPieno, NomeTroppoLungo };

} // namespace

Q_DECLARE_METATYPE(Guasto)

class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void caricaEConfronta_data();
    void caricaEConfronta();
    void confrontaConIlRecordDellUltimoCaricamento();
    void getSystemDir_data();
    void getSystemDir();
    void cartellaDeiDatiUtente();
    void cartellaDelProgramma();
    void recordIllegibileAlCaricamento_data();
    void recordIllegibileAlCaricamento();
    void recordNonScrivibileAllUscita_data();
    void recordNonScrivibileAllUscita();
    void unRecordPassaAllaPartitaSeguente();
    void registraSoloDopoIlSaluto_data();
    void registraSoloDopoIlSaluto();
};

void TestRecords::caricaEConfronta_data()
{
    QTest::addColumn<QByteArray>("punteggioPrima");
    QTest::addColumn<QByteArray>("nomePrima");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("punteggio");
    QTest::addColumn<QString>("lblpunti");
    QTest::addColumn<QString>("lblnome");
    QTest::addColumn<QByteArray>("punteggioDopo");
    QTest::addColumn<QByteArray>("nomeDopo");

    // A file created at load is empty; the labels show the files' whole text.
    QTest::newRow("first run, score 0") << manca << manca << "Anna" << "0" << "" << "" << QByteArray("")
                                        << QByteArray("");
    QTest::newRow("first run, score 5") << manca << manca << "Anna" << " 5" << "" << "" << QByteArray(" 5\r\n")
                                        << QByteArray("Anna\r\n");
    QTest::newRow("equal record") << QByteArray(" 12\r\n") << QByteArray("Gino\r\n") << "Bruno" << " 12"
                                  << " 12\r\n" << "Gino\r\n" << QByteArray(" 12\r\n") << QByteArray("Gino\r\n");
    QTest::newRow("beaten by one") << QByteArray(" 12\r\n") << QByteArray("Gino\r\n") << "Bruno" << " 13"
                                   << " 12\r\n" << "Gino\r\n" << QByteArray(" 13\r\n") << QByteArray("Bruno\r\n");
    QTest::newRow("27 with a hit last") << QByteArray("") << QByteArray("") << "Carla" << " 27" << "" << ""
                                        << QByteArray("\x20\x32\x37\x0D\x0A") << QByteArray("Carla\r\n");
    QTest::newRow("negative, empty files") << QByteArray("") << QByteArray("") << "Ezio" << "-4" << "" << ""
                                           << QByteArray("") << QByteArray("");
    QTest::newRow("7x counts as 7, 7") << QByteArray("7x") << QByteArray("Gino\r\n") << "Ivo" << " 7" << "7x"
                                       << "Gino\r\n" << QByteArray("7x") << QByteArray("Gino\r\n");
    QTest::newRow("7x counts as 7, 8") << QByteArray("7x") << QByteArray("Gino\r\n") << "Ivo" << " 8" << "7x"
                                       << "Gino\r\n" << QByteArray(" 8\r\n") << QByteArray("Ivo\r\n");
    QTest::newRow("garbage counts as 0") << QByteArray("abc\r\n") << QByteArray("Gino\r\n") << "Ivo" << " 1"
                                         << "abc\r\n" << "Gino\r\n" << QByteArray(" 1\r\n")
                                         << QByteArray("Ivo\r\n");
    QTest::newRow("cancelled name") << QByteArray("") << QByteArray("") << "" << " 4" << "" << ""
                                    << QByteArray(" 4\r\n") << QByteArray("\r\n");
    QTest::newRow("holder without a name") << QByteArray(" 4\r\n") << QByteArray("\r\n") << "Lia" << "3"
                                           << " 4\r\n" << "\r\n" << QByteArray(" 4\r\n") << QByteArray("\r\n");
    QTest::newRow("name in Windows-1252") << QByteArray(" 9\r\n") << QByteArray("Nicol\xF2 \x80\r\n") << "Ugo"
                                          << " 9" << " 9\r\n" << QString::fromUtf8("Nicolò €\r\n")
                                          << QByteArray(" 9\r\n") << QByteArray("Nicol\xF2 \x80\r\n");
    QTest::newRow("no-break space and the top of the code page")
        << QByteArray("") << QByteArray("") << QString::fromUtf8("Ugo\u00A0\u00A1\u00FF") << " 3" << "" << ""
        << QByteArray(" 3\r\n") << QByteArray("Ugo\xA0\xA1\xFF\r\n");
    QTest::newRow("name outside Windows-1252")
        << QByteArray("") << QByteArray("") << QString::fromUtf8("Zoë Łu€🙂") << " 2" << "" << ""
        << QByteArray(" 2\r\n") << QByteArray("Zo\xEB ?u\x80?\r\n");
}

void TestRecords::caricaEConfronta()
{
    QFETCH(QByteArray, punteggioPrima);
    QFETCH(QByteArray, nomePrima);
    QFETCH(QString, nome);
    QFETCH(QString, punteggio);
    QFETCH(QString, lblpunti);
    QFETCH(QString, lblnome);
    QFETCH(QByteArray, punteggioDopo);
    QFETCH(QByteArray, nomeDopo);

    Gara g;
    if (punteggioPrima != manca)
        g.scrivi("avelmor.txt", punteggioPrima);
    if (nomePrima != manca)
        g.scrivi("velmor.txt", nomePrima);
    g.avvia(nome);

    QCOMPARE(g.tavola.lblpunti.caption(), lblpunti);
    QCOMPARE(g.tavola.lblnome.caption(), lblnome);
    // The load leaves a present file byte for byte as it was.
    QCOMPARE(esadecimale(g.file("avelmor.txt")), esadecimale(punteggioPrima == manca ? "" : punteggioPrima));
    QCOMPARE(esadecimale(g.file("velmor.txt")), esadecimale(nomePrima == manca ? "" : nomePrima));
    QVERIFY(g.dopoIlSaluto().isEmpty());

    g.tavola.Punteggio.setCaption(punteggio);
    g.tavola.cmdExit.click();

    QVERIFY(g.tavola.hasEnded());
    QCOMPARE(g.tavola.endStatus(), 0);
    QCOMPARE(esadecimale(g.file("avelmor.txt")), esadecimale(punteggioDopo));
    QCOMPARE(esadecimale(g.file("velmor.txt")), esadecimale(nomeDopo));
    const bool battuto = punteggioDopo != (punteggioPrima == manca ? QByteArray("") : punteggioPrima);
    QCOMPARE(g.dopoIlSaluto(), (battuto ? QStringList{saluto, congratulazione} : QStringList{saluto}));
    QCOMPARE(QDir(g.t.recordDir).entryList(QDir::Files), (QStringList{"avelmor.txt", "velmor.txt"}));
}

void TestRecords::confrontaConIlRecordDellUltimoCaricamento()
{
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    g.avvia(QStringLiteral("Bruno"));
    // Another copy of the game keeps a higher record meanwhile.
    g.scrivi("avelmor.txt", " 50\r\n");
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    g.tavola.cmdExit.click();
    QCOMPARE(g.file("avelmor.txt"), QByteArray(" 13\r\n"));
    QCOMPARE(g.file("velmor.txt"), QByteArray("Bruno\r\n"));
}

void TestRecords::getSystemDir_data()
{
    QTest::addColumn<QString>("cartella");
    QTest::addColumn<QString>("risultato");
    QTest::newRow("desktop folder") << "/home/anna/.local/share/quorvia" << "/home/anna/.local/share/quorvia\\";
    QTest::newRow("backslash added") << "C:\\WINDOWS" << "C:\\WINDOWS\\";
    QTest::newRow("root of a drive") << "C:\\" << "C:\\";
    QTest::newRow("blanks trimmed") << "  /dati  " << "/dati\\";
    QTest::newRow("no folder") << "" << "";
}

void TestRecords::getSystemDir()
{
    QFETCH(QString, cartella);
    QFETCH(QString, risultato);
    Gara g;
    g.t.recordDir = cartella;
    QCOMPARE(g.tavola.GetSystemDir(), risultato);
    QVERIFY(!g.tavola.isLoaded());
}

void TestRecords::cartellaDeiDatiUtente()
{
    QTemporaryDir casa;
    const QByteArray prima = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(casa.path()));
    const QString dir = kit::userDataDirectory();
    QCOMPARE(dir, casa.path() + QStringLiteral("/quorvia"));
    QVERIFY(QFileInfo(dir).isDir());
    QCOMPARE(kit::userDataDirectory(), dir);

    // A data home under a plain file: no folder can be made there.
    QFile ostacolo(casa.filePath(QStringLiteral("file")));
    QVERIFY(ostacolo.open(QIODevice::WriteOnly));
    ostacolo.close();
    qputenv("XDG_DATA_HOME", QFile::encodeName(ostacolo.fileName()));
    QCOMPARE(kit::userDataDirectory(), QString());

    if (prima.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", prima);
}

// The sounds are looked for beside the program, wherever it was started from.
void TestRecords::cartellaDelProgramma()
{
    QTemporaryDir altrove;
    const QString prima = QDir::currentPath();
    QVERIFY(QDir::setCurrent(altrove.path()));
    kit::DesktopPlatform desktop;
    QDir::setCurrent(prima);
    const QString programma = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY(QFileInfo::exists(desktop.platform().appPath + u'/' + programma));
    QVERIFY(!desktop.platform().appPath.endsWith(u'/'));
}

void TestRecords::recordIllegibileAlCaricamento_data()
{
    QTest::addColumn<Guasto>("guasto");
    QTest::newRow("read-only folder") << Guasto::CartellaSolaLettura;
    QTest::newRow("folder at the score file") << Guasto::CartellaAlPostoDelPunteggio;
    QTest::newRow("folder at the name file") << Guasto::CartellaAlPostoDelNome;
    QTest::newRow("no record folder") << Guasto::NessunaCartella;
}

void TestRecords::recordIllegibileAlCaricamento()
{
    QFETCH(Guasto, guasto);
    Gara g;
    const QString dir = g.t.recordDir;
    if (guasto == Guasto::CartellaAlPostoDelPunteggio)
        faiCartella(g.t.recordFile("avelmor.txt"));
    if (guasto == Guasto::CartellaAlPostoDelNome)
        faiCartella(g.t.recordFile("velmor.txt"));
    if (guasto == Guasto::NessunaCartella)
        g.t.recordDir.clear();
    const auto prima = Gara::istantanea(dir);
    // The clock waits while the message is open.
    bool orologioDuranteIlMessaggio = true;
    g.t.dialogs.answer(QStringLiteral("Bruno"));
    g.t.dialogs.answer(kit::mbResultOk);
    g.t.dialogs.whileOpen([&] {
        orologioDuranteIlMessaggio = g.tavola.Timer1.enabled();
        return kit::mbResultOk;
    });
    {
        std::optional<ReadOnlyDir> solaLettura;
        if (guasto == Guasto::CartellaSolaLettura) {
            solaLettura.emplace(dir);
            QVERIFY(solaLettura->blocks());
        }
        g.tavola.start();
    }
    QVERIFY(!orologioDuranteIlMessaggio);
    QVERIFY(g.tavola.Timer1.enabled());

    // One message, and the game goes on with no record.
    QVERIFY2(contieneMessaggioRecord(g.dopoIlSaluto()), qPrintable(g.dopoIlSaluto().join(u'|')));
    QVERIFY(g.tavola.recordNonDisponibile);
    QVERIFY(!g.tavola.hasEnded());
    QVERIFY(g.tavola.window()->isVisible());
    QCOMPARE(g.tavola.lblpunti.caption(), QString());
    QCOMPARE(g.tavola.lblnome.caption(), QString());
    QCOMPARE(g.tavola.lblconto.caption(), QStringLiteral("00:15:00"));
    QCOMPARE(Gara::istantanea(dir), prima);

    // A score that would beat the empty record is not kept.
    g.tavola.Punteggio.setCaption(QStringLiteral(" 5"));
    g.tavola.cmdExit.click();
    QVERIFY(g.tavola.hasEnded());
    QCOMPARE(g.tavola.endStatus(), 0);
    QCOMPARE(g.dopoIlSaluto().mid(1), QStringList{saluto});
    QCOMPARE(Gara::istantanea(dir), prima);
}

void TestRecords::recordNonScrivibileAllUscita_data()
{
    QTest::addColumn<Guasto>("guasto");
    QTest::newRow("read-only folder") << Guasto::CartellaSolaLettura;
    QTest::newRow("folder at the score file") << Guasto::CartellaAlPostoDelPunteggio;
    QTest::newRow("folder at the name file") << Guasto::CartellaAlPostoDelNome;
    QTest::newRow("full disk") << Guasto::DiscoPieno;
    // " 13" CR LF fits in five bytes, "Bruno" CR LF does not.
    QTest::newRow("name file cannot be written") << Guasto::NomeTroppoLungo;
}

void TestRecords::recordNonScrivibileAllUscita()
{
    QFETCH(Guasto, guasto);
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    g.avvia(QStringLiteral("Bruno"));
    QCOMPARE(g.tavola.lblpunti.caption(), QStringLiteral(" 12\r\n"));

    // The folder goes wrong while the game runs.
    const QString dir = g.t.recordDir;
    if (guasto == Guasto::CartellaAlPostoDelPunteggio) {
        QFile::remove(g.t.recordFile("avelmor.txt"));
        faiCartella(g.t.recordFile("avelmor.txt"));
    }
    if (guasto == Guasto::CartellaAlPostoDelNome) {
        QFile::remove(g.t.recordFile("velmor.txt"));
        faiCartella(g.t.recordFile("velmor.txt"));
    }
    const auto prima = Gara::istantanea(dir);
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    {
        std::optional<ReadOnlyDir> solaLettura;
        std::optional<FullDisk> discoPieno;
        if (guasto == Guasto::CartellaSolaLettura) {
            solaLettura.emplace(dir);
            QVERIFY(solaLettura->blocks());
        }
        if (guasto == Guasto::DiscoPieno || guasto == Guasto::NomeTroppoLungo) {
            discoPieno.emplace(guasto == Guasto::DiscoPieno ? 0 : 5);
            QVERIFY(discoPieno->blocks(dir));
        }
        g.tavola.cmdExit.click();
    }

    QVERIFY(g.tavola.hasEnded());
    QCOMPARE(g.tavola.endStatus(), 0);
    const QStringList dopo = g.dopoIlSaluto();
    QCOMPARE(dopo.size(), 2);
    QCOMPARE(dopo[0], saluto);
    QVERIFY2(dopo[1].startsWith(QStringLiteral("Non è stato possibile salvare il tuo record")), qPrintable(dopo[1]));
    // Both old files whole, and no temporary file left beside them.
    QCOMPARE(Gara::istantanea(dir), prima);
}

void TestRecords::unRecordPassaAllaPartitaSeguente()
{
    QTemporaryDir casa;
    const QByteArray prima = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(casa.path()));
    const QString dir = casa.filePath(QStringLiteral("quorvia"));
    {
        Gara g;
        g.t.platform.windowsDirectory = kit::userDataDirectory;
        g.avvia(QStringLiteral("Carla"));
        QTest::mouseClick(g.tavola.clientArea(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        for (int i = 0; i < 3; ++i)
            g.tavola.paricmd.click();
        g.tavola.Timer1.fire();
        QCOMPARE(g.tavola.Punteggio.caption(), QStringLiteral(" 3"));
        g.tavola.cmdExit.click();
        QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    }
    QCOMPARE(Gara::contenuto(dir + QStringLiteral("/avelmor.txt")), QByteArray(" 3\r\n"));
    QCOMPARE(Gara::contenuto(dir + QStringLiteral("/velmor.txt")), QByteArray("Carla\r\n"));
    {
        Gara g;
        g.t.platform.windowsDirectory = kit::userDataDirectory;
        g.avvia(QStringLiteral("Dino"));
        QCOMPARE(g.tavola.lblpunti.caption(), QStringLiteral(" 3\r\n"));
        QCOMPARE(g.tavola.lblnome.caption(), QStringLiteral("Carla\r\n"));
        g.tavola.cmdExit.click();
        QCOMPARE(g.dopoIlSaluto(), QStringList{saluto});
    }
    QCOMPARE(Gara::contenuto(dir + QStringLiteral("/avelmor.txt")), QByteArray(" 3\r\n"));

    if (prima.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", prima);
}

void TestRecords::registraSoloDopoIlSaluto_data()
{
    QTest::addColumn<bool>("tempoScaduto");
    QTest::newRow("cmdExit") << false;
    QTest::newRow("time up") << true;
}

// While the goodbye is open the record files are still the old ones; by the
// congratulation both hold the new record.
void TestRecords::registraSoloDopoIlSaluto()
{
    QFETCH(bool, tempoScaduto);
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    g.avvia(QStringLiteral("Bruno"));
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    QByteArray punteggioAlSaluto, nomeAlSaluto, punteggioAllaLode, nomeAllaLode;
    g.t.dialogs.whileOpen([&] {
        punteggioAlSaluto = g.file("avelmor.txt");
        nomeAlSaluto = g.file("velmor.txt");
        return kit::mbResultOk;
    });
    g.t.dialogs.whileOpen([&] {
        punteggioAllaLode = g.file("avelmor.txt");
        nomeAllaLode = g.file("velmor.txt");
        return kit::mbResultOk;
    });
    if (tempoScaduto) {
        g.tavola.lblconto.setCaption(QStringLiteral("00:00:00"));
        g.tavola.Timer1.fire();
    } else {
        g.tavola.cmdExit.click();
    }

    QVERIFY(g.tavola.hasEnded());
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    QCOMPARE(esadecimale(punteggioAlSaluto), esadecimale(" 12\r\n"));
    QCOMPARE(esadecimale(nomeAlSaluto), esadecimale("Gino\r\n"));
    QCOMPARE(esadecimale(punteggioAllaLode), esadecimale(" 13\r\n"));
    QCOMPARE(esadecimale(nomeAllaLode), esadecimale("Bruno\r\n"));
}

QTEST_MAIN(TestRecords)
#include "tst_records.moc"
