// The record files through the real file system: created at load, read into
// the labels, compared at the exit and rewritten when beaten, and what
// happens when the folder or a file cannot be used.

#include "ambiente.h"
#include "clientarea.h"
#include "filecalls.h"
#include "filefaults.h"
#include "gara.h"
#include "coppiarecord.h"
#include "platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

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

// The entries of a record folder, by name, without their bytes: a pipe in
// it must not be opened.
QStringList voci(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

const QStringList soloLaCoppia{"avelmor.txt", "velmor.txt"};

// Writes a record pair into dir, outside the game. True when both are written.
bool scriviCoppia(const QString& dir, const QByteArray& punteggio, const QByteArray& nome)
{
    bool ok = true;
    for (const auto& [file, testo] : {std::pair{"avelmor.txt", punteggio}, std::pair{"velmor.txt", nome}}) {
        QFile f(QDir(dir).filePath(QString::fromLatin1(file)));
        ok = f.open(QIODevice::WriteOnly) && f.write(testo) == testo.size() && ok;
    }
    return ok;
}

// Runs the game of recordchild on dir; the boxes it printed.
QStringList inUnAltroProcesso(const QStringList& argomenti, QProcess::ExitStatus* fine, int* codice)
{
    QProcess figlio;
    figlio.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    figlio.start(QStringLiteral(QUORVIA_RECORD_CHILD), argomenti);
    figlio.waitForFinished(60000);
    *fine = figlio.exitStatus();
    *codice = figlio.exitCode();
    return QString::fromUtf8(figlio.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

const QString nonSalvato = QStringLiteral(
    "Non è stato possibile salvare il tuo record: i file del record non si possono scrivere. Il record precedente "
    "resta com'era.");
const QString restaComEra = QStringLiteral(" Il record precedente resta com'era.");
const QString discoPieno =
    QStringLiteral("Non è stato possibile salvare il tuo record: il disco è pieno.") + restaComEra;
const QString erroreDelDisco =
    QStringLiteral("Non è stato possibile salvare il tuo record: il disco ha dato un errore mentre il gioco scriveva.")
    + restaComEra;
const QString fileCambiati = QStringLiteral(
    "Non è stato possibile salvare il tuo record: i file del record, o quelli che il gioco tiene accanto, sono "
    "cambiati durante la gara e il gioco non li può usare.") + restaComEra;
const QString nomePreso = QStringLiteral(
    "Non è stato possibile salvare il tuo record: mentre il gioco scriveva è comparso un file proprio con il nome "
    "che gli serviva.") + restaComEra;
const QString salvatoInParte = QStringLiteral(
    "Il tuo record non è stato salvato del tutto: alla prossima partenza il gioco finirà di salvarlo e lo mostrerà.");
// The box of a record that a save cut short keeps from being shown, up to
// its cause (%1: the record folder), and the end of every box of a load
// that shows no record.
const QString incompiuto = QStringLiteral(
    "Il record della cartella %1 non si può mostrare: un salvataggio interrotto non si può completare, perché ");
const QString contaZero =
    QStringLiteral(" Puoi giocare lo stesso, ma il record conta come 0 e in questa gara non potrà essere registrato.");
const QStringList coppiaVecchia{" 12\r\n", "Gino\r\n"};
const QStringList coppiaNuova{" 13\r\n", "Bruno\r\n"};

// The player's state folder of the whole run ($XDG_STATE_HOME, for the child
// processes too); the ordinary user a test runs as may make its folder in it.
CasaDelloStato* casaDelloStato = nullptr;

// The journals the in-place save left in the state folder.
QStringList diariDiStato()
{
    return voci(casaDelloStato->cartellaDelGioco());
}

// The exit with a beaten score ( 13), its file calls going through chiamate.
void esceConChiamate(Gara& g, CountedFiles& chiamate)
{
    g.t.platform.files = &chiamate;
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    g.tavola.cmdExit.click();
    g.t.platform.files = nullptr;
}

// What the next load of dir shows, and the boxes after its greeting; with
// alPosto the folder takes no new file, as for the in-place save.
struct Caricato {
    QStringList coppia;
    QStringList scatole;
};
Caricato caricaDopo(const QString& dir, bool alPosto)
{
    Gara dopo;
    dopo.t.recordDir = dir;
    std::optional<ReadOnlyDir> solaLettura;
    if (alPosto)
        solaLettura.emplace(dir);
    dopo.avvia(QStringLiteral("Dino"));
    return {{dopo.tavola.lblpunti.caption(), dopo.tavola.lblnome.caption()}, dopo.dopoIlSaluto()};
}

// The record folder and the state folder, every entry with its bytes.
QMap<QString, QByteArray> dischi(const QString& dir)
{
    QMap<QString, QByteArray> tutto = Gara::istantanea(dir);
    const auto stato = Gara::istantanea(casaDelloStato->path());
    for (auto it = stato.cbegin(); it != stato.cend(); ++it)
        tutto.insert(QStringLiteral("stato:") + it.key(), it.value());
    return tutto;
}

// Runs fai (a save or a load of dir) with its file calls counted: the calls
// before which the folders hold something they did not hold before the call
// ahead, and last the count past the final call. A stop at any other call
// leaves the bytes a stop at the call ahead of it leaves, so these are the
// calls a kill test needs to stop at.
QList<int> chiamateCheCambiano(const QString& dir, const std::function<void(CountedFiles&)>& fai)
{
    QList<int> passi;
    CountedFiles chiamate;
    std::optional<QMap<QString, QByteArray>> prima;
    chiamate.before = [&](const QByteArray&, const QByteArray&) {
        const auto ora = dischi(dir);
        if (ora != prima)
            passi << chiamate.count;
        prima = ora;
        return 0;
    };
    fai(chiamate);
    passi << chiamate.count + 1;
    return passi;
}
// A box drawn as a real one is, so that work kept for the moment a box has
// been drawn runs now.
void disegnaUnaScatola()
{
    QWidget box;
    box.resize(200, 80);
    box.show();
    if (QTest::qWaitForWindowExposed(&box))
        box.repaint();
    QCoreApplication::processEvents();
}

using Presa = game::Blocco::Presa;

game::CoppiaRecord coppiaDi(const QString& dir)
{
    return game::CoppiaRecord(dir, dir + QStringLiteral("/avelmor.txt"), dir + QStringLiteral("/velmor.txt"),
                              kit::FileSystem::real());
}

QByteArray diarioDi(const QByteArray& vp, const QByteArray& vn, const QByteArray& np, const QByteArray& nn,
                    const QByteArray& cartella = {})
{
    game::Diario d;
    d.vecchio[0] = vp;
    d.vecchio[1] = vn;
    d.nuovo[0] = np;
    d.nuovo[1] = nn;
    d.cartella = cartella;
    return d.testo();
}

bool scriviFile(const QString& path, const QByteArray& testo)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(testo) == testo.size();
}

// The journal an in-place save of dir would leave, written as the user the
// test runs as (see ReadOnlyDir).
bool scriviDiarioDiStato(const QString& dir, const QByteArray& testo)
{
    const QString cartella = casaDelloStato->cartellaDelGioco();
    QDir().mkpath(cartella);
    ::chmod(QFile::encodeName(cartella).constData(), 0700);
    return scriviFile(QFile::decodeName(coppiaDi(dir).diarioDiStato()), testo);
}

// Ends g's game with a score of 13 through the file calls chiamate; with
// alPosto the folder takes no new file meanwhile, as for the in-place save.
void esceCon(Gara& g, CountedFiles& chiamate, bool alPosto)
{
    g.t.platform.files = &chiamate;
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    std::optional<ReadOnlyDir> solaLettura;
    if (alPosto)
        solaLettura.emplace(g.t.recordDir);
    g.tavola.cmdExit.click();
}

enum class Guasto { CartellaSolaLettura, CartellaAlPostoDelPunteggio, CartellaAlPostoDelNome, NessunaCartella,
                    DiscoPieno, NomeTroppoLungo };

} // namespace

Q_DECLARE_METATYPE(Guasto)

class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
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

    void salvataggioInterrotto_data();
    void salvataggioInterrotto();
    void caricamentoInterrotto_data();
    void caricamentoInterrotto();
    void dueCopieDelGioco();
    void scritturaNonCompiuta_data();
    void scritturaNonCompiuta();
    void limiteDiDimensione();
    void fileStrani_data();
    void fileStrani();
    void fileSoloLettura();
    void cartellaSolaLetturaScriveAlPosto();
    void cartellaSolaLetturaScritturaFallita_data();
    void cartellaSolaLetturaScritturaFallita();
    void barraRovesciaNelleCartelle();
    void cartellaDatiRelativa();
    void registraSoloDopoIlSaluto_data();
    void registraSoloDopoIlSaluto();
    void letturaDuranteIlSaluto_data();
    void letturaDuranteIlSaluto();

    void erroreAOgniChiamata_data();
    void erroreAOgniChiamata();
    void diarioTrovato_data();
    void diarioTrovato();
    void diarioNonVisibile();
    void testoDelDiario_data();
    void testoDelDiario();
    void fileCollegati_data();
    void fileCollegati();
    void collegamentoDiUnAltroUtente_data();
    void collegamentoDiUnAltroUtente();
    void proprietarioTenuto_data();
    void proprietarioTenuto();
    void diarioDiUnAltroUtente_data();
    void diarioDiUnAltroUtente();
    void primaRootPoiIlGiocatore_data();
    void primaRootPoiIlGiocatore();
    void cartellaCheNonSiSincronizza_data();
    void cartellaCheNonSiSincronizza();
    void recordCambiatoDuranteIlSaluto_data();
    void recordCambiatoDuranteIlSaluto();
    void bloccoDiUnAltroProcesso_data();
    void bloccoDiUnAltroProcesso();
    void bloccoTenutoOltreLAttesa_data();
    void bloccoTenutoOltreLAttesa();
    void nessunBloccoDaAvere_data();
    void nessunBloccoDaAvere();
    void cartellaScambiata_data();
    void cartellaScambiata();
    void diarioDiStatoDeiFileTolti();
    void nomiOccupatiNellaCartellaCondivisa_data();
    void nomiOccupatiNellaCartellaCondivisa();
    void cartellaNonLeggibile();
    void pausaVera();
    void causaDelSalvataggio_data();
    void causaDelSalvataggio();
    void senzaBloccoUnAvvioTraLeRinomine_data();
    void senzaBloccoUnAvvioTraLeRinomine();
    void senzaBloccoUnAvvioAOgniChiamata_data();
    void senzaBloccoUnAvvioAOgniChiamata();
    void bloccoTenutoAllAvvioPoiRiletto();
    void collegamentoLungoIlCammino();
    void cartellaDiStatoGuasta_data();
    void cartellaDiStatoGuasta();
    void altriNomi_data();
    void altriNomi();
    void collegamentoDelPadrone_data();
    void collegamentoDelPadrone();
    void cartellaDeiDatiComeAperta_data();
    void cartellaDeiDatiComeAperta();
    void cartellaChiusaSenzaStatoFidato();
    void diarioCheNonSiCompleta_data();
    void diarioCheNonSiCompleta();
    void diarioIlleggibile_data();
    void diarioIlleggibile();
    void cartellaDiStatoCambiata_data();
    void cartellaDiStatoCambiata();
    void scambiatoDopoIlControllo_data();
    void scambiatoDopoIlControllo();
    void nomeArrivatoDuranteIlSalvataggio_data();
    void nomeArrivatoDuranteIlSalvataggio();
    void diarioLeggibileComeIFile_data();
    void diarioLeggibileComeIFile();
};

void TestRecords::initTestCase()
{
    casaDelloStato = new CasaDelloStato;
    QVERIFY(casaDelloStato->isValid());
}

// Each test starts with no state folder, as a first in-place save does: one
// that an earlier test made as another user would be refused.
void TestRecords::init()
{
    casaDelloStato->azzera();
}

void TestRecords::cleanupTestCase()
{
    delete casaDelloStato;
    casaDelloStato = nullptr;
}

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
    // A pasted name stays one line; a combining accent is composed first.
    QTest::newRow("line breaks and controls in the name")
        << QByteArray("") << QByteArray("") << QString::fromUtf8("Anna\nBianchi\r\t\x7f\xC2\x85\xE2\x80\xA8!") << " 2"
        << "" << "" << QByteArray(" 2\r\n") << QByteArray("Anna Bianchi     !\r\n");
    QTest::newRow("combining accent") << QByteArray("") << QByteArray("") << QString::fromUtf8("Jose\xCC\x81") << " 2"
                                      << "" << "" << QByteArray(" 2\r\n") << QByteArray("Jos\xE9\r\n");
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
    // Another copy of the game keeps a higher record meanwhile: 13 beats
    // the 12 read at the load, but the 50 stored now stays, and the player
    // hears only the goodbye.
    g.scrivi("avelmor.txt", " 50\r\n");
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    g.tavola.cmdExit.click();
    QCOMPARE(g.file("avelmor.txt"), QByteArray(" 50\r\n"));
    QCOMPARE(g.file("velmor.txt"), QByteArray("Gino\r\n"));
    QCOMPARE(g.dopoIlSaluto(), QStringList{saluto});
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

    // Made for the player alone, the missing data home too, whatever the
    // umask: another user who could read the folder could hold its lock.
    const mode_t umaskPrima = ::umask(0);
    qputenv("XDG_DATA_HOME", QFile::encodeName(casa.filePath(QStringLiteral("nuova/casa"))));
    const QString nuova = kit::userDataDirectory();
    ::umask(umaskPrima);
    QCOMPARE(nuova, casa.filePath(QStringLiteral("nuova/casa/quorvia")));
    for (const QString& fatta : {casa.filePath(QStringLiteral("nuova")), casa.filePath(QStringLiteral("nuova/casa")), nuova}) {
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(fatta).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
    }

    // A link then "..": the folder is made where the system takes the path
    // to be, which is where it is then opened.
    QVERIFY(QDir().mkpath(casa.filePath(QStringLiteral("lontano/dentro"))));
    QVERIFY(QFile::link(casa.filePath(QStringLiteral("lontano/dentro")), casa.filePath(QStringLiteral("qui"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(casa.filePath(QStringLiteral("qui/../dati"))));
    const QString dietro = kit::userDataDirectory();
    QVERIFY(QFileInfo(casa.filePath(QStringLiteral("lontano/dati/quorvia"))).isDir());
    QVERIFY(!QFileInfo::exists(casa.filePath(QStringLiteral("dati"))));
    QCOMPARE(QFileInfo(dietro).canonicalFilePath(), QFileInfo(casa.filePath(QStringLiteral("lontano/dati/quorvia"))).canonicalFilePath());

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
    QTest::addColumn<QString>("detto");
    QTest::newRow("folder at the score file") << Guasto::CartellaAlPostoDelPunteggio << fileCambiati;
    QTest::newRow("folder at the name file") << Guasto::CartellaAlPostoDelNome << fileCambiati;
    QTest::newRow("full disk") << Guasto::DiscoPieno << discoPieno;
    // " 13" CR LF fits in five bytes, "Bruno" CR LF does not.
    QTest::newRow("name file cannot be written") << Guasto::NomeTroppoLungo << discoPieno;
}

void TestRecords::recordNonScrivibileAllUscita()
{
    QFETCH(Guasto, guasto);
    QFETCH(QString, detto);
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
    QCOMPARE(dopo[1], detto);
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

// A save stopped by a signal right before each of its system calls that
// finds the folders changed (see chiamateCheCambiano), in a child process,
// by rename and in place; the next load must find the
// old pair or the new one, whole, and nothing else in the folder or in the
// state folder.
void TestRecords::salvataggioInterrotto_data()
{
    QTest::addColumn<int>("segnale");
    QTest::addColumn<bool>("alPosto");
    QTest::newRow("kill -9, by rename") << int(SIGKILL) << false;
    QTest::newRow("SIGTERM, by rename") << int(SIGTERM) << false;
    QTest::newRow("kill -9, in place") << int(SIGKILL) << true;
    QTest::newRow("SIGTERM, in place") << int(SIGTERM) << true;
}

void TestRecords::salvataggioInterrotto()
{
    QFETCH(int, segnale);
    QFETCH(bool, alPosto);
    int vecchie = 0;
    int nuove = 0;
    QTemporaryDir prova;
    QVERIFY(scriviCoppia(prova.path(), coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1()));
    casaDelloStato->azzera();
    const QList<int> passi = chiamateCheCambiano(prova.path(), [&](CountedFiles& chiamate) {
        Gara g;
        g.t.recordDir = prova.path();
        g.avvia(QStringLiteral("Bruno"));
        g.t.platform.files = &chiamate;
        g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
        std::optional<ReadOnlyDir> solaLettura;
        if (alPosto)
            solaLettura.emplace(prova.path());
        g.tavola.cmdExit.click();
    });
    QVERIFY(passi.size() > 4);
    for (const int passo : passi) {
        casaDelloStato->azzera();
        QTemporaryDir dir;
        const QString punteggio = dir.filePath(QStringLiteral("avelmor.txt"));
        const QString nome = dir.filePath(QStringLiteral("velmor.txt"));
        QVERIFY(scriviCoppia(dir.path(), coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1()));
        QProcess::ExitStatus fine = QProcess::NormalExit;
        int codice = -1;
        QStringList argomenti{QStringLiteral("stop"), dir.path(), QString::number(passo), QString::number(segnale)};
        if (alPosto)
            argomenti << QStringLiteral("alposto");
        const QStringList scatole = inUnAltroProcesso(argomenti, &fine, &codice);
        if (fine == QProcess::NormalExit) {
            // No call left to stop at: the save ran to its end.
            QCOMPARE(codice, 0);
            QCOMPARE(scatole, (QStringList{saluto, congratulazione}));
            QCOMPARE(Gara::contenuto(punteggio), coppiaNuova[0].toLatin1());
            QCOMPARE(Gara::contenuto(nome), coppiaNuova[1].toLatin1());
            QCOMPARE(voci(dir.path()), soloLaCoppia);
            QVERIFY(diariDiStato().isEmpty());
            QCOMPARE(passo, passi.last());
            break;
        }
        QVERIFY2(passo != passi.last(), "the save never ends");
        const Caricato dopo = caricaDopo(dir.path(), alPosto);
        const QString dove = QStringLiteral("stopped at call %1: ").arg(passo);
        QVERIFY2(dopo.scatole.isEmpty(), qPrintable(dove + dopo.scatole.join(u'|')));
        QVERIFY2(dopo.coppia == coppiaVecchia || dopo.coppia == coppiaNuova, qPrintable(dove + dopo.coppia.join(u'|')));
        QCOMPARE(Gara::contenuto(punteggio), dopo.coppia[0].toLatin1());
        QCOMPARE(Gara::contenuto(nome), dopo.coppia[1].toLatin1());
        QVERIFY2(voci(dir.path()) == soloLaCoppia, qPrintable(dove + voci(dir.path()).join(u' ')));
        QVERIFY2(diariDiStato().isEmpty(), qPrintable(dove + diariDiStato().join(u' ')));
        ++(dopo.coppia == coppiaVecchia ? vecchie : nuove);
    }
    // Stops fell both before the commit and after it.
    QVERIFY(vecchie > 0);
    QVERIFY(nuove > 0);
}

// A load that completes a save cut short after its commit is stopped too,
// at each of its calls that finds the folders changed: the load after it still finds the whole new
// pair. The folders are those a stopped save leaves: by rename, both new
// texts beside the files, one, or none; in place, a file cut short. A folder
// made read-only after a save by rename was stopped takes none of its new
// texts: the load rewrites the files in place, and while the folder stays
// so the leftovers of the save stay too, the pair whole.
void TestRecords::caricamentoInterrotto_data()
{
    QTest::addColumn<int>("segnale");
    QTest::addColumn<bool>("alPosto");
    QTest::addColumn<bool>("chiusaDopo");
    QTest::newRow("kill -9, by rename") << int(SIGKILL) << false << false;
    QTest::newRow("SIGTERM, by rename") << int(SIGTERM) << false << false;
    QTest::newRow("kill -9, in place") << int(SIGKILL) << true << false;
    QTest::newRow("SIGTERM, in place") << int(SIGTERM) << true << false;
    QTest::newRow("kill -9, by rename, the folder then read-only") << int(SIGKILL) << false << true;
}

void TestRecords::caricamentoInterrotto()
{
    QFETCH(int, segnale);
    QFETCH(bool, alPosto);
    QFETCH(bool, chiusaDopo);
    const QByteArray vp = coppiaVecchia[0].toLatin1(), vn = coppiaVecchia[1].toLatin1();
    const QByteArray np = coppiaNuova[0].toLatin1(), nn = coppiaNuova[1].toLatin1();
    // The score, the name, and the new texts beside them (empty: none).
    struct Lasciata {
        QByteArray punteggio, nome, punteggioNuovo, nomeNuovo;
    };
    QList<Lasciata> lasciate = alPosto
        ? QList<Lasciata>{{np.left(2), vn, {}, {}}, {np, QByteArray(), {}, {}}}
        : QList<Lasciata>{{vp, vn, np, nn}, {np, vn, {}, nn}, {np, nn, {}, {}}};
    // Where the folder takes nothing, a pair already new leaves nothing to do.
    if (chiusaDopo)
        lasciate.removeLast();
    const auto lascia = [&](const QString& dir, const Lasciata& lasciata) {
        bool ok = scriviCoppia(dir, lasciata.punteggio, lasciata.nome);
        if (alPosto) {
            ReadOnlyDir comeIlGiocatore(dir);
            return scriviDiarioDiStato(dir, diarioDi(vp, vn, np, nn, QFile::encodeName(dir))) && ok;
        }
        ok = scriviFile(dir + QStringLiteral("/record.diario"), diarioDi(vp, vn, np, nn)) && ok;
        if (!lasciata.punteggioNuovo.isEmpty())
            ok = scriviFile(dir + QStringLiteral("/avelmor.txt.nuovo"), lasciata.punteggioNuovo) && ok;
        if (!lasciata.nomeNuovo.isEmpty())
            ok = scriviFile(dir + QStringLiteral("/velmor.txt.nuovo"), lasciata.nomeNuovo) && ok;
        return ok;
    };
    for (const Lasciata& lasciata : lasciate) {
        QTemporaryDir prova;
        QVERIFY(lascia(prova.path(), lasciata));
        const QList<int> passi = chiamateCheCambiano(prova.path(), [&](CountedFiles& chiamate) {
            Gara g;
            g.t.recordDir = prova.path();
            g.t.platform.files = &chiamate;
            std::optional<ReadOnlyDir> solaLettura;
            if (alPosto || chiusaDopo)
                solaLettura.emplace(prova.path());
            g.avvia(QStringLiteral("Bruno"));
        });
        QVERIFY(passi.size() > 2);
        for (const int caricamento : passi) {
            QTemporaryDir dir;
            QVERIFY(lascia(dir.path(), lasciata));
            QProcess::ExitStatus fine = QProcess::NormalExit;
            int codice = -1;
            QStringList argomenti{QStringLiteral("stopload"), dir.path(), QString::number(caricamento),
                                  QString::number(segnale)};
            if (alPosto || chiusaDopo)
                argomenti << QStringLiteral("alposto");
            inUnAltroProcesso(argomenti, &fine, &codice);
            const QString dove = QStringLiteral("%1 left, load stopped at %2: ")
                                     .arg(QString::fromLatin1(lasciata.punteggio.toHex()))
                                     .arg(caricamento);
            if (chiusaDopo) {
                const Caricato ancoraChiusa = caricaDopo(dir.path(), true);
                QVERIFY2(ancoraChiusa.coppia == coppiaNuova, qPrintable(dove + ancoraChiusa.coppia.join(u'|')));
                QVERIFY2(ancoraChiusa.scatole.isEmpty(), qPrintable(dove + ancoraChiusa.scatole.join(u'|')));
            }
            const Caricato dopo = caricaDopo(dir.path(), alPosto);
            QVERIFY2(dopo.coppia == coppiaNuova, qPrintable(dove + dopo.coppia.join(u'|')));
            QVERIFY2(voci(dir.path()) == soloLaCoppia, qPrintable(dove + voci(dir.path()).join(u' ')));
            QVERIFY2(diariDiStato().isEmpty(), qPrintable(dove + diariDiStato().join(u' ')));
            QCOMPARE(fine == QProcess::NormalExit, caricamento == passi.last());
        }
    }
}

// Two copies of the game on one record folder: both start and play; the
// later exit does not lower the record the other kept meanwhile, and each
// save holds the lock while it replaces the files.
void TestRecords::dueCopieDelGioco()
{
    Gara prima;
    prima.scrivi("avelmor.txt", " 12\r\n");
    prima.scrivi("velmor.txt", "Gino\r\n");
    prima.avvia(QStringLiteral("Anna"));
    const QString dir = prima.t.recordDir;

    Gara seconda;
    seconda.t.recordDir = dir;
    // The load too holds the lock while it reads.
    CountedFiles letture;
    std::optional<bool> altroAlCaricamento;
    letture.before = [&](const QByteArray& chiamata, const QByteArray& path) {
        if (chiamata == "read" && path.endsWith("/velmor.txt") && !altroAlCaricamento)
            altroAlCaricamento = coppiaDi(dir).blocca(0).come() != Presa::Occupato;
        return 0;
    };
    seconda.t.platform.files = &letture;
    seconda.avvia(QStringLiteral("Bruno"));
    seconda.t.platform.files = nullptr;
    QCOMPARE(altroAlCaricamento, std::optional<bool>(false));
    QVERIFY(seconda.dopoIlSaluto().isEmpty());
    QVERIFY(seconda.tavola.window()->isVisible());
    QCOMPARE(seconda.tavola.lblpunti.caption(), QStringLiteral(" 12\r\n"));
    seconda.tavola.windowClicked();
    QVERIFY(seconda.tavola.Timer2.enabled());

    CountedFiles chiamate;
    std::optional<bool> altroBlocco;
    chiamate.before = [&](const QByteArray& chiamata, const QByteArray&) {
        if (chiamata == "rename" && !altroBlocco) {
            game::CoppiaRecord altra(dir, dir + QStringLiteral("/avelmor.txt"), dir + QStringLiteral("/velmor.txt"),
                                     kit::FileSystem::real());
            altroBlocco = altra.blocca(0).come() != game::Blocco::Presa::Occupato;
        }
        return 0;
    };
    seconda.t.platform.files = &chiamate;
    seconda.tavola.Punteggio.setCaption(QStringLiteral(" 20"));
    seconda.tavola.cmdExit.click();
    QCOMPARE(seconda.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    QCOMPARE(altroBlocco, std::optional<bool>(false));

    // 15 beats the 12 this copy read, not the 20 stored now.
    prima.tavola.Punteggio.setCaption(QStringLiteral(" 15"));
    prima.tavola.cmdExit.click();
    QCOMPARE(prima.dopoIlSaluto(), QStringList{saluto});
    QCOMPARE(prima.file("avelmor.txt"), QByteArray(" 20\r\n"));
    QCOMPARE(prima.file("velmor.txt"), QByteArray("Bruno\r\n"));
    QCOMPARE(voci(dir), soloLaCoppia);
}

// A call of the save fails (and, in the last row, every later call of its
// kind too): the failure message, and the old pair, or at least a whole one
// after the next load.
void TestRecords::scritturaNonCompiuta_data()
{
    QTest::addColumn<QByteArray>("chiamata");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("errore");
    QTest::addColumn<QByteArray>("poi");  // the kind of call that fails every time after it; empty: none
    QTest::addColumn<bool>("comEra");
    QTest::newRow("sync of the new score, EIO") << QByteArray("fsync") << QByteArray("avelmor.txt.nuovo") << EIO
                                                << QByteArray() << true;
    QTest::newRow("sync of the new name, ENOSPC") << QByteArray("fsync") << QByteArray("velmor.txt.nuovo") << ENOSPC
                                                  << QByteArray() << true;
    QTest::newRow("close of the new name, EIO") << QByteArray("close") << QByteArray("velmor.txt.nuovo") << EIO
                                                << QByteArray() << true;
    // Only a folder that refuses new files (EACCES) is written in place.
    QTest::newRow("open of the new score, ENOSPC") << QByteArray("open") << QByteArray("avelmor.txt.nuovo")
                                                   << ENOSPC << QByteArray() << true;
    QTest::newRow("write of the journal, ENOSPC") << QByteArray("write") << QByteArray("record.diario.nuovo")
                                                  << ENOSPC << QByteArray() << true;
    // The journal looked for at the save's start: nothing yet written.
    QTest::newRow("look at the journal, EIO") << QByteArray("lstat") << QByteArray("record.diario") << EIO
                                              << QByteArray() << true;
    QTest::newRow("sync of the folder, EIO") << QByteArray("fsync") << QByteArray("<cartella>") << EIO
                                             << QByteArray() << true;
    QTest::newRow("rename of the name") << QByteArray("rename") << QByteArray("velmor.txt.nuovo") << EIO
                                        << QByteArray() << true;
    QTest::newRow("rename of the name and the restore")
        << QByteArray("rename") << QByteArray("velmor.txt.nuovo") << EIO << QByteArray("rename") << false;
    // The journal left behind names the new pair, which the next load
    // completes: the old record is no longer what is stored.
    QTest::newRow("rename of the score and the journal's removal")
        << QByteArray("rename") << QByteArray("avelmor.txt.nuovo") << EIO << QByteArray("unlink") << false;
}

void TestRecords::scritturaNonCompiuta()
{
    QFETCH(QByteArray, chiamata);
    QFETCH(QByteArray, file);
    QFETCH(int, errore);
    QFETCH(QByteArray, poi);
    QFETCH(bool, comEra);
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    g.avvia(QStringLiteral("Bruno"));
    const QString dir = g.t.recordDir;
    const QByteArray cartella = QFile::encodeName(dir);

    CountedFiles chiamate;
    bool scattato = false;
    chiamate.before = [&](const QByteArray& c, const QByteArray& path) {
        if (scattato && c == poi)
            return errore;
        if (c != chiamata)
            return 0;
        const bool questo = file == "<cartella>" ? path == cartella : path.endsWith("/" + file);
        if (questo) {
            scattato = true;
            return errore;
        }
        return 0;
    };
    esceConChiamate(g, chiamate);

    QVERIFY(scattato);
    QVERIFY(g.tavola.hasEnded());
    const QStringList dopo = g.dopoIlSaluto();
    QCOMPARE(dopo.size(), 2);
    QCOMPARE(dopo[0], saluto);
    // What cannot be put back, the next load completes. The box names the
    // cause the failed call gave.
    QCOMPARE(dopo[1], comEra ? (errore == ENOSPC ? discoPieno : erroreDelDisco) : salvatoInParte);
    if (!comEra)
        QCOMPARE(caricaDopo(dir, false).coppia, coppiaNuova);
    if (comEra) {
        QCOMPARE(g.file("avelmor.txt"), QByteArray(" 12\r\n"));
        QCOMPARE(g.file("velmor.txt"), QByteArray("Gino\r\n"));
        QCOMPARE(voci(dir), soloLaCoppia);
    }
    // The next load leaves a whole pair and nothing beside it.
    Gara seguente;
    seguente.t.recordDir = dir;
    seguente.avvia(QStringLiteral("Dino"));
    const QStringList coppia{seguente.tavola.lblpunti.caption(), seguente.tavola.lblnome.caption()};
    QVERIFY2(coppia == (QStringList{" 12\r\n", "Gino\r\n"}) || coppia == (QStringList{" 13\r\n", "Bruno\r\n"}),
             qPrintable(coppia.join(u'|')));
    QCOMPARE(voci(dir), soloLaCoppia);
}

// A file-size limit makes the write fail with the usual message; the
// process is not ended by SIGXFSZ.
void TestRecords::limiteDiDimensione()
{
    QTemporaryDir dir;
    QVERIFY(scriviCoppia(dir.path(), " 12\r\n", "Gino\r\n"));
    QProcess::ExitStatus fine = QProcess::CrashExit;
    int codice = -1;
    const QStringList scatole = inUnAltroProcesso({QStringLiteral("limit"), dir.path()}, &fine, &codice);
    QCOMPARE(fine, QProcess::NormalExit);
    QCOMPARE(codice, 0);
    QCOMPARE(scatole.size(), 2);
    QCOMPARE(scatole[0], saluto);
    QVERIFY2(scatole[1].startsWith(QStringLiteral("Non è stato possibile salvare il tuo record")),
             qPrintable(scatole[1]));
    QCOMPARE(Gara::contenuto(dir.filePath(QStringLiteral("avelmor.txt"))), QByteArray(" 12\r\n"));
    QCOMPARE(Gara::contenuto(dir.filePath(QStringLiteral("velmor.txt"))), QByteArray("Gino\r\n"));
}

// Entries in place of a record file that are no regular file, or are too
// long to be one the game wrote: unreadable, the usual message, play on.
void TestRecords::fileStrani_data()
{
    QTest::addColumn<QString>("quale");
    QTest::addColumn<QString>("cosa");
    QTest::newRow("pipe at the score") << "avelmor.txt" << "pipe";
    QTest::newRow("pipe at the name") << "velmor.txt" << "pipe";
    QTest::newRow("socket at the score") << "avelmor.txt" << "socket";
    QTest::newRow("link to /dev/zero") << "avelmor.txt" << "/dev/zero";
    QTest::newRow("link to /dev/null") << "velmor.txt" << "/dev/null";
    QTest::newRow("64 KiB and one byte") << "velmor.txt" << "grande";
}

void TestRecords::fileStrani()
{
    QFETCH(QString, quale);
    QFETCH(QString, cosa);
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    const QString dir = g.t.recordDir;
    const QString percorso = QDir(dir).filePath(quale);
    const QByteArray nativo = QFile::encodeName(percorso);
    QFile::remove(percorso);
    if (cosa == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(nativo.constData(), 0644), 0);
    } else if (cosa == QLatin1String("socket")) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un indirizzo{};
        indirizzo.sun_family = AF_UNIX;
        std::strncpy(indirizzo.sun_path, nativo.constData(), sizeof indirizzo.sun_path - 1);
        QCOMPARE(::bind(s, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo), 0);
        ::close(s);
    } else if (cosa == QLatin1String("grande")) {
        g.scrivi(qPrintable(quale), QByteArray(game::Diario::limiteTesto, 'a') + "\r\n");
    } else {
        QVERIFY(QFile::link(cosa, percorso));
    }
    struct stat prima {};
    QCOMPARE(::lstat(nativo.constData(), &prima), 0);
    const QStringList vociPrima = voci(dir);

    // A load that blocked would end the test here, not at the suite's timeout.
    ::alarm(20);
    g.avvia(QStringLiteral("Bruno"));
    ::alarm(0);
    QVERIFY2(contieneMessaggioRecord(g.dopoIlSaluto()), qPrintable(g.dopoIlSaluto().join(u'|')));
    QVERIFY(g.tavola.recordNonDisponibile);
    QVERIFY(g.tavola.window()->isVisible());
    QCOMPARE(g.tavola.lblpunti.caption(), QString());
    g.tavola.windowClicked();
    QVERIFY(g.tavola.Timer2.enabled());

    g.tavola.Punteggio.setCaption(QStringLiteral(" 50"));
    g.tavola.cmdExit.click();
    QVERIFY(g.tavola.hasEnded());
    QCOMPARE(g.dopoIlSaluto().mid(1), QStringList{saluto});
    struct stat dopo {};
    QCOMPARE(::lstat(nativo.constData(), &dopo), 0);
    QCOMPARE(dopo.st_mode, prima.st_mode);
    QCOMPARE(dopo.st_size, prima.st_size);
    QCOMPARE(voci(dir), vociPrima);
}

// Record files that can be read but not written: the record shows; the
// save at the exit fails with its message and keeps both.
void TestRecords::fileSoloLettura()
{
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    const QString dir = g.t.recordDir;
    QStringList dopo;
    {
        ReadOnlyFiles soloLettura(dir);
        QVERIFY(soloLettura.blocks(QStringLiteral("avelmor.txt")));
        g.avvia(QStringLiteral("Bruno"));
        QVERIFY2(g.dopoIlSaluto().isEmpty(), qPrintable(g.dopoIlSaluto().join(u'|')));
        QCOMPARE(g.tavola.lblpunti.caption(), QStringLiteral(" 12\r\n"));
        QCOMPARE(g.tavola.lblnome.caption(), QStringLiteral("Gino\r\n"));
        g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
        g.tavola.cmdExit.click();
        dopo = g.dopoIlSaluto();
    }
    QCOMPARE(dopo, (QStringList{saluto, nonSalvato}));
    QCOMPARE(g.file("avelmor.txt"), QByteArray(" 12\r\n"));
    QCOMPARE(g.file("velmor.txt"), QByteArray("Gino\r\n"));
    QCOMPARE(voci(dir), soloLaCoppia);
}

// A folder that takes no new file while both files in it are writable: the
// files are rewritten in place, under the lock.
void TestRecords::cartellaSolaLetturaScriveAlPosto()
{
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    // Longer than the new name: a tail of it left behind would show.
    g.scrivi("velmor.txt", "Gianfranco\r\n");
    g.avvia(QStringLiteral("Bruno"));
    const QString dir = g.t.recordDir;

    CountedFiles chiamate;
    std::optional<bool> altroBlocco;
    chiamate.before = [&](const QByteArray& chiamata, const QByteArray& path) {
        if (chiamata == "write" && path.endsWith("/avelmor.txt") && !altroBlocco) {
            game::CoppiaRecord altra(dir, dir + QStringLiteral("/avelmor.txt"), dir + QStringLiteral("/velmor.txt"),
                                     kit::FileSystem::real());
            altroBlocco = altra.blocca(0).come() != game::Blocco::Presa::Occupato;
        }
        return 0;
    };
    g.t.platform.files = &chiamate;
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    {
        ReadOnlyDir solaLettura(dir);
        QVERIFY(solaLettura.blocks());
        g.tavola.cmdExit.click();
    }
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    QCOMPARE(g.file("avelmor.txt"), QByteArray(" 13\r\n"));
    QCOMPARE(g.file("velmor.txt"), QByteArray("Bruno\r\n"));
    QCOMPARE(voci(dir), soloLaCoppia);
    QCOMPARE(altroBlocco, std::optional<bool>(false));
}

// In place, a name file that cannot be written puts the old pair back; when
// even that fails, the message promises nothing about it.
void TestRecords::cartellaSolaLetturaScritturaFallita_data()
{
    QTest::addColumn<bool>("ancheDopo");
    QTest::newRow("name write fails") << false;
    QTest::newRow("name write and the restore fail") << true;
}

void TestRecords::cartellaSolaLetturaScritturaFallita()
{
    QFETCH(bool, ancheDopo);
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    g.avvia(QStringLiteral("Bruno"));
    const QString dir = g.t.recordDir;
    CountedFiles chiamate;
    bool scattato = false;
    chiamate.before = [&](const QByteArray& chiamata, const QByteArray& path) {
        if (chiamata == "write" && ((path.endsWith("/velmor.txt") && !scattato) || (scattato && ancheDopo))) {
            scattato = true;
            return EIO;
        }
        return 0;
    };
    g.t.platform.files = &chiamate;
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    {
        ReadOnlyDir solaLettura(dir);
        QVERIFY(solaLettura.blocks());
        g.tavola.cmdExit.click();
    }
    const QStringList dopo = g.dopoIlSaluto();
    QCOMPARE(dopo.size(), 2);
    QCOMPARE(dopo[1], ancheDopo ? salvatoInParte : erroreDelDisco);
    if (!ancheDopo) {
        QCOMPARE(g.file("avelmor.txt"), QByteArray(" 12\r\n"));
        QCOMPARE(g.file("velmor.txt"), QByteArray("Gino\r\n"));
        QVERIFY(diariDiStato().isEmpty());
    }
    QCOMPARE(voci(dir), soloLaCoppia);
    // The journal in the state folder has the new pair completed.
    QCOMPARE(caricaDopo(dir, true).coppia, ancheDopo ? coppiaNuova : coppiaVecchia);
    QVERIFY(diariDiStato().isEmpty());
}

// A backslash in a folder's name from the system stays a character of that
// name: the data folder keeps the record, the program's folder its sounds.
void TestRecords::barraRovesciaNelleCartelle()
{
    QTemporaryDir casa;
    const QString dati = casa.filePath(QStringLiteral("da\\ta"));
    Ambiente xdg("XDG_DATA_HOME", QFile::encodeName(dati));
    const QString dir = dati + QStringLiteral("/quorvia");
    {
        Gara g;
        g.t.platform.windowsDirectory = kit::userDataDirectory;
        g.t.platform.appPath = QStringLiteral("/opt/q\\uorvia");
        g.avvia(QStringLiteral("Carla"));
        QVERIFY2(g.dopoIlSaluto().isEmpty(), qPrintable(g.dopoIlSaluto().join(u'|')));
        QCOMPARE(voci(dir), soloLaCoppia);
        g.tavola.windowClicked();
        QCOMPARE(g.t.sound.played, QStringList{"/opt/q\\uorvia/suoni/laser.wav"});
        g.tavola.Punteggio.setCaption(QStringLiteral(" 3"));
        g.tavola.cmdExit.click();
        QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    }
    QCOMPARE(Gara::contenuto(dir + QStringLiteral("/avelmor.txt")), QByteArray(" 3\r\n"));
    QCOMPARE(voci(casa.path()), QStringList{"da\\ta"});
}

// A relative XDG_DATA_HOME is ignored: the folder is under the home.
void TestRecords::cartellaDatiRelativa()
{
    QTemporaryDir casa;
    QTemporaryDir lavoro;
    Ambiente home("HOME", QFile::encodeName(casa.path()));
    Ambiente xdg("XDG_DATA_HOME", "relativa");
    const QString prima = QDir::currentPath();
    QVERIFY(QDir::setCurrent(lavoro.path()));
    const QString dir = kit::userDataDirectory();
    QDir::setCurrent(prima);
    QCOMPARE(dir, casa.path() + QStringLiteral("/.local/share/quorvia"));
    QVERIFY(QFileInfo(dir).isDir());
    QVERIFY(voci(lavoro.path()).isEmpty());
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

void TestRecords::letturaDuranteIlSaluto_data()
{
    QTest::addColumn<QByteArray>("punteggio");
    QTest::addColumn<bool>("leggibile");
    QTest::newRow("a record") << QByteArray(" 12\r\n") << true;
    QTest::newRow("first run") << manca << true;
    QTest::newRow("folder at the score file") << QByteArray() << false;
}

// A greeting drawn before it is answered has the record read while it waits;
// what the load shows after it is what a load after it shows.
void TestRecords::letturaDuranteIlSaluto()
{
    QFETCH(QByteArray, punteggio);
    QFETCH(bool, leggibile);
    Gara g;
    if (!leggibile)
        faiCartella(g.t.recordFile("avelmor.txt"));
    else if (punteggio != manca)
        g.scrivi("avelmor.txt", punteggio);
    if (leggibile && punteggio != manca)
        g.scrivi("velmor.txt", "Gino\r\n");
    const auto prima = Gara::istantanea(g.t.recordDir);
    QStringList alSaluto;
    g.t.dialogs.answer(QStringLiteral("Bruno"));
    g.t.dialogs.whileOpen([&] {
        // The box on screen, drawn as a real one is.
        QWidget box;
        box.resize(200, 80);
        box.show();
        if (QTest::qWaitForWindowExposed(&box))
            box.repaint();
        QCoreApplication::processEvents();
        alSaluto = voci(g.t.recordDir);
        return kit::mbResultOk;
    });
    g.tavola.start();

    if (leggibile) {
        // Made and read before the greeting was answered.
        QCOMPARE(alSaluto, soloLaCoppia);
        QCOMPARE(g.tavola.lblpunti.caption(), QString::fromLatin1(punteggio == manca ? "" : punteggio));
        QCOMPARE(g.tavola.lblnome.caption(), QString::fromLatin1(punteggio == manca ? "" : "Gino\r\n"));
        QVERIFY(g.dopoIlSaluto().isEmpty());
        QVERIFY(!g.tavola.recordNonDisponibile);
    } else {
        // The message still comes after the greeting, the folder as it was.
        QVERIFY2(contieneMessaggioRecord(g.dopoIlSaluto()), qPrintable(g.dopoIlSaluto().join(u'|')));
        QVERIFY(g.tavola.recordNonDisponibile);
        QCOMPARE(Gara::istantanea(g.t.recordDir), prima);
        QCOMPARE(g.tavola.lblpunti.caption(), QString());
    }
    QVERIFY(g.tavola.window()->isVisible());
    QCOMPARE(g.tavola.lblconto.caption(), QStringLiteral("00:15:00"));
    QVERIFY(g.tavola.Timer1.enabled());
}

// Each system call of the save fails in turn (or, in the "from" rows, that
// call and every one after it): the box says what the bytes on disk hold,
// and the next load shows what it promised.
void TestRecords::erroreAOgniChiamata_data()
{
    QTest::addColumn<bool>("alPosto");
    QTest::addColumn<bool>("dallaEnnesima");
    QTest::newRow("by rename, one call") << false << false;
    QTest::newRow("by rename, from one call on") << false << true;
    QTest::newRow("in place, one call") << true << false;
    QTest::newRow("in place, from one call on") << true << true;
}

void TestRecords::erroreAOgniChiamata()
{
    QFETCH(bool, alPosto);
    QFETCH(bool, dallaEnnesima);
    QMap<QString, int> esiti;
    for (int n = 1;; ++n) {
        QVERIFY2(n < 400, "the save never ends");
        casaDelloStato->azzera();
        Gara g;
        g.scrivi("avelmor.txt", coppiaVecchia[0].toLatin1());
        g.scrivi("velmor.txt", coppiaVecchia[1].toLatin1());
        g.avvia(QStringLiteral("Bruno"));
        const QString dir = g.t.recordDir;
        // A mode of its own, which a new file must take over.
        for (const char* file : {"avelmor.txt", "velmor.txt"})
            ::chmod(QFile::encodeName(g.t.recordFile(file)).constData(), 0646);
        CountedFiles chiamate;
        QByteArray fallita;
        chiamate.before = [&](const QByteArray& chiamata, const QByteArray& path) {
            if (chiamate.count == n)
                fallita = chiamata + ' ' + path.mid(path.lastIndexOf('/') + 1);
            return chiamate.count == n || (dallaEnnesima && chiamate.count > n) ? EIO : 0;
        };
        g.t.platform.files = &chiamate;
        g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
        {
            std::optional<ReadOnlyDir> solaLettura;
            if (alPosto) {
                solaLettura.emplace(dir);
                QVERIFY(solaLettura->blocks());
            }
            g.tavola.cmdExit.click();
        }
        g.t.platform.files = nullptr;
        const QStringList dopo = g.dopoIlSaluto();
        if (fallita.isEmpty()) {
            // No call left to fail: the save ran to its end.
            QCOMPARE(dopo, (QStringList{saluto, congratulazione}));
            break;
        }
        const QString dove = QStringLiteral("call %1 (%2) failed: ").arg(n).arg(QString::fromLatin1(fallita));
        QVERIFY2(dopo.size() == 2 && dopo[0] == saluto, qPrintable(dove + dopo.join(u'|')));
        const QStringList ora{QString::fromLatin1(g.file("avelmor.txt")), QString::fromLatin1(g.file("velmor.txt"))};
        QStringList promessa;
        if (dopo[1] == congratulazione) {
            QVERIFY2(ora == coppiaNuova, qPrintable(dove + ora.join(u'|')));
            for (const char* file : {"avelmor.txt", "velmor.txt"}) {
                struct stat info {};
                QCOMPARE(::stat(QFile::encodeName(g.t.recordFile(file)).constData(), &info), 0);
                QVERIFY2((info.st_mode & 07777) == (alPosto ? 0666 : 0646), qPrintable(dove + QLatin1String(file)));
            }
            promessa = coppiaNuova;
        } else if (dopo[1].endsWith(restaComEra)) {
            // Whatever cause the failed call makes it name.
            QVERIFY2(ora == coppiaVecchia, qPrintable(dove + ora.join(u'|')));
            promessa = coppiaVecchia;
        } else {
            QVERIFY2(dopo[1] == salvatoInParte, qPrintable(dove + dopo[1]));
            promessa = coppiaNuova;
        }
        ++esiti[dopo[1].endsWith(restaComEra) ? restaComEra : dopo[1]];
        const Caricato seguente = caricaDopo(dir, alPosto);
        QVERIFY2(seguente.scatole.isEmpty() && seguente.coppia == promessa,
                 qPrintable(dove + dopo[1] + u'|' + seguente.coppia.join(u'|') + seguente.scatole.join(u'|')));
        QVERIFY2(voci(dir) == soloLaCoppia, qPrintable(dove + voci(dir).join(u' ')));
        QVERIFY2(diariDiStato().isEmpty(), qPrintable(dove + diariDiStato().join(u' ')));
    }
    QVERIFY(esiti.value(restaComEra) > 0);
    QVERIFY(esiti.value(congratulazione) > 0);
    if (dallaEnnesima)
        QVERIFY(esiti.value(salvatoInParte) > 0);
}

// A journal found at the load is completed only when it names this folder's
// pair; any other is dropped, and the files stay as they are.
void TestRecords::diarioTrovato_data()
{
    QTest::addColumn<QByteArray>("diario");
    QTest::addColumn<bool>("alPosto");
    QTest::addColumn<QByteArray>("punteggio");
    QTest::addColumn<QByteArray>("nome");
    QTest::addColumn<QByteArray>("nomeNuovo");  // velmor.txt.nuovo; empty: none
    QTest::addColumn<QStringList>("mostrata");
    const QByteArray a50 = " 50\r\n", ada = "Ada\r\n";
    const QStringList vecchiaAda{" 50\r\n", "Ada\r\n"};
    QTest::newRow("committed, the name still old")
        << diarioDi(" 12\r\n", "Gino\r\n", " 13\r\n", "Bruno\r\n") << false << QByteArray(" 13\r\n")
        << QByteArray("Gino\r\n") << QByteArray() << coppiaNuova;
    QTest::newRow("committed, the name's new text cut short")
        << diarioDi(" 12\r\n", "Gino\r\n", " 13\r\n", "Bruno\r\n") << false << QByteArray(" 13\r\n")
        << QByteArray("Gino\r\n") << QByteArray("Bru") << coppiaNuova;
    QTest::newRow("from another folder") << diarioDi(" 7\r\n", "Eva\r\n", " 5\r\n", "Ugo\r\n") << false << a50
                                         << ada << QByteArray() << vecchiaAda;
    QTest::newRow("the files deleted to reset the record")
        << diarioDi(a50, ada, " 60\r\n", "Bob\r\n") << false << manca << manca << QByteArray()
        << QStringList{"", ""};
    QTest::newRow("earlier form, between its renames")
        << QByteArray("quorvia-record 5 7\n 13\r\nBruno\r\n") << false << QByteArray(" 13\r\n")
        << QByteArray("Gino\r\n") << QByteArray("Bruno\r\n") << coppiaNuova;
    QTest::newRow("earlier form, alone") << QByteArray("quorvia-record 4 5\n 5\r\nUgo\r\n") << false << a50 << ada
                                         << QByteArray() << vecchiaAda;
    QTest::newRow("lengths past the largest integer")
        << QByteArray("quorvia-record 2 9223372036854775807 9223372036854775807 4 5 0\n 5\r\nUgo\r\n") << false
        << a50 << ada << QByteArray() << vecchiaAda;
    QTest::newRow("earlier form, lengths past the largest integer")
        << QByteArray("quorvia-record 9223372036854775807 9223372036854775807\nx") << false << a50 << ada
        << QByteArray() << vecchiaAda;
    QTest::newRow("a new text past the limit")
        << diarioDi(a50, ada, " 60\r\n", QByteArray(game::Diario::limiteTesto + 1, 'b')) << false << a50 << ada
        << QByteArray() << vecchiaAda;
    QTest::newRow("in place, a file cut short") << QByteArray("<questa>") << true << QByteArray(" 1")
                                                << QByteArray("Gino\r\n") << QByteArray() << coppiaNuova;
    // The player's own journal there, each file holding one of its texts.
    QTest::newRow("in place, in a state folder others can write")
        << QByteArray("<aperta>") << true << QByteArray(" 12\r\n") << QByteArray("Gino\r\n") << QByteArray()
        << coppiaNuova;
    // Found by what the folder is, not by how it was spelled.
    QTest::newRow("in place, the folder then spelled through a link")
        << QByteArray("<collegata>") << true << QByteArray(" 12\r\n") << QByteArray("Gino\r\n") << QByteArray()
        << coppiaNuova;
    QTest::newRow("in place, another folder's") << QByteArray("<altra>") << true << QByteArray(" 12\r\n")
                                                << QByteArray("Gino\r\n") << QByteArray() << coppiaVecchia;
}

void TestRecords::diarioTrovato()
{
    QFETCH(QByteArray, diario);
    QFETCH(bool, alPosto);
    QFETCH(QByteArray, punteggio);
    QFETCH(QByteArray, nome);
    QFETCH(QByteArray, nomeNuovo);
    QFETCH(QStringList, mostrata);
    QTemporaryDir dir;
    if (punteggio != manca)
        QVERIFY(scriviCoppia(dir.path(), punteggio, nome));
    if (!nomeNuovo.isEmpty())
        QVERIFY(scriviFile(dir.filePath(QStringLiteral("velmor.txt.nuovo")), nomeNuovo));
    if (alPosto) {
        const QByteArray cartella = QFile::encodeName(diario == "<altra>" ? QStringLiteral("/altra") : dir.path());
        ReadOnlyDir comeIlGiocatore(dir.path());
        QVERIFY(scriviDiarioDiStato(
            dir.path(), diarioDi(coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1(),
                                 coppiaNuova[0].toLatin1(), coppiaNuova[1].toLatin1(), cartella)));
    } else {
        QVERIFY(scriviFile(dir.filePath(QStringLiteral("record.diario")), diario));
    }
    const QByteArray stato = QFile::encodeName(casaDelloStato->cartellaDelGioco());
    if (diario == "<aperta>")
        ::chmod(stato.constData(), 0777);
    QString spelling = dir.path();
    if (diario == "<collegata>") {
        spelling += QStringLiteral(".via");
        QVERIFY(QFile::link(dir.path(), spelling));
    }
    const Caricato dopo = caricaDopo(spelling, alPosto);
    if (spelling != dir.path())
        QFile::remove(spelling);
    QVERIFY2(dopo.scatole.isEmpty(), qPrintable(dopo.scatole.join(u'|')));
    QCOMPARE(dopo.coppia, mostrata);
    QCOMPARE(Gara::contenuto(dir.filePath(QStringLiteral("avelmor.txt"))), mostrata[0].toLatin1());
    QCOMPARE(Gara::contenuto(dir.filePath(QStringLiteral("velmor.txt"))), mostrata[1].toLatin1());
    QCOMPARE(voci(dir.path()), soloLaCoppia);
    // A journal in a state folder not trusted that does not match is left
    // there; every other is completed or dropped.
    QCOMPARE(diariDiStato().size(), diario == "<aperta>" && mostrata != coppiaNuova ? 1 : 0);
    casaDelloStato->azzera();
}

// A journal that is there but cannot be looked at (stat fails, EIO): the
// load shows no record rather than the pair the files hold, which may be
// half of a save.
void TestRecords::diarioNonVisibile()
{
    Gara g;
    g.scrivi("avelmor.txt", " 13\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    QVERIFY(scriviFile(g.t.recordFile("record.diario"), diarioDi(" 12\r\n", "Gino\r\n", " 13\r\n", "Bruno\r\n")));
    CountedFiles chiamate;
    chiamate.before = [](const QByteArray& chiamata, const QByteArray& path) {
        return (chiamata == "stat" || chiamata == "lstat") && path.endsWith("/record.diario") ? EIO : 0;
    };
    g.t.platform.files = &chiamate;
    g.avvia(QStringLiteral("Dino"));
    QVERIFY2(contieneMessaggioRecord(g.dopoIlSaluto()), qPrintable(g.dopoIlSaluto().join(u'|')));
    QCOMPARE(g.tavola.lblpunti.caption(), QString());
    g.t.platform.files = nullptr;
    QCOMPARE(caricaDopo(g.t.recordDir, false).coppia, coppiaNuova);
}

// The journal's form read back: exactly what testoDiario writes, nothing
// more lenient.
void TestRecords::testoDelDiario_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("letto");
    const QByteArray buono = diarioDi("a", "bc", "", "def", "/x");
    QTest::newRow("as written") << buono << true;
    QTest::newRow("written, every text empty") << diarioDi("", "", "", "") << true;
    QTest::newRow("texts at the limit")
        << diarioDi(QByteArray(game::Diario::limiteTesto, 'a'), "", "", QByteArray(game::Diario::limiteTesto, 'b'))
        << true;
    QTest::newRow("one byte more") << buono + 'x' << false;
    QTest::newRow("one byte less") << buono.chopped(1) << false;
    QTest::newRow("no line end") << QByteArray("quorvia-record 2 0 0 0 0 0") << false;
    QTest::newRow("a sign") << QByteArray("quorvia-record 2 +1 0 0 0 0\na") << false;
    QTest::newRow("a minus") << QByteArray("quorvia-record 2 -1 1 0 0 0\na") << false;
    // "1/" would add up to 9 if any byte below '0' counted as a digit.
    QTest::newRow("a byte below the digits") << QByteArray("quorvia-record 2 1/ 0 0 0 0\n123456789") << false;
    QTest::newRow("a leading zero") << QByteArray("quorvia-record 2 01 0 0 0 0\na") << false;
    QTest::newRow("two blanks") << QByteArray("quorvia-record 2  1 0 0 0 0\na") << false;
    QTest::newRow("a length past the limit") << QByteArray("quorvia-record 2 65537 0 0 0 0\n") << false;
    QTest::newRow("another version") << QByteArray("quorvia-record 3 0 0 0 0 0\n") << false;
    QTest::newRow("a field short") << QByteArray("quorvia-record 2 0 0 0 0\n") << false;
    QTest::newRow("earlier form") << QByteArray("quorvia-record 1 2\nabc") << true;
    QTest::newRow("earlier form, a sum past the largest integer")
        << QByteArray("quorvia-record 9223372036854775807 2\nabc") << false;
}

void TestRecords::testoDelDiario()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, letto);
    const auto d = game::Diario::daTesto(bytes);
    QCOMPARE(d.has_value(), letto);
    if (d && !d->versione1)
        QCOMPARE(d->testo(), bytes);
}

// A record file that is a link to a file elsewhere: the save replaces the
// file it names, in that file's folder, and the link stays, by rename and in
// place alike.
void TestRecords::fileCollegati_data()
{
    QTest::addColumn<QString>("quale");
    QTest::addColumn<bool>("alPosto");
    QTest::newRow("score, by rename") << "avelmor.txt" << false;
    QTest::newRow("name, by rename") << "velmor.txt" << false;
    QTest::newRow("name, in place") << "velmor.txt" << true;
}

void TestRecords::fileCollegati()
{
    QFETCH(QString, quale);
    QFETCH(bool, alPosto);
    Gara g;
    const QString dir = g.t.recordDir;
    QTemporaryDir altrove;
    ::chmod(QFile::encodeName(altrove.path()).constData(), 0777);
    const QString bersaglio = altrove.filePath(QStringLiteral("record.txt"));
    QVERIFY(scriviCoppia(dir, coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1()));
    const QString collegamento = QDir(dir).filePath(quale);
    QVERIFY(QFile::rename(collegamento, bersaglio));
    QVERIFY(::chmod(QFile::encodeName(bersaglio).constData(), 0646) == 0);
    QVERIFY(QFile::link(bersaglio, collegamento));
    g.avvia(QStringLiteral("Bruno"));
    QCOMPARE(g.tavola.lblnome.caption(), coppiaVecchia[1]);
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    {
        std::optional<ReadOnlyDir> solaLettura;
        if (alPosto) {
            solaLettura.emplace(dir);
            QVERIFY(solaLettura->blocks());
        }
        g.tavola.cmdExit.click();
    }
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    QCOMPARE(QFileInfo(collegamento).symLinkTarget(), bersaglio);
    QCOMPARE(Gara::contenuto(bersaglio), coppiaNuova[quale == QLatin1String("avelmor.txt") ? 0 : 1].toLatin1());
    QCOMPARE(g.file("avelmor.txt"), coppiaNuova[0].toLatin1());
    QCOMPARE(g.file("velmor.txt"), coppiaNuova[1].toLatin1());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(bersaglio).constData(), &info), 0);
    // In place the file stays the one it was; by rename the new one keeps its mode.
    QCOMPARE(info.st_mode & 07777, mode_t(alPosto ? 0666 : 0646));
    QCOMPARE(voci(dir), soloLaCoppia);
    QCOMPARE(voci(altrove.path()), QStringList{"record.txt"});
    QVERIFY(diariDiStato().isEmpty());
}

// In a folder other users can write, a link another user made would have the
// game write (at a save, or at the load through a journal beside it) any file
// the player can write; and root, playing in a player's folder, would write
// root's files through the player's link. A link is followed only when it
// belongs to the player, or to the folder's owner and leads to a file of
// theirs; any other leaves the record unreadable and every file as it was.
void TestRecords::collegamentoDiUnAltroUtente_data()
{
    QTest::addColumn<bool>("delProprietario");  // the link belongs to the folder's owner
    QTest::addColumn<bool>("conDiario");        // a journal lies beside it
    QTest::addColumn<bool>("delSuo");           // the file it names is the link owner's
    QTest::newRow("another user's link, at the save") << false << false << false;
    QTest::newRow("another user's link, a journal at the load") << false << true << false;
    // The folder's rule alone refuses it: the file is the link owner's.
    QTest::newRow("another user's link to a file of theirs") << false << false << true;
    QTest::newRow("the folder owner's link to a file of theirs") << true << false << true;
    // The file's rule alone refuses it: the link is the folder owner's.
    QTest::newRow("the folder owner's link to a file of root") << true << false << false;
}

void TestRecords::collegamentoDiUnAltroUtente()
{
    QFETCH(bool, delProprietario);
    QFETCH(bool, conDiario);
    QFETCH(bool, delSuo);
    const bool seguito = delProprietario && delSuo;
    if (::geteuid() != 0)
        QSKIP("only root can give a link to another user");
    Gara g;
    const QString dir = g.t.recordDir;
    const QByteArray cartella = QFile::encodeName(dir);
    QVERIFY(::chown(cartella.constData(), delProprietario ? 65534 : 0, 0) == 0);
    QVERIFY(::chmod(cartella.constData(), delProprietario ? 0755 : 01777) == 0);
    QTemporaryDir altrove;
    const QString profilo = altrove.filePath(QStringLiteral("profilo"));
    const QByteArray suoTesto = QByteArrayLiteral("echo ciao\n");
    QVERIFY(scriviFile(profilo, suoTesto));
    if (delSuo)
        QVERIFY(::chown(QFile::encodeName(profilo).constData(), 65534, 65534) == 0);
    QVERIFY(scriviFile(g.t.recordFile("velmor.txt"), coppiaVecchia[1].toLatin1()));
    const QString collegamento = g.t.recordFile("avelmor.txt");
    // The owner's link is relative: it names the file from the link's folder.
    const QByteArray dove = QFile::encodeName(delProprietario ? QDir(dir).relativeFilePath(profilo) : profilo);
    QVERIFY(::symlink(dove.constData(), QFile::encodeName(collegamento).constData()) == 0);
    QVERIFY(::lchown(QFile::encodeName(collegamento).constData(), 65534, 65534) == 0);
    if (conDiario)
        QVERIFY(scriviFile(QDir(dir).filePath(QStringLiteral("record.diario")),
                           diarioDi(suoTesto, coppiaVecchia[1].toLatin1(), "echo preso\n", coppiaVecchia[1].toLatin1())));
    g.avvia(QStringLiteral("Bruno"));
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    g.tavola.cmdExit.click();
    QCOMPARE(QFileInfo(collegamento).canonicalFilePath(), QFileInfo(profilo).canonicalFilePath());
    if (seguito) {
        QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
        QCOMPARE(Gara::contenuto(profilo), coppiaNuova[0].toLatin1());
        QCOMPARE(g.file("velmor.txt"), coppiaNuova[1].toLatin1());
        return;
    }
    QVERIFY2(g.dopoIlSaluto().size() == 2 && contieneMessaggioRecord(g.dopoIlSaluto().mid(0, 1)),
             qPrintable(g.dopoIlSaluto().join(u'|')));
    QCOMPARE(Gara::contenuto(profilo), suoTesto);
    QCOMPARE(g.file("velmor.txt"), coppiaVecchia[1].toLatin1());
    QCOMPARE(voci(altrove.path()), QStringList{"profilo"});
}

// Root saving a player's record (a parent's sudo, a system service) leaves
// the new files the player's, with their mode, so that the player's next
// save can still write them; an owner the system will not give (EPERM) is
// no failure.
void TestRecords::proprietarioTenuto_data()
{
    QTest::addColumn<int>("errore");
    QTest::addColumn<uid_t>("padrone");  // the files' owner; their group is always 65534
    QTest::newRow("the owner kept") << 0 << uid_t(65534);
    QTest::newRow("the owner refused") << EPERM << uid_t(65534);
    QTest::newRow("the owner fails, EIO") << EIO << uid_t(65534);
    // A shared games group: the saver's own file keeps it.
    QTest::newRow("the saver's file, another group") << 0 << uid_t(0);
}

void TestRecords::proprietarioTenuto()
{
    QFETCH(int, errore);
    QFETCH(uid_t, padrone);
    if (::geteuid() != 0)
        QSKIP("only root can own a file for another user");
    Gara g;
    g.scrivi("avelmor.txt", coppiaVecchia[0].toLatin1());
    g.scrivi("velmor.txt", coppiaVecchia[1].toLatin1());
    for (const char* file : {"avelmor.txt", "velmor.txt"}) {
        const QByteArray path = QFile::encodeName(g.t.recordFile(file));
        QCOMPARE(::chown(path.constData(), padrone, 65534), 0);
        QCOMPARE(::chmod(path.constData(), 0640), 0);
    }
    g.avvia(QStringLiteral("Bruno"));
    CountedFiles chiamate;
    chiamate.before = [&](const QByteArray& chiamata, const QByteArray&) { return chiamata == "fchown" ? errore : 0; };
    esceConChiamate(g, chiamate);
    const bool scritto = errore != EIO;
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, scritto ? congratulazione : erroreDelDisco}));
    const QStringList &attesa = scritto ? coppiaNuova : coppiaVecchia;
    QCOMPARE(g.file("avelmor.txt"), attesa[0].toLatin1());
    QCOMPARE(g.file("velmor.txt"), attesa[1].toLatin1());
    for (const char* file : {"avelmor.txt", "velmor.txt"}) {
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(g.t.recordFile(file)).constData(), &info), 0);
        QCOMPARE(info.st_uid, errore == EPERM ? uid_t(0) : padrone);
        QCOMPARE(info.st_gid, gid_t(errore == EPERM ? 0 : 65534));
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
    }
    QCOMPARE(voci(g.t.recordDir), soloLaCoppia);
}

// A journal is taken only from the player, root, or the folder's owner:
// another user of a shared folder could otherwise have the player's game
// rewrite files that user cannot write. Another's that names the pair held
// is not completed, and no record shows (it may be that user's save cut
// short), unless that user could have replaced neither file (a sticky
// folder, the files of others): then it is no save of that user's, and the
// files show as they are. Another's that names no such pair is dropped, and
// one the player cannot remove does not keep the record from showing.
void TestRecords::diarioDiUnAltroUtente_data()
{
    QTest::addColumn<uid_t>("suo");        // the journal's owner
    QTest::addColumn<uid_t>("giocatore");  // who plays
    QTest::addColumn<mode_t>("modo");      // the folder's mode: root's when shared, else the player's
    QTest::addColumn<bool>("dellaCoppia"); // the journal names the pair the files hold
    QTest::addColumn<bool>("suoPunteggio"); // the score file is the journal owner's
    // Not 0: the files are root's (0666) behind root's links, in a folder of
    // root's of this mode and group.
    QTest::addColumn<mode_t>("dentro");
    QTest::addColumn<gid_t>("gruppo");
    QTest::addColumn<bool>("possibile");   // the journal's owner could have replaced the files
    QTest::newRow("another user's, a shared folder")
        << uid_t(2001) << uid_t(0) << mode_t(0777) << true << false << mode_t(0) << gid_t(0) << true;
    QTest::newRow("another user's, a shared folder, a player")
        << uid_t(2001) << uid_t(65534) << mode_t(0777) << true << false << mode_t(0) << gid_t(0) << true;
    QTest::newRow("another user's, the sticky folder, files it cannot replace")
        << uid_t(2001) << uid_t(65534) << mode_t(01777) << true << false << mode_t(0) << gid_t(0) << false;
    QTest::newRow("another user's, the sticky folder, files it cannot replace, root")
        << uid_t(2001) << uid_t(0) << mode_t(01777) << true << false << mode_t(0) << gid_t(0) << false;
    QTest::newRow("another user's, the sticky folder, its own score")
        << uid_t(2001) << uid_t(65534) << mode_t(01777) << true << true << mode_t(0) << gid_t(0) << true;
    QTest::newRow("another user's of no pair, removed")
        << uid_t(2001) << uid_t(0) << mode_t(01777) << false << false << mode_t(0) << gid_t(0) << false;
    QTest::newRow("another user's of no pair, kept by the sticky folder")
        << uid_t(2001) << uid_t(65534) << mode_t(01777) << false << false << mode_t(0) << gid_t(0) << false;
    QTest::newRow("root's, in the player's folder")
        << uid_t(0) << uid_t(65534) << mode_t(0755) << true << false << mode_t(0) << gid_t(0) << true;
    // The folder the links lead to decides: its bits, by that user's groups.
    QTest::newRow("another user's, the files in root's 0755 folder")
        << uid_t(2001) << uid_t(65534) << mode_t(01777) << true << false << mode_t(0755) << gid_t(0) << false;
    QTest::newRow("another user's, the files in root's 0755 folder, root")
        << uid_t(2001) << uid_t(0) << mode_t(01777) << true << false << mode_t(0755) << gid_t(0) << false;
    QTest::newRow("the folder of the files writable by the journal owner's group")
        << uid_t(65534) << uid_t(0) << mode_t(01777) << true << false << mode_t(0775) << gid_t(65534) << true;
    QTest::newRow("the folder of the files writable by another group")
        << uid_t(65534) << uid_t(0) << mode_t(01777) << true << false << mode_t(0775) << gid_t(0) << false;
}

void TestRecords::diarioDiUnAltroUtente()
{
    QFETCH(uid_t, suo);
    QFETCH(uid_t, giocatore);
    QFETCH(mode_t, modo);
    QFETCH(bool, dellaCoppia);
    QFETCH(bool, suoPunteggio);
    QFETCH(mode_t, dentro);
    QFETCH(gid_t, gruppo);
    QFETCH(bool, possibile);
    const bool condivisa = modo != 0755;
    const bool completato = suo == 0;
    if (::geteuid() != 0)
        QSKIP("only root can give a journal to another user");
    Gara g;
    const QString dir = g.t.recordDir;
    const QByteArray cartella = QFile::encodeName(dir);
    QVERIFY(::chown(cartella.constData(), condivisa ? 0 : giocatore, 0) == 0);
    QVERIFY(::chmod(cartella.constData(), modo) == 0);
    QVERIFY(scriviCoppia(dir, coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1()));
    const QString dati = QDir(dir).filePath(QStringLiteral("dati"));
    for (const char* file : {"avelmor.txt", "velmor.txt"}) {
        const QString percorso = g.t.recordFile(file);
        if (dentro == 0) {
            QVERIFY(::chown(QFile::encodeName(percorso).constData(), giocatore, 0) == 0);
            continue;
        }
        const QString reale = dati + u'/' + QLatin1String(file);
        QVERIFY(QDir().mkpath(dati) && QFile::rename(percorso, reale));
        QVERIFY(::chmod(QFile::encodeName(reale).constData(), 0666) == 0);
        QVERIFY(::symlink(QByteArray("dati/").append(file).constData(), QFile::encodeName(percorso).constData()) == 0);
    }
    if (dentro != 0)
        QVERIFY(::chown(QFile::encodeName(dati).constData(), 0, gruppo) == 0
                && ::chmod(QFile::encodeName(dati).constData(), dentro) == 0);
    if (suoPunteggio)
        QVERIFY(::chown(QFile::encodeName(g.t.recordFile("avelmor.txt")).constData(), suo, 0) == 0);
    const QString diario = QDir(dir).filePath(QStringLiteral("record.diario"));
    QVERIFY(scriviFile(diario, diarioDi(dellaCoppia ? coppiaVecchia[0].toLatin1() : " 11\r\n",
                                        coppiaVecchia[1].toLatin1(), " 99\r\n", "Ugo\r\n")));
    QVERIFY(::chown(QFile::encodeName(diario).constData(), suo, 0) == 0);
    QVERIFY(::seteuid(giocatore) == 0);
    g.avvia(QStringLiteral("Bruno"));
    QVERIFY(::seteuid(0) == 0);
    const QStringList attesa = completato ? QStringList{" 99\r\n", "Ugo\r\n"} : coppiaVecchia;
    QCOMPARE(g.file("avelmor.txt"), attesa[0].toLatin1());
    QCOMPARE(g.file("velmor.txt"), attesa[1].toLatin1());
    if (!completato && dellaCoppia && possibile) {
        QVERIFY2(contieneMessaggioRecord(g.dopoIlSaluto()), qPrintable(g.dopoIlSaluto().join(u'|')));
        QVERIFY(QFileInfo::exists(diario));
        return;
    }
    QVERIFY2(g.dopoIlSaluto().isEmpty(), qPrintable(g.dopoIlSaluto().join(u'|')));
    QCOMPARE((QStringList{g.tavola.lblpunti.caption(), g.tavola.lblnome.caption()}), attesa);
    QCOMPARE(QFileInfo::exists(diario), !completato && giocatore != 0);
    if (completato || giocatore == 0)
        return;
    // The journal the player cannot remove takes the name the save by
    // rename needs: the player's save goes in place.
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    QVERIFY(::seteuid(giocatore) == 0);
    g.tavola.cmdExit.click();
    QVERIFY(::seteuid(0) == 0);
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    QCOMPARE(g.file("avelmor.txt"), coppiaNuova[0].toLatin1());
    QCOMPARE(g.file("velmor.txt"), coppiaNuova[1].toLatin1());
}

// Root playing first in a player's empty folder makes the two files at the
// load (or at the save, when they were deleted meanwhile): they are the folder
// owner's, so that the player's own game can still keep a record there.
void TestRecords::primaRootPoiIlGiocatore_data()
{
    QTest::addColumn<bool>("tolti");
    QTest::newRow("made at the load") << false;
    QTest::newRow("deleted during the game, made at the save") << true;
}

void TestRecords::primaRootPoiIlGiocatore()
{
    QFETCH(bool, tolti);
    if (::geteuid() != 0)
        QSKIP("only root plays in another user's folder");
    Gara g;
    const QString dir = g.t.recordDir;
    QVERIFY(::chown(QFile::encodeName(dir).constData(), 65534, 65534) == 0);
    QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
    g.avvia(QStringLiteral("Gino"));
    if (tolti)
        QVERIFY(QFile::remove(g.t.recordFile("avelmor.txt")) && QFile::remove(g.t.recordFile("velmor.txt")));
    g.tavola.Punteggio.setCaption(QStringLiteral(" 12"));
    g.tavola.cmdExit.click();
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    for (const char* file : {"avelmor.txt", "velmor.txt"}) {
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(g.t.recordFile(file)).constData(), &info), 0);
        QCOMPARE(info.st_uid, uid_t(65534));
        QCOMPARE(info.st_gid, gid_t(65534));
    }
    Gara poi;
    poi.t.recordDir = dir;
    QVERIFY(::seteuid(65534) == 0);
    poi.avvia(QStringLiteral("Bruno"));
    poi.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    poi.tavola.cmdExit.click();
    QVERIFY(::seteuid(0) == 0);
    QCOMPARE(poi.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    QCOMPARE(Gara::contenuto(g.t.recordFile("avelmor.txt")), coppiaNuova[0].toLatin1());
    QCOMPARE(Gara::contenuto(g.t.recordFile("velmor.txt")), coppiaNuova[1].toLatin1());
    QCOMPARE(voci(dir), soloLaCoppia);
}

// A file system that syncs no folder answers EINVAL or ENOTSUP: the save
// goes through, in both of its ways.
void TestRecords::cartellaCheNonSiSincronizza_data()
{
    QTest::addColumn<QByteArray>("chiamata");
    QTest::addColumn<int>("errore");
    QTest::addColumn<bool>("alPosto");
    QTest::addColumn<QString>("detto");
    QTest::newRow("EINVAL, by rename") << QByteArray("fsync") << EINVAL << false << congratulazione;
    QTest::newRow("ENOTSUP, by rename") << QByteArray("fsync") << ENOTSUP << false << congratulazione;
    QTest::newRow("EINVAL, in place") << QByteArray("fsync") << EINVAL << true << congratulazione;
    // Opened only to be synced: a folder the player may not read is no
    // fault, any other error of that open is.
    QTest::newRow("not readable, by rename") << QByteArray("open") << EACCES << false << congratulazione;
    QTest::newRow("open gives EIO, by rename") << QByteArray("open") << EIO << false << erroreDelDisco;
}

void TestRecords::cartellaCheNonSiSincronizza()
{
    QFETCH(QByteArray, chiamata);
    QFETCH(int, errore);
    QFETCH(bool, alPosto);
    QFETCH(QString, detto);
    Gara g;
    g.scrivi("avelmor.txt", coppiaVecchia[0].toLatin1());
    g.scrivi("velmor.txt", coppiaVecchia[1].toLatin1());
    g.avvia(QStringLiteral("Bruno"));
    const QString dir = g.t.recordDir;
    CountedFiles chiamate;
    int rifiutate = 0;
    bool rinominato = false;
    chiamate.before = [&](const QByteArray& quale, const QByteArray& path) {
        // A folder opened after a rename is opened to be synced.
        rinominato = rinominato || quale == "rename";
        if (quale != chiamata || !QFileInfo(QFile::decodeName(path)).isDir() || (quale == "open" && !rinominato))
            return 0;
        ++rifiutate;
        return errore;
    };
    esceCon(g, chiamate, alPosto);
    QVERIFY(rifiutate > 0);
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, detto}));
    const QStringList& coppia = detto == congratulazione ? coppiaNuova : coppiaVecchia;
    QCOMPARE(g.file("avelmor.txt"), coppia[0].toLatin1());
    QCOMPARE(g.file("velmor.txt"), coppia[1].toLatin1());
    QCOMPARE(voci(dir), soloLaCoppia);
    QVERIFY(diariDiStato().isEmpty());
}

void TestRecords::recordCambiatoDuranteIlSaluto_data()
{
    QTest::addColumn<QString>("prima");
    QTest::addColumn<QString>("cosa");
    QTest::addColumn<QByteArray>("punteggio");
    QTest::addColumn<QByteArray>("nome");
    QTest::newRow("another copy saves a record") << "record" << "save" << QByteArray(" 50\r\n")
                                                 << QByteArray("Ada\r\n");
    // The same inode, the same sizes, within the same tick of the clock.
    QTest::newRow("rewritten in place, same sizes") << "record" << "in place" << QByteArray(" 50\r\n")
                                                    << QByteArray("Anna\r\n");
    QTest::newRow("the record reset") << "record" << "reset" << QByteArray() << QByteArray();
    // Held by another copy as the greeting waits: not waited for there.
    QTest::newRow("lock held, then a record saved") << "record" << "held" << QByteArray(" 50\r\n")
                                                    << QByteArray("Ada\r\n");
    QTest::newRow("first run, then a record saved") << "none" << "save" << QByteArray(" 7\r\n")
                                                    << QByteArray("Eva\r\n");
}

// The files change while the greeting waits, after the record was first read
// there: the window shows what they hold when the greeting is answered.
void TestRecords::recordCambiatoDuranteIlSaluto()
{
    QFETCH(QString, prima);
    QFETCH(QString, cosa);
    QFETCH(QByteArray, punteggio);
    QFETCH(QByteArray, nome);
    Gara g;
    if (prima == QLatin1String("record")) {
        g.scrivi("avelmor.txt", " 12\r\n");
        g.scrivi("velmor.txt", "Gino\r\n");
    }
    const QString dir = g.t.recordDir;
    QStringList alSaluto;
    std::optional<game::Esito> salvataggio;
    g.t.dialogs.answer(QStringLiteral("Bruno"));
    CountedFiles chiamate;
    g.t.platform.files = &chiamate;
    int pauseAlSaluto = -1;
    g.t.dialogs.whileOpen([&] {
        {
            std::optional<game::Blocco> tenuto;
            if (cosa == QLatin1String("held"))
                tenuto.emplace(coppiaDi(dir).blocca(0));
            disegnaUnaScatola();
            pauseAlSaluto = chiamate.pauses;
        }
        alSaluto = voci(dir);
        if (cosa == QLatin1String("save") || cosa == QLatin1String("held")) {
            auto altra = coppiaDi(dir);
            salvataggio = altra.scrivi(punteggio, nome, [](const QByteArray&) { return true; }).esito;
        } else if (cosa == QLatin1String("in place")) {
            g.scrivi("avelmor.txt", punteggio);
            g.scrivi("velmor.txt", nome);
        } else {
            QFile::remove(g.t.recordFile("avelmor.txt"));
            QFile::remove(g.t.recordFile("velmor.txt"));
        }
        return kit::mbResultOk;
    });
    g.tavola.start();

    // The folder was put in order while the greeting waited.
    QCOMPARE(alSaluto, soloLaCoppia);
    QCOMPARE(pauseAlSaluto, 0);
    if (salvataggio)
        QCOMPARE(salvataggio, std::optional(game::Esito::Scritto));
    QVERIFY2(g.dopoIlSaluto().isEmpty(), qPrintable(g.dopoIlSaluto().join(u'|')));
    QCOMPARE(esadecimale(g.tavola.lblpunti.caption().toLatin1()), esadecimale(punteggio));
    QCOMPARE(g.tavola.lblnome.caption(), QString::fromLatin1(nome));
    QCOMPARE(g.file("avelmor.txt"), punteggio);
    QCOMPARE(voci(dir), soloLaCoppia);

    // The record to beat at the exit is the one shown.
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    g.tavola.cmdExit.click();
    const bool battuto = punteggio.trimmed().toInt() < 13;
    QCOMPARE(g.dopoIlSaluto(), (battuto ? QStringList{saluto, congratulazione} : QStringList{saluto}));
    QCOMPARE(g.file("avelmor.txt"), battuto ? QByteArray(" 13\r\n") : punteggio);
}

void TestRecords::bloccoDiUnAltroProcesso_data()
{
    QTest::addColumn<bool>("altroUtente");
    QTest::addColumn<bool>("uccisa");
    QTest::addColumn<bool>("alSalvataggio");
    QTest::newRow("at the start, the other copy leaves") << false << false << false;
    QTest::newRow("at the start, the other copy killed") << false << true << false;
    QTest::newRow("at the save, another user's copy leaves") << true << false << true;
    QTest::newRow("at the save, another user's copy killed") << true << true << true;
}

// Another process holds the lock, then leaves or is killed: the game waits
// for it, pausing with its window kept, and takes the lock the moment the
// kernel drops it; another user's copy is kept out as well.
void TestRecords::bloccoDiUnAltroProcesso()
{
    QFETCH(bool, altroUtente);
    QFETCH(bool, uccisa);
    QFETCH(bool, alSalvataggio);
    if (altroUtente && ::geteuid() != 0)
        QSKIP("only root can run a copy as another user");
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    const QString dir = g.t.recordDir;
    // Another user's copy must be able to read the folder.
    QVERIFY(QFile::setPermissions(dir, QFile::permissions(dir) | QFile::ReadOther | QFile::ExeOther));
    if (alSalvataggio)
        g.avvia(QStringLiteral("Bruno"));

    QProcess altra;
    altra.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    altra.start(QStringLiteral(QUORVIA_RECORD_CHILD),
                {QStringLiteral("hold"), dir, altroUtente ? QStringLiteral("nobody") : QStringLiteral("me")});
    QVERIFY(altra.waitForReadyRead(60000));
    QCOMPARE(altra.readLine().trimmed(), QByteArray("preso"));

    CountedFiles chiamate;
    bool tenutoAllaPausa = false;
    chiamate.pause = [&](int) {
        tenutoAllaPausa = altra.state() == QProcess::Running;
        if (uccisa)
            altra.kill();
        else
            altra.closeWriteChannel();
        altra.waitForFinished(60000);
    };
    g.t.platform.files = &chiamate;
    if (alSalvataggio) {
        g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
        g.tavola.cmdExit.click();
        QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
        QCOMPARE(g.file("avelmor.txt"), QByteArray(" 13\r\n"));
        QCOMPARE(g.file("velmor.txt"), QByteArray("Bruno\r\n"));
    } else {
        g.avvia(QStringLiteral("Bruno"));
        QVERIFY2(g.dopoIlSaluto().isEmpty(), qPrintable(g.dopoIlSaluto().join(u'|')));
        QCOMPARE(g.tavola.lblpunti.caption(), QStringLiteral(" 12\r\n"));
    }
    QCOMPARE(altra.exitStatus(), uccisa ? QProcess::CrashExit : QProcess::NormalExit);
    QVERIFY(tenutoAllaPausa);
    QCOMPARE(chiamate.pauses, 1);
    QCOMPARE(voci(dir), soloLaCoppia);
}

void TestRecords::bloccoTenutoOltreLAttesa_data()
{
    QTest::addColumn<bool>("alSalvataggio");
    QTest::newRow("at the start") << false;
    QTest::newRow("at the save") << true;
}

// A widget that counts the presses it is given.
class Sonda : public QWidget {
public:
    int pressioni = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++pressioni; }
};

// A live copy keeps the lock for good: the player waits as long as the start
// or the save allows, in all, and meanwhile the program's timers go on but
// no input reaches its widgets (a click could start a new game under the
// save); it comes after. The start then reads the files as they are; the
// save writes nothing and says so.
void TestRecords::bloccoTenutoOltreLAttesa()
{
    QFETCH(bool, alSalvataggio);
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    const QString dir = g.t.recordDir;
    if (alSalvataggio)
        g.avvia(QStringLiteral("Bruno"));
    const auto altra = coppiaDi(dir);
    const auto tenuto = altra.blocca(0);
    QCOMPARE(tenuto.come(), Presa::Preso);
    // The holder is in the middle of its save: its new text stays its own.
    g.scrivi("avelmor.txt.nuovo", " 99\r\n");

    CountedFiles chiamate;
    bool eventoArrivato = false;
    bool eventiDuranteLAttesa = false;
    int attesoInTutto = 0;
    bool primaPausa = true;
    Sonda sonda;
    sonda.resize(40, 40);
    sonda.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sonda));
    int pressioniDuranteLAttesa = 0;
    chiamate.pause = [&](int ms) {
        if (std::exchange(primaPausa, false)) {
            // A click as the window system queues it.
            const QPointF dove(10, 10);
            QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                sonda.windowHandle(), dove, sonda.mapToGlobal(dove), Qt::LeftButton, Qt::LeftButton,
                QEvent::MouseButtonPress);
        }
        attesoInTutto += ms;
        // The real pause, cut to nothing: what it lets run, runs.
        kit::FileSystem::real().lockRetryPause(0);
        eventiDuranteLAttesa = eventiDuranteLAttesa || eventoArrivato;
        pressioniDuranteLAttesa += sonda.pressioni;
    };
    g.t.platform.files = &chiamate;
    QTimer::singleShot(0, [&] { eventoArrivato = true; });
    const auto prima = Gara::istantanea(dir);
    int attesa = game::Blocco::attesaAvvio;
    if (alSalvataggio) {
        attesa = game::Blocco::attesaSalvataggio;
        g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
        g.tavola.cmdExit.click();
        const QStringList dopo = g.dopoIlSaluto();
        // It is the other copy that keeps the save out, not the files.
        QCOMPARE(dopo, (QStringList{saluto, QStringLiteral(
            "Non è stato possibile salvare il tuo record: un'altra copia del gioco sta usando i file del record. "
            "Il record precedente resta com'era.")}));
    } else {
        g.avvia(QStringLiteral("Bruno"));
        QVERIFY2(g.dopoIlSaluto().isEmpty(), qPrintable(g.dopoIlSaluto().join(u'|')));
        QCOMPARE(g.tavola.lblpunti.caption(), QStringLiteral(" 12\r\n"));
        QCOMPARE(g.tavola.lblnome.caption(), QStringLiteral("Gino\r\n"));
        QVERIFY(!g.tavola.recordNonDisponibile);
    }
    QCOMPARE(attesoInTutto, attesa);
    QVERIFY(eventiDuranteLAttesa);
    QCOMPARE(pressioniDuranteLAttesa, 0);
    QCOMPARE(Gara::istantanea(dir), prima);
    // The click was held back, not lost.
    QWindowSystemInterface::sendWindowSystemEvents(QEventLoop::AllEvents);
    QCOMPARE(sonda.pressioni, 1);
}

void TestRecords::nessunBloccoDaAvere_data()
{
    QTest::addColumn<QString>("intralcio");
    QTest::addColumn<bool>("salvato");
    // Left by an older version, or by another user.
    QTest::newRow("record.lock of mode 0000") << "file 0000" << true;
    QTest::newRow("a folder named record.lock") << "folder" << true;
    QTest::newRow("an old lock of the folder in the temporary folder") << "temporary" << true;
    // Where exclusive locks need a file open for writing (NFS), or are
    // missing: the record is used without.
    QTest::newRow("flock EBADF") << "EBADF" << true;
    QTest::newRow("flock ENOLCK") << "ENOLCK" << true;
    // Its files usable, the folder cannot be opened to be locked (or to be
    // brought to disk, which a journalled save needs).
    QTest::newRow("folder that cannot be read") << "0333" << false;
    // Nor read nor written: the files are rewritten in place.
    QTest::newRow("folder that can only be entered") << "0111" << true;
}

// Nothing in the folder or beside it can keep the game from its record, and
// a lock that no copy can have costs no wait: the start shows the record at
// once, the save writes it.
void TestRecords::nessunBloccoDaAvere()
{
    QFETCH(QString, intralcio);
    QFETCH(bool, salvato);
    QTemporaryDir temporanea;
    Ambiente tmpdir("TMPDIR", QFile::encodeName(temporanea.path()));
    QVERIFY(QFile::setPermissions(temporanea.path(), QFileDevice::Permissions(0x7777)));
    Gara g;
    g.scrivi("avelmor.txt", " 12\r\n");
    g.scrivi("velmor.txt", "Gino\r\n");
    const QString dir = g.t.recordDir;
    const QString blocco = g.t.recordFile("record.lock");
    if (intralcio == QLatin1String("file 0000")) {
        QFile f(blocco);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("12345\nquorvia\n");
        f.close();
        QVERIFY(QFile::setPermissions(blocco, {}));
    } else if (intralcio == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(blocco));
    } else if (intralcio == QLatin1String("temporary")) {
        // The name an older version took there for a folder that takes no
        // new file, made by another user.
        const QByteArray chiave =
            QCryptographicHash::hash(QFile::encodeName(dir), QCryptographicHash::Sha1).toHex().left(16);
        QVERIFY(QDir(temporanea.path()).mkdir(QStringLiteral("quorvia-record-%1.lock").arg(QLatin1String(chiave))));
    }
    const QStringList vociPrima = voci(dir);
    const QStringList temporaneePrima = voci(temporanea.path());
    // Without a lock to have, a save cut short is still cleared at the start.
    if (intralcio.startsWith(u'E'))
        g.scrivi("avelmor.txt.nuovo", " 99\r\n");

    CountedFiles chiamate;
    chiamate.before = [&](const QByteArray& chiamata, const QByteArray&) {
        if (chiamata == "flock" && intralcio.startsWith(u'E'))
            return intralcio == QLatin1String("EBADF") ? EBADF : ENOLCK;
        return 0;
    };
    g.t.platform.files = &chiamate;
    QStringList dopo;
    {
        std::optional<OrdinaryUser> utente;
        std::optional<ReadOnlyDir> solaLettura;
        if (intralcio == QLatin1String("temporary"))
            solaLettura.emplace(dir);
        else
            utente.emplace(dir, intralcio.startsWith(u'0') ? mode_t(intralcio.toUInt(nullptr, 8)) : 0777);
        g.avvia(QStringLiteral("Bruno"));
        QVERIFY2(g.dopoIlSaluto().isEmpty(), qPrintable(g.dopoIlSaluto().join(u'|')));
        QCOMPARE(g.tavola.lblpunti.caption(), QStringLiteral(" 12\r\n"));
        QCOMPARE(g.tavola.lblnome.caption(), QStringLiteral("Gino\r\n"));
        if (intralcio.startsWith(u'E'))
            QCOMPARE(voci(dir), vociPrima);
        g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
        g.tavola.cmdExit.click();
        dopo = g.dopoIlSaluto();
    }
    QCOMPARE(chiamate.pauses, 0);
    if (salvato) {
        QCOMPARE(dopo, (QStringList{saluto, congratulazione}));
        QCOMPARE(g.file("avelmor.txt"), QByteArray(" 13\r\n"));
        QCOMPARE(g.file("velmor.txt"), QByteArray("Bruno\r\n"));
    }
    // What was in the way is left as it was.
    QCOMPARE(voci(dir), vociPrima);
    QCOMPARE(voci(temporanea.path()), temporaneePrima);
}

// Whoever owns a folder on the way to the record files can swap it for a
// link to a folder of the player's between a check of the game and its
// work: root playing in a child's folder (the child's link to a folder of
// its own, swapped for a root-only folder), or a player whose record folder
// another user owns. The swap comes between two calls of the game; the
// player's folder must keep its file, its text and its mode, and get
// nothing beside it.
void TestRecords::cartellaScambiata_data()
{
    QTest::addColumn<uid_t>("giocatore");
    QTest::addColumn<uid_t>("altro");     // owns the record folder and the link's folder
    QTest::addColumn<bool>("conDiario");  // the swap at a load completing a journal, else at a save
    QTest::newRow("root, at the load") << uid_t(0) << uid_t(65534) << true;
    QTest::newRow("root, at the save") << uid_t(0) << uid_t(65534) << false;
    QTest::newRow("a player, at the load") << uid_t(65534) << uid_t(2001) << true;
    QTest::newRow("a player, at the save") << uid_t(65534) << uid_t(2001) << false;
}

void TestRecords::cartellaScambiata()
{
    QFETCH(uid_t, giocatore);
    QFETCH(uid_t, altro);
    QFETCH(bool, conDiario);
    if (::geteuid() != 0)
        QSKIP("only root can give the folders to two users");
    Gara g;
    const QString dir = g.t.recordDir;
    QTemporaryDir base;
    const auto daiA = [](const QString& path, uid_t chi, mode_t modo) {
        const QByteArray p = QFile::encodeName(path);
        return ::chown(p.constData(), chi, chi) == 0 && ::chmod(p.constData(), modo) == 0;
    };
    QVERIFY(daiA(base.path(), 0, 0755));
    QVERIFY(daiA(dir, altro, 0777));
    const QString suo = base.filePath(QStringLiteral("suo"));
    const QString privata = base.filePath(QStringLiteral("privata"));
    QVERIFY(QDir().mkdir(suo) && QDir().mkdir(privata));
    QVERIFY(daiA(suo, altro, 0777) && daiA(privata, giocatore, 0700));
    const QString bersaglio = suo + QStringLiteral("/record.txt");
    const QString segreto = privata + QStringLiteral("/record.txt");
    QVERIFY(scriviFile(bersaglio, coppiaVecchia[0].toLatin1()) && daiA(bersaglio, altro, 0666));
    QVERIFY(scriviFile(segreto, "segreto\n") && daiA(segreto, giocatore, 0600));
    QVERIFY(scriviFile(g.t.recordFile("velmor.txt"), coppiaVecchia[1].toLatin1()));
    QVERIFY(daiA(g.t.recordFile("velmor.txt"), altro, 0666));
    const QByteArray collegamento = QFile::encodeName(g.t.recordFile("avelmor.txt"));
    QVERIFY(::symlink(QFile::encodeName(bersaglio).constData(), collegamento.constData()) == 0);
    QVERIFY(::lchown(collegamento.constData(), altro, altro) == 0);
    if (conDiario) {
        const QString diario = QDir(dir).filePath(QStringLiteral("record.diario"));
        QVERIFY(scriviFile(diario, diarioDi(coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1(), "preso\n",
                                            coppiaVecchia[1].toLatin1())));
        QVERIFY(daiA(diario, altro, 0666));
    }
    // When the game has read the linked file (the load's check of the
    // journal, the save's read of the record to beat), its folder becomes
    // a link to the player's.
    CountedFiles chiamate;
    bool scambiata = false;
    chiamate.before = [&](const QByteArray& chiamata, const QByteArray& path) {
        if (scambiata || chiamata != "close" || path != QFile::encodeName(bersaglio))
            return 0;
        const uid_t prima = ::geteuid();
        if (::seteuid(0) != 0)
            std::abort();
        scambiata = QFile::rename(suo, suo + QStringLiteral(".via")) && QFile::link(privata, suo);
        if (::seteuid(prima) != 0)
            std::abort();
        return 0;
    };
    QVERIFY(::seteuid(giocatore) == 0);
    if (conDiario)
        g.t.platform.files = &chiamate;
    g.avvia(QStringLiteral("Bruno"));
    g.t.platform.files = &chiamate;
    g.tavola.Punteggio.setCaption(QStringLiteral(" 99"));
    g.tavola.cmdExit.click();
    g.t.platform.files = nullptr;
    QVERIFY(::seteuid(0) == 0);
    QVERIFY(scambiata);
    QCOMPARE(Gara::contenuto(segreto), QByteArray("segreto\n"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(segreto).constData(), &info), 0);
    QCOMPARE(info.st_uid, giocatore);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QCOMPARE(voci(privata), QStringList{"record.txt"});
}

// An in-place save cut short, then both files deleted to reset the record:
// the state folder's journal names a pair that is no longer there, and is
// dropped; the load makes the files anew.
void TestRecords::diarioDiStatoDeiFileTolti()
{
    Gara g;
    const QString dir = g.t.recordDir;
    QVERIFY(scriviDiarioDiStato(dir, diarioDi(coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1(),
                                              coppiaNuova[0].toLatin1(), coppiaNuova[1].toLatin1(),
                                              QFile::encodeName(QDir(dir).canonicalPath()))));
    g.avvia(QStringLiteral("Bruno"));
    QVERIFY2(g.dopoIlSaluto().isEmpty(), qPrintable(g.dopoIlSaluto().join(u'|')));
    QCOMPARE(voci(dir), soloLaCoppia);
    QCOMPARE(g.file("avelmor.txt"), QByteArray());
    QVERIFY(diariDiStato().isEmpty());
}

// In a shared sticky folder (root's, 1777) another user's entry under a
// name the save by rename would make stays there, since the player cannot
// remove it: the save goes in place, and such an entry, even one anybody
// can write, never gets the player's texts.
void TestRecords::nomiOccupatiNellaCartellaCondivisa_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("tipo");  // "file" (0666, with a text of its own), "cartella", "collegamento"
    QTest::newRow("record.diario, a file") << "record.diario" << "file";
    QTest::newRow("record.diario, a folder") << "record.diario" << "cartella";
    QTest::newRow("record.diario.nuovo, a file") << "record.diario.nuovo" << "file";
    QTest::newRow("avelmor.txt.nuovo, a file") << "avelmor.txt.nuovo" << "file";
    QTest::newRow("velmor.txt.nuovo, a link") << "velmor.txt.nuovo" << "collegamento";
}

void TestRecords::nomiOccupatiNellaCartellaCondivisa()
{
    QFETCH(QString, nome);
    QFETCH(QString, tipo);
    if (::geteuid() != 0)
        QSKIP("only root can make entries of two users");
    Gara g;
    const QString dir = g.t.recordDir;
    const QByteArray cartella = QFile::encodeName(dir);
    QVERIFY(::chown(cartella.constData(), 0, 0) == 0 && ::chmod(cartella.constData(), 01777) == 0);
    QVERIFY(scriviCoppia(dir, coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1()));
    for (const char* file : {"avelmor.txt", "velmor.txt"})
        QVERIFY(::chown(QFile::encodeName(g.t.recordFile(file)).constData(), 65534, 65534) == 0);
    const QString piantato = QDir(dir).filePath(nome);
    const QByteArray p = QFile::encodeName(piantato);
    if (tipo == QLatin1String("file"))
        QVERIFY(scriviFile(piantato, "suo\n") && ::chmod(p.constData(), 0666) == 0);
    else if (tipo == QLatin1String("cartella"))
        QVERIFY(QDir().mkdir(piantato));
    else
        QVERIFY(::symlink("/etc/passwd", p.constData()) == 0);
    QVERIFY(::lchown(p.constData(), 2001, 2001) == 0);
    QVERIFY(::seteuid(65534) == 0);
    g.avvia(QStringLiteral("Bruno"));
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    g.tavola.cmdExit.click();
    QVERIFY(::seteuid(0) == 0);
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    QCOMPARE(g.file("avelmor.txt"), coppiaNuova[0].toLatin1());
    QCOMPARE(g.file("velmor.txt"), coppiaNuova[1].toLatin1());
    if (tipo == QLatin1String("file"))
        QCOMPARE(Gara::contenuto(piantato), QByteArray("suo\n"));
    QStringList attese = soloLaCoppia + QStringList{nome};
    attese.sort();
    QCOMPARE(voci(dir), attese);
    QVERIFY(diariDiStato().isEmpty());
}

// A record folder the player may write and walk but not read (0311): no
// lock can be had there and the folder cannot be brought to disk by the
// player, but the save still goes through.
void TestRecords::cartellaNonLeggibile()
{
    Gara g;
    g.scrivi("avelmor.txt", coppiaVecchia[0].toLatin1());
    g.scrivi("velmor.txt", coppiaVecchia[1].toLatin1());
    const QString dir = g.t.recordDir;
    if (::geteuid() == 0)
        QVERIFY(::chown(QFile::encodeName(dir).constData(), 65534, 65534) == 0);
    {
        OrdinaryUser chiusa(dir, 0311);
        g.avvia(QStringLiteral("Bruno"));
        g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
        g.tavola.cmdExit.click();
    }
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    QCOMPARE(g.file("avelmor.txt"), coppiaNuova[0].toLatin1());
    QCOMPARE(g.file("velmor.txt"), coppiaNuova[1].toLatin1());
    QCOMPARE(voci(dir), soloLaCoppia);
}

// The real pause between two tries of a held lock lasts as long as asked,
// with the event loop running and without one.
void TestRecords::pausaVera()
{
    QElapsedTimer orologio;
    orologio.start();
    kit::FileSystem::real().lockRetryPause(40);
    QVERIFY2(orologio.elapsed() >= 40, qPrintable(QString::number(orologio.elapsed())));
}

// A link among the folders a record file's link leads through is not
// followed: whoever owns such a folder could point it anywhere. The record
// is unreadable, and the link and the file beyond it stay as they are.
void TestRecords::collegamentoLungoIlCammino()
{
    Gara g;
    QTemporaryDir altrove;
    QVERIFY(QDir().mkdir(altrove.filePath(QStringLiteral("vera"))));
    const QString bersaglio = altrove.filePath(QStringLiteral("vera/record.txt"));
    QVERIFY(scriviFile(bersaglio, coppiaVecchia[0].toLatin1()));
    QVERIFY(QFile::link(altrove.filePath(QStringLiteral("vera")), altrove.filePath(QStringLiteral("via"))));
    const QString collegamento = g.t.recordFile("avelmor.txt");
    QVERIFY(QFile::link(altrove.filePath(QStringLiteral("via/record.txt")), collegamento));
    g.scrivi("velmor.txt", coppiaVecchia[1].toLatin1());
    g.avvia(QStringLiteral("Bruno"));
    QVERIFY2(contieneMessaggioRecord(g.dopoIlSaluto()), qPrintable(g.dopoIlSaluto().join(u'|')));
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    g.tavola.cmdExit.click();
    QVERIFY(QFileInfo(collegamento).isSymLink());
    QCOMPARE(Gara::contenuto(bersaglio), coppiaVecchia[0].toLatin1());
    QCOMPARE(g.file("velmor.txt"), coppiaVecchia[1].toLatin1());
}

// A folder that takes no new file, and what keeps the in-place save from
// writing there: the box names that, not the files.
void TestRecords::causaDelSalvataggio_data()
{
    QTest::addColumn<QString>("guasto");
    QTest::addColumn<QString>("detto");
    const QString nonSalvatoPerche = QStringLiteral("Non è stato possibile salvare il tuo record: ");
    QTest::newRow("state folder others can write")
        << "stato aperto"
        << nonSalvatoPerche
            + QStringLiteral("la cartella dove il gioco tiene nota del salvataggio (la sua cartella di stato) non è "
                             "solo tua.")
            + restaComEra;
    QTest::newRow("state folder its group can write")
        << "stato del gruppo"
        << nonSalvatoPerche
            + QStringLiteral("la cartella dove il gioco tiene nota del salvataggio (la sua cartella di stato) non è "
                             "solo tua.")
            + restaComEra;
    QTest::newRow("state folder the player cannot write")
        << "stato chiuso"
        << nonSalvatoPerche
            + QStringLiteral("la cartella dove il gioco tiene nota del salvataggio (la sua cartella di stato) non si "
                             "può scrivere.")
            + restaComEra;
    QTest::newRow("no state folder")
        << "nessuno stato"
        << nonSalvatoPerche
            + QStringLiteral("il gioco non ha una cartella dove tenere nota del salvataggio (la sua cartella di "
                             "stato).")
            + restaComEra;
    QTest::newRow("the name file missing")
        << "nome mancante"
        << nonSalvatoPerche + QStringLiteral("la cartella del record non accetta nuovi file.") + restaComEra;
    QTest::newRow("the name file missing, a new text's name taken")
        << "nome occupato"
        << nonSalvatoPerche
            + QStringLiteral("nella cartella del record ci sono file di un altro utente che il gioco non può "
                             "togliere.")
            + restaComEra;
    QTest::newRow("the score file grown past what is read")
        << "punteggio enorme"
        << nonSalvatoPerche + QStringLiteral("i file del record non si possono più leggere.") + restaComEra;
}

void TestRecords::causaDelSalvataggio()
{
    QFETCH(QString, guasto);
    QFETCH(QString, detto);
    casaDelloStato->azzera();
    Gara g;
    g.scrivi("avelmor.txt", coppiaVecchia[0].toLatin1());
    g.scrivi("velmor.txt", coppiaVecchia[1].toLatin1());
    const QString dir = g.t.recordDir;
    // The state folder there when the game opens it, and the player's (the
    // ordinary user the save runs as, under root): its mode alone decides.
    if (guasto.startsWith(QLatin1String("stato "))) {
        const QByteArray stato = QFile::encodeName(casaDelloStato->cartellaDelGioco());
        QVERIFY(QDir().mkpath(casaDelloStato->cartellaDelGioco()));
        const mode_t modo = guasto == QLatin1String("stato aperto") ? 0777
            : guasto == QLatin1String("stato del gruppo")           ? 0770
                                                                     : 0500;
        QCOMPARE(::chmod(stato.constData(), modo), 0);
        if (::geteuid() == 0)
            QCOMPARE(::chown(stato.constData(), 65534, 65534), 0);
    }
    g.avvia(QStringLiteral("Bruno"));
    std::optional<Ambiente> stato;
    std::optional<Ambiente> casa;
    if (guasto == QLatin1String("punteggio enorme")) {
        g.scrivi("avelmor.txt", QByteArray(game::Diario::limiteTesto + 1, ' '));
    } else if (guasto == QLatin1String("nessuno stato")) {
        stato.emplace("XDG_STATE_HOME", QByteArray("relativa"));
        casa.emplace("HOME", QByteArray("relativa"));
    } else if (!guasto.startsWith(QLatin1String("stato "))) {
        QVERIFY(QFile::remove(g.t.recordFile("velmor.txt")));
        if (guasto == QLatin1String("nome occupato"))
            faiCartella(g.t.recordFile("avelmor.txt.nuovo"));
    }
    const auto prima = dischi(dir);
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    {
        ReadOnlyDir solaLettura(dir);
        QVERIFY(solaLettura.blocks());
        g.tavola.cmdExit.click();
    }
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, detto}));
    QCOMPARE(dischi(dir), prima);
    casaDelloStato->azzera();
}

// Without a lock (NFS: flock fails), another copy's start comes between the
// two renames of this copy's save and completes its journal. The save must
// neither put the old score back beside the new holder nor say the old
// record is kept: the files hold the new pair, and the box says so. The
// same where the other copy's start comes at the commit, before either
// rename, and takes both new texts.
void TestRecords::senzaBloccoUnAvvioTraLeRinomine_data()
{
    QTest::addColumn<QByteArray>("prima");  // the new text renamed when the other start comes
    QTest::addColumn<bool>("altraSalva");   // the other copy then saves " 20" by the same name
    QTest::newRow("between the two renames") << QByteArray("velmor.txt.nuovo") << false;
    QTest::newRow("before the first rename") << QByteArray("avelmor.txt.nuovo") << false;
    // The files then hold neither this save's pair nor its old one: they
    // are the other copy's, and left to it.
    QTest::newRow("before the first rename, and the other copy saves")
        << QByteArray("avelmor.txt.nuovo") << true;
}

void TestRecords::senzaBloccoUnAvvioTraLeRinomine()
{
    QFETCH(QByteArray, prima);
    QFETCH(bool, altraSalva);
    Gara g;
    g.scrivi("avelmor.txt", coppiaVecchia[0].toLatin1());
    g.scrivi("velmor.txt", coppiaVecchia[1].toLatin1());
    const QString dir = g.t.recordDir;
    g.avvia(QStringLiteral("Bruno"));
    CountedFiles chiamate;
    bool altroAvvio = false;
    QStringList mostrataDallAltro;
    chiamate.before = [&](const QByteArray& chiamata, const QByteArray& path) {
        if (chiamata == "flock")
            return EBADF;
        if (chiamata == "rename" && path.endsWith("/" + prima) && !std::exchange(altroAvvio, true)) {
            CountedFiles senzaBlocco;
            senzaBlocco.before = [](const QByteArray& c, const QByteArray&) { return c == "flock" ? EBADF : 0; };
            Gara altra;
            altra.t.recordDir = dir;
            altra.t.platform.files = &senzaBlocco;
            altra.avvia(coppiaNuova[1].chopped(2));
            mostrataDallAltro = QStringList{altra.tavola.lblpunti.caption(), altra.tavola.lblnome.caption()};
            if (altraSalva) {
                altra.tavola.Punteggio.setCaption(QStringLiteral(" 20"));
                altra.tavola.cmdExit.click();
            }
        }
        return 0;
    };
    esceConChiamate(g, chiamate);
    QVERIFY(altroAvvio);
    QCOMPARE(mostrataDallAltro, coppiaNuova);
    const QString cambiatiDaUnAltra = QStringLiteral(
        "Non è stato possibile salvare il tuo record: un'altra copia del gioco ha cambiato i file del record "
        "mentre il gioco li scriveva.");
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, altraSalva ? cambiatiDaUnAltra : congratulazione}));
    QCOMPARE(g.file("avelmor.txt"), altraSalva ? QByteArray(" 20\r\n") : coppiaNuova[0].toLatin1());
    QCOMPARE(g.file("velmor.txt"), coppiaNuova[1].toLatin1());
    QCOMPARE(voci(dir), soloLaCoppia);
}

// Without a lock, another copy starts right before each file call of this
// copy's save: its start clears what it takes for a save cut short, this
// save's new texts among them. The disk is never left mixed, and the box
// says what is on it: saved, the old record kept, or another copy at work,
// never a disk error where the disk made none.
void TestRecords::senzaBloccoUnAvvioAOgniChiamata_data()
{
    QTest::addColumn<bool>("alPosto");
    QTest::newRow("by rename") << false;
    QTest::newRow("in place") << true;
}

void TestRecords::senzaBloccoUnAvvioAOgniChiamata()
{
    QFETCH(bool, alPosto);
    const QString cambiatiDaUnAltra = QStringLiteral(
        "Non è stato possibile salvare il tuo record: un'altra copia del gioco ha cambiato i file del record "
        "mentre il gioco li scriveva.");
    const auto senzaBlocco = [](const QByteArray& chiamata, const QByteArray&) {
        return chiamata == "flock" ? EBADF : 0;
    };
    // Each position: the save's call before which the other copy starts
    // (0: none), and what that save's box and the next start then show.
    int chiamateDelSalvataggio = 0;
    QMap<QString, int> detti;
    for (int posizione = 0; posizione <= chiamateDelSalvataggio; ++posizione) {
        casaDelloStato->azzera();
        Gara g;
        g.scrivi("avelmor.txt", coppiaVecchia[0].toLatin1());
        g.scrivi("velmor.txt", coppiaVecchia[1].toLatin1());
        const QString dir = g.t.recordDir;
        CountedFiles nostre;
        nostre.before = senzaBlocco;
        g.t.platform.files = &nostre;
        g.avvia(QStringLiteral("Bruno"));
        CountedFiles chiamate;
        QByteArray quale;
        chiamate.before = [&](const QByteArray& chiamata, const QByteArray& path) {
            if (chiamate.count == posizione) {
                quale = chiamata + ' ' + path.mid(path.lastIndexOf('/') + 1);
                CountedFiles altre;
                altre.before = senzaBlocco;
                Gara altra;
                altra.t.recordDir = dir;
                altra.t.platform.files = &altre;
                altra.avvia(QStringLiteral("Ugo"));
            }
            return senzaBlocco(chiamata, path);
        };
        esceCon(g, chiamate, alPosto);
        g.t.platform.files = nullptr;
        if (posizione == 0)
            chiamateDelSalvataggio = chiamate.count;
        const QString dove = QStringLiteral("the other start before call %1 (%2): ").arg(posizione).arg(QString::fromLatin1(quale));
        const QStringList scatole = g.dopoIlSaluto();
        QVERIFY2(scatole.size() == 2, qPrintable(dove + scatole.join(u'|')));
        const QString detto = scatole[1];
        const Caricato dopo = caricaDopo(dir, alPosto);
        QVERIFY2(dopo.scatole.isEmpty(), qPrintable(dove + dopo.scatole.join(u'|')));
        QVERIFY2(dopo.coppia == coppiaVecchia || dopo.coppia == coppiaNuova, qPrintable(dove + dopo.coppia.join(u'|')));
        if (detto == congratulazione)
            QVERIFY2(dopo.coppia == coppiaNuova, qPrintable(dove + detto));
        else if (detto.endsWith(restaComEra))
            QVERIFY2(dopo.coppia == coppiaVecchia, qPrintable(dove + detto));
        else
            QVERIFY2(detto == cambiatiDaUnAltra || detto == salvatoInParte, qPrintable(dove + detto));
        QVERIFY2(detto != erroreDelDisco, qPrintable(dove + detto));
        ++detti[detto];
    }
    QVERIFY(chiamateDelSalvataggio > 10);
    // The other start took this save's new texts away at some positions.
    QVERIFY2(detti.value(cambiatiDaUnAltra) > 0, qPrintable(QStringList(detti.keys()).join(u'|')));
    casaDelloStato->azzera();
}

// Another copy holds the lock past the start's wait, in the middle of its
// save (its journal committed, the new score renamed): the start shows the
// files as they are, a score beside another holder. Once the holder lets
// go, the next tick of the clock reads the record again, completes the save
// and shows the whole pair.
void TestRecords::bloccoTenutoAllAvvioPoiRiletto()
{
    Gara g;
    const QString dir = g.t.recordDir;
    g.scrivi("avelmor.txt", " 99\r\n");
    g.scrivi("velmor.txt", coppiaVecchia[1].toLatin1());
    g.scrivi("velmor.txt.nuovo", "Ugo\r\n");
    g.scrivi("record.diario", diarioDi(coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1(), " 99\r\n",
                                       "Ugo\r\n"));
    CountedFiles chiamate;
    chiamate.pause = [](int) {};
    g.t.platform.files = &chiamate;
    {
        const auto tenuto = coppiaDi(dir).blocca(0);
        QCOMPARE(tenuto.come(), Presa::Preso);
        g.avvia(QStringLiteral("Bruno"));
        QCOMPARE(g.tavola.lblnome.caption(), coppiaVecchia[1]);
        // Still held: a tick changes nothing, though the holder's save goes on.
        QVERIFY(QFile::remove(g.t.recordFile("velmor.txt")));
        QVERIFY(QFile::rename(g.t.recordFile("velmor.txt.nuovo"), g.t.recordFile("velmor.txt")));
        g.tavola.Timer1_Timer();
        QCOMPARE(g.tavola.lblnome.caption(), coppiaVecchia[1]);
    }
    g.tavola.Timer1_Timer();
    QCOMPARE(g.tavola.lblpunti.caption(), QStringLiteral(" 99\r\n"));
    QCOMPARE(g.tavola.lblnome.caption(), QStringLiteral("Ugo\r\n"));
    QCOMPARE(voci(dir), soloLaCoppia);
    QVERIFY2(g.dopoIlSaluto().isEmpty(), qPrintable(g.dopoIlSaluto().join(u'|')));
    // Read once: later ticks leave the files alone.
    const int dopoLaLettura = chiamate.count;
    g.tavola.Timer1_Timer();
    QCOMPARE(chiamate.count, dopoLaLettura);
}

// The state folder, or the entry at the journal's name there, gives an error
// other than a missing folder: the start shows the pair the files hold,
// saying that it may not be whole and why, and a save by rename goes on; an
// in-place save names the state folder's fault. Some rows follow an
// in-place save cut short mid-rewrite, whose mixed pair must not show as a
// whole one.
void TestRecords::cartellaDiStatoGuasta_data()
{
    QTest::addColumn<QString>("guasto");
    QTest::addColumn<bool>("tagliato");     // a rewrite cut short left a mixed pair
    QTest::addColumn<QString>("detto");     // the start's box; %1: the state folder
    QTest::addColumn<QString>("alPosto");   // why an in-place save writes nothing
    const QString nonIntero = QStringLiteral("Il record mostrato potrebbe non essere intero: ");
    const QString dove =
        nonIntero + QStringLiteral("la cartella %1, dove il gioco tiene nota dei salvataggi interrotti, ");
    const QString nonApribile = QStringLiteral(
        "il gioco non riesce ad aprire la cartella dove tiene nota del salvataggio (la sua cartella di stato).");
    QTest::newRow("a link to itself") << "anello" << false
                                      << dove + QStringLiteral("ha un percorso che gira in tondo tra collegamenti "
                                                               "simbolici.")
                                      << nonApribile;
    QTest::newRow("a path too long") << "lungo" << false
                                     << dove + QStringLiteral("ha un percorso troppo lungo per il sistema.")
                                     << nonApribile;
    QTest::newRow("a folder at the journal's name")
        << "cartella" << false << dove + QStringLiteral("ha una cartella al posto di una nota.")
        << QStringLiteral("nella cartella dove il gioco tiene nota del salvataggio (la sua cartella di stato) c'è "
                          "una cartella proprio al posto della nota.");
    // Nothing there that a start looks at.
    QTest::newRow("a folder at the journal's new name")
        << "cartella nuova" << false << QString()
        << QStringLiteral("nella cartella dove il gioco tiene nota del salvataggio (la sua cartella di stato) c'è "
                          "una cartella proprio al posto della nota.");
    QTest::newRow("a file in its place, after a rewrite cut short")
        << "file" << true << dove + QStringLiteral("non è una cartella, o lungo il suo percorso c'è un file.")
        << QStringLiteral("al posto della cartella dove il gioco tiene nota del salvataggio (la sua cartella di "
                          "stato), o lungo il suo percorso, c'è un file.");
    QTest::newRow("a disk error, after a rewrite cut short")
        << "disco" << true << dove + QStringLiteral("ha dato un errore del disco.") << nonApribile;
    // The folder is there: it is not missing, and cannot be made.
    QTest::newRow("its parent closed")
        << "padre" << false
        << nonIntero
            + QStringLiteral("il gioco non può guardare nella cartella %1, dove tiene nota dei salvataggi "
                             "interrotti.")
        << nonApribile;
}

void TestRecords::cartellaDiStatoGuasta()
{
    QFETCH(QString, guasto);
    QFETCH(bool, tagliato);
    QFETCH(QString, detto);
    QFETCH(QString, alPosto);
    // What a failed row may have left.
    const QString chiusa = casaDelloStato->filePath(QStringLiteral("chiusa"));
    ::chmod(QFile::encodeName(chiusa).constData(), 0700);
    QDir(chiusa).removeRecursively();
    casaDelloStato->azzera();
    QTemporaryDir dir;
    QVERIFY(scriviCoppia(dir.path(), tagliato ? coppiaNuova[0].toLatin1() : coppiaVecchia[0].toLatin1(),
                         coppiaVecchia[1].toLatin1()));
    const QStringList mostrata{tagliato ? coppiaNuova[0] : coppiaVecchia[0], coppiaVecchia[1]};
    {
        // The journal of the cut save, or the folder to break, as the player's.
        ReadOnlyDir comeIlGiocatore(dir.path());
        QVERIFY(scriviDiarioDiStato(dir.path(), diarioDi(coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1(),
                                                         coppiaNuova[0].toLatin1(), coppiaNuova[1].toLatin1(),
                                                         QFile::encodeName(dir.path()))));
    }
    const QString stato = casaDelloStato->cartellaDelGioco();
    const QString diario = QFile::decodeName(coppiaDi(dir.path()).diarioDiStato());
    std::optional<Ambiente> altrove;
    CountedFiles chiamate;
    if (guasto == QLatin1String("anello")) {
        QVERIFY(QDir(stato).removeRecursively());
        QCOMPARE(::symlink("quorvia", QFile::encodeName(stato).constData()), 0);
    } else if (guasto == QLatin1String("lungo")) {
        altrove.emplace("XDG_STATE_HOME", QFile::encodeName(casaDelloStato->path()) + '/' + QByteArray(PATH_MAX, 'x'));
    } else if (guasto.startsWith(QLatin1String("cartella"))) {
        QVERIFY(QFile::remove(diario));
        ReadOnlyDir comeIlGiocatore(dir.path());
        QVERIFY(QDir().mkdir(guasto == QLatin1String("cartella") ? diario : diario + QStringLiteral(".nuovo")));
    } else if (guasto == QLatin1String("file")) {
        QVERIFY(QDir(stato).removeRecursively());
        QVERIFY(scriviFile(stato, "x"));
    } else if (guasto == QLatin1String("disco")) {
        const QByteArray percorso = QFile::encodeName(stato);
        chiamate.before = [percorso](const QByteArray& chiamata, const QByteArray& path) {
            return chiamata == "open" && path == percorso ? EIO : 0;
        };
    } else if (guasto == QLatin1String("padre")) {
        {
            ReadOnlyDir comeIlGiocatore(dir.path());
            QVERIFY(QDir().mkpath(chiusa + QStringLiteral("/quorvia")));
            QCOMPARE(::chmod(QFile::encodeName(chiusa).constData(), 0), 0);
        }
        altrove.emplace("XDG_STATE_HOME", QFile::encodeName(chiusa));
    }
    const QString nominata = QFile::decodeName(game::SalvataggioAlPosto::cartellaDiStatoPredefinita());
    {
        // As the player (see ReadOnlyDir), the record folder taking no new
        // file: the save goes in place.
        Gara g;
        g.t.recordDir = dir.path();
        g.t.platform.files = &chiamate;
        {
            ReadOnlyDir solaLettura(dir.path());
            g.avvia(QStringLiteral("Dino"));
        }
        QCOMPARE(g.tavola.lblpunti.caption(), mostrata[0]);
        QCOMPARE(g.tavola.lblnome.caption(), mostrata[1]);
        const QStringList allAvvio = detto.isEmpty() ? QStringList() : QStringList{detto.arg(nominata)};
        QCOMPARE(g.dopoIlSaluto(), allAvvio);
        g.tavola.Punteggio.setCaption(QStringLiteral(" 50"));
        {
            ReadOnlyDir solaLettura(dir.path());
            g.tavola.cmdExit.click();
        }
        QCOMPARE(g.dopoIlSaluto().mid(allAvvio.size()),
                 (QStringList{saluto, QStringLiteral("Non è stato possibile salvare il tuo record: ") + alPosto
                                  + restaComEra}));
    }
    QCOMPARE(Gara::contenuto(dir.filePath(QStringLiteral("avelmor.txt"))), mostrata[0].toLatin1());
    // By rename, the state folder is not needed.
    Gara g;
    g.t.recordDir = dir.path();
    g.t.platform.files = &chiamate;
    g.avvia(QStringLiteral("Dino"));
    g.tavola.Punteggio.setCaption(QStringLiteral(" 50"));
    g.tavola.cmdExit.click();
    QCOMPARE(g.dopoIlSaluto().last(), congratulazione);
    QCOMPARE(Gara::contenuto(dir.filePath(QStringLiteral("avelmor.txt"))), QByteArray(" 50\r\n"));
    ::chmod(QFile::encodeName(chiusa).constData(), 0700);
    QDir(chiusa).removeRecursively();
    casaDelloStato->azzera();
}

// The name file has another name, a private file of the player's: a folder
// that takes no new file has it rewritten in place, which would write the
// record into that private file. That is done only in a folder of the
// player's that nobody else can write (where nobody else can have made the
// name); elsewhere the save refuses, and says why. By rename the record's
// name gets a new file, and the other name keeps its text.
void TestRecords::altriNomi_data()
{
    QTest::addColumn<mode_t>("modo");    // the record folder's, during the save
    QTest::addColumn<bool>("salvato");
    QTest::newRow("in place, a folder others can write") << mode_t(0557) << false;
    QTest::newRow("in place, the player's own folder") << mode_t(0555) << true;
    // Its old text would go into the journal, which others may read.
    QTest::newRow("by rename, a folder others can write") << mode_t(0777) << false;
    QTest::newRow("by rename, the player's own folder") << mode_t(0755) << true;
}

void TestRecords::altriNomi()
{
    QFETCH(mode_t, modo);
    QFETCH(bool, salvato);
    const bool alPosto = (modo & 0200) == 0;
    const uid_t giocatore = ::geteuid() == 0 ? 65534 : ::geteuid();
    Gara g;
    const QString dir = g.t.recordDir;
    QTemporaryDir casa;
    const QString privato = casa.filePath(QStringLiteral("privato"));
    QVERIFY(scriviFile(privato, coppiaVecchia[1].toLatin1()));
    QVERIFY(scriviFile(g.t.recordFile("avelmor.txt"), coppiaVecchia[0].toLatin1()));
    QCOMPARE(::chmod(QFile::encodeName(privato).constData(), 0600), 0);
    QCOMPARE(::link(QFile::encodeName(privato).constData(), QFile::encodeName(g.t.recordFile("velmor.txt")).constData()), 0);
    for (const QString& path : {casa.path(), privato, dir, g.t.recordFile("avelmor.txt")})
        QCOMPARE(::chown(QFile::encodeName(path).constData(), giocatore, giocatore), 0);
    QCOMPARE(::seteuid(giocatore), 0);
    g.avvia(QStringLiteral("Bruno"));
    QCOMPARE(g.tavola.lblnome.caption(), coppiaVecchia[1]);
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), modo), 0);
    const auto prima = Gara::istantanea(dir);
    g.tavola.Punteggio.setCaption(QStringLiteral(" 13"));
    g.tavola.cmdExit.click();
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    QCOMPARE(::seteuid(::getuid()), 0);
    const QString rifiutato = QStringLiteral(
        "Non è stato possibile salvare il tuo record: un file del record ha anche altri nomi (collegamenti fissi) in "
        "una cartella che non è solo tua, e il gioco non lo tocca.") + restaComEra;
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, salvato ? congratulazione : rifiutato}));
    if (!salvato)
        QCOMPARE(Gara::istantanea(dir), prima);
    QCOMPARE(g.file("velmor.txt"), (salvato ? coppiaNuova : coppiaVecchia)[1].toLatin1());
    QCOMPARE(Gara::contenuto(privato), (salvato && alPosto ? coppiaNuova : coppiaVecchia)[1].toLatin1());
    QCOMPARE(g.file("avelmor.txt"), (salvato ? coppiaNuova : coppiaVecchia)[0].toLatin1());
    QVERIFY(diariDiStato().isEmpty());
}

// In a folder others can write, the name file becomes a hard link to a
// private file of the player's after the save has checked it and before it
// reads the old text (here: when the old score has been read): the save is
// refused, and the private text goes into no journal.
void TestRecords::scambiatoDopoIlControllo_data()
{
    QTest::addColumn<bool>("senzaNome");  // the name file missing at the check
    QTest::newRow("the name file replaced") << false;
    QTest::newRow("the name file made where none was") << true;
}

void TestRecords::scambiatoDopoIlControllo()
{
    QFETCH(bool, senzaNome);
    const uid_t giocatore = ::geteuid() == 0 ? 65534 : ::geteuid();
    Gara g;
    const QString dir = g.t.recordDir;
    QTemporaryDir casa;
    const QString privato = casa.filePath(QStringLiteral("privato"));
    QVERIFY(scriviFile(privato, "segreto\n"));
    QVERIFY(scriviCoppia(dir, coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1()));
    for (const QString& path : {casa.path(), privato, dir, g.t.recordFile("avelmor.txt"), g.t.recordFile("velmor.txt")})
        QCOMPARE(::chown(QFile::encodeName(path).constData(), giocatore, giocatore), 0);
    QCOMPARE(::chmod(QFile::encodeName(privato).constData(), 0600), 0);
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    QCOMPARE(::seteuid(giocatore), 0);
    g.avvia(QStringLiteral("Bruno"));
    if (senzaNome)
        QVERIFY(QFile::remove(g.t.recordFile("velmor.txt")));
    const QByteArray nomeFile = QFile::encodeName(g.t.recordFile("velmor.txt"));
    const QByteArray accanto = nomeFile + ".altro";
    CountedFiles chiamate;
    bool scambiato = false;
    QByteArray diario;
    chiamate.before = [&](const QByteArray& chiamata, const QByteArray& path) {
        if (chiamata == "rename" && path.endsWith(".diario.nuovo"))
            diario = Gara::contenuto(QFile::decodeName(path));
        if (scambiato || chiamata != "close" || !path.endsWith("/avelmor.txt"))
            return 0;
        scambiato = ::link(QFile::encodeName(privato).constData(), accanto.constData()) == 0
            && ::rename(accanto.constData(), nomeFile.constData()) == 0;
        return 0;
    };
    esceConChiamate(g, chiamate);
    QCOMPARE(::seteuid(::getuid()), 0);
    QVERIFY(scambiato);
    QVERIFY2(!diario.contains("segreto"), diario.constData());
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, fileCambiati}));
    QCOMPARE(g.file("avelmor.txt"), coppiaVecchia[0].toLatin1());
    QCOMPARE(Gara::contenuto(privato), QByteArray("segreto\n"));
    QVERIFY(diariDiStato().isEmpty());
}

// A shared folder (0777) whose record files are its owner's: the score file
// is the owner's link to a file of the owner's. Another player's save cannot
// give that owner a new file, and a file of the player's behind the owner's
// link would make every later start refuse the pair: the file is rewritten
// in place, or, where that cannot be, nothing is written and the box says
// why. The same where the player's start completes the owner's save cut
// short. Either way the next start, the owner's or the player's, shows a
// whole pair.
void TestRecords::collegamentoDelPadrone_data()
{
    QTest::addColumn<QString>("caso");
    QTest::newRow("a save") << "salva";
    QTest::newRow("a save, the name file gone") << "senza nome";
    QTest::newRow("the owner's journal, at the load") << "diario";
    // The player's start rewrote the score in place and was stopped: the
    // file holds the start of its new text.
    QTest::newRow("the owner's journal, its completion cut short") << "diario interrotto";
    // Root's save stopped past its commit, its new score made beside the
    // file; the owner's folder (0755) takes no new file of the player's.
    QTest::newRow("root's journal, the owner's folder closed") << "diario di root";
    QTest::newRow("root's journal, the owner's folder closed, no new score beside") << "diario di root, tolto";
}

void TestRecords::collegamentoDelPadrone()
{
    QFETCH(QString, caso);
    if (::geteuid() != 0)
        QSKIP("only root can give the folder to one user and play as another");
    constexpr uid_t padrone = 2001;
    constexpr uid_t giocatore = 65534;
    Gara g;
    const QString dir = g.t.recordDir;
    const QString dati = QDir(dir).filePath(QStringLiteral("dati"));
    QVERIFY(QDir().mkdir(dati));
    const QString bersaglio = dati + QStringLiteral("/avelmor.txt");
    const bool conDiario = caso.startsWith(QLatin1String("diario"));
    const bool interrotto = caso == QLatin1String("diario interrotto");
    const bool diRoot = caso.startsWith(QLatin1String("diario di root"));
    QVERIFY(scriviFile(bersaglio, interrotto ? coppiaNuova[0].toLatin1().left(2) : coppiaVecchia[0].toLatin1()));
    QVERIFY(scriviFile(g.t.recordFile("velmor.txt"), coppiaVecchia[1].toLatin1()));
    QCOMPARE(::symlink("dati/avelmor.txt", QFile::encodeName(g.t.recordFile("avelmor.txt")).constData()), 0);
    if (conDiario)
        QVERIFY(scriviFile(QDir(dir).filePath(QStringLiteral("record.diario")),
                           diarioDi(coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1(),
                                    coppiaNuova[0].toLatin1(), coppiaNuova[1].toLatin1())));
    QStringList suoi{dir, dati, bersaglio, g.t.recordFile("velmor.txt"), g.t.recordFile("avelmor.txt")};
    if (caso == QLatin1String("diario di root"))
        QVERIFY(scriviFile(bersaglio + QStringLiteral(".nuovo"), coppiaNuova[0].toLatin1()));
    suoi << (diRoot ? bersaglio + QStringLiteral(".nuovo") : QDir(dir).filePath(QStringLiteral("record.diario")));
    for (const QString& path : suoi) {
        const QByteArray p = QFile::encodeName(path);
        if (::lchown(p.constData(), padrone, padrone) != 0)
            QCOMPARE(errno, ENOENT);
        if (!QFileInfo(path).isSymLink() && QFileInfo::exists(path))
            QCOMPARE(::chmod(p.constData(), QFileInfo(path).isDir() ? (diRoot && path == dati ? 0755 : 0777) : 0666), 0);
    }
    QCOMPARE(::seteuid(giocatore), 0);
    g.avvia(QStringLiteral("Bruno"));
    QVERIFY2(g.dopoIlSaluto().isEmpty(), qPrintable(g.dopoIlSaluto().join(u'|')));
    QCOMPARE(g.tavola.lblpunti.caption(), (conDiario ? coppiaNuova : coppiaVecchia)[0]);
    const bool senzaNome = caso == QLatin1String("senza nome");
    if (senzaNome)
        QVERIFY(QFile::remove(g.t.recordFile("velmor.txt")));
    g.tavola.Punteggio.setCaption(QStringLiteral(" 14"));
    g.tavola.cmdExit.click();
    QCOMPARE(::seteuid(0), 0);
    const QString rifiutato = QStringLiteral(
        "Non è stato possibile salvare il tuo record: i file del record sono di un altro utente, e il gioco non può "
        "né lasciarglieli se li sostituisce né riscriverli al loro posto.") + restaComEra;
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, senzaNome ? rifiutato : congratulazione}));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(bersaglio).constData(), &info), 0);
    QCOMPARE(info.st_uid, padrone);
    QCOMPARE(Gara::contenuto(bersaglio), senzaNome ? coppiaVecchia[0].toLatin1() : QByteArray(" 14\r\n"));
    for (const uid_t chi : {giocatore, padrone}) {
        // Each user has a state folder of their own: the player's, made
        // during the save, is not the owner's.
        if (chi == padrone)
            casaDelloStato->azzera();
        Gara dopo;
        dopo.t.recordDir = dir;
        QCOMPARE(::seteuid(chi), 0);
        dopo.avvia(QStringLiteral("Dino"));
        QCOMPARE(::seteuid(0), 0);
        QVERIFY2(dopo.dopoIlSaluto().isEmpty(), qPrintable(dopo.dopoIlSaluto().join(u'|')));
        QCOMPARE(dopo.tavola.lblpunti.caption(), senzaNome ? coppiaVecchia[0] : QStringLiteral(" 14\r\n"));
    }
}

// The data home as the environment gives it: a link then "..", which the
// system resolves elsewhere than the text seems to say, and a name that is
// no UTF-8, whose bytes must name the folder (decoded with U+FFFD, two such
// names would be one folder, and neither the one given). The record is
// kept in that folder, and the box of a record that cannot be read names
// it.
void TestRecords::cartellaDeiDatiComeAperta_data()
{
    QTest::addColumn<QByteArray>("casa");     // XDG_DATA_HOME under the test's folder
    QTest::addColumn<QByteArray>("cartella"); // the record folder it leads to
    QTest::newRow("a link then ..") << QByteArray("qui/../dati") << QByteArray("lontano/dati/quorvia");
    QTest::newRow("a name that is no UTF-8") << QByteArray("caf\xe9") << QByteArray("caf\xe9/quorvia");
}

void TestRecords::cartellaDeiDatiComeAperta()
{
    QFETCH(QByteArray, casa);
    QFETCH(QByteArray, cartella);
    QTemporaryDir base;
    const QByteArray radice = QFile::encodeName(QDir(base.path()).canonicalPath()) + '/';
    QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("lontano/dentro"))));
    QVERIFY(QFile::link(base.filePath(QStringLiteral("lontano/dentro")), base.filePath(QStringLiteral("qui"))));
    // A folder at the name a lossy decoding gives, which must stay untouched.
    const QByteArray sbagliata = QFile::encodeName(QFile::decodeName(radice + cartella));
    if (sbagliata != radice + cartella)
        QVERIFY(QDir().mkpath(QFile::decodeName(sbagliata)));
    Ambiente dati("XDG_DATA_HOME", radice + casa);
    const QByteArray dir = radice + cartella;
    {
        Gara g;
        g.t.platform.windowsDirectory = kit::userDataDirectory;
        g.avvia(QStringLiteral("Carla"));
        g.tavola.Punteggio.setCaption(QStringLiteral(" 3"));
        g.tavola.cmdExit.click();
        QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    }
    QCOMPARE(::access((dir + "/avelmor.txt").constData(), F_OK), 0);
    QCOMPARE(::access((dir + "/velmor.txt").constData(), F_OK), 0);
    if (sbagliata != dir)
        QVERIFY(voci(QFile::decodeName(sbagliata)).isEmpty());
    // A folder at the score's name: the record cannot be read.
    QCOMPARE(::unlink((dir + "/avelmor.txt").constData()), 0);
    QCOMPARE(::mkdir((dir + "/avelmor.txt").constData(), 0700), 0);
    Gara g;
    g.t.platform.windowsDirectory = kit::userDataDirectory;
    g.avvia(QStringLiteral("Dino"));
    const QStringList detto = g.dopoIlSaluto();
    QVERIFY2(contieneMessaggioRecord(detto), qPrintable(detto.join(u'|')));
    QVERIFY2(detto[0].startsWith(QStringLiteral("Non riesco a leggere il record nella cartella ") + kit::decodePath(dir) + u'.'),
             qPrintable(detto[0]));
    // By their bytes: QTemporaryDir would look for them by a decoded name.
    ::rmdir((dir + "/avelmor.txt").constData());
    ::unlink((dir + "/velmor.txt").constData());
    ::rmdir(dir.constData());
    ::rmdir(game::cartellaDi(dir).constData());
}

// A save by rename stopped past its commit, then the record folder made
// read-only, and no state folder to complete it in place under: the start
// shows no record, and says why; once the folder takes files again, the
// next start completes the save.
void TestRecords::cartellaChiusaSenzaStatoFidato()
{
    casaDelloStato->azzera();
    QTemporaryDir dir;
    QVERIFY(scriviCoppia(dir.path(), coppiaNuova[0].toLatin1(), coppiaVecchia[1].toLatin1()));
    QVERIFY(scriviFile(dir.filePath(QStringLiteral("velmor.txt.nuovo")), coppiaNuova[1].toLatin1()));
    QVERIFY(scriviFile(dir.filePath(QStringLiteral("record.diario")),
                       diarioDi(coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1(), coppiaNuova[0].toLatin1(),
                                coppiaNuova[1].toLatin1())));
    QVERIFY(QDir().mkpath(casaDelloStato->cartellaDelGioco()));
    QCOMPARE(::chmod(QFile::encodeName(casaDelloStato->cartellaDelGioco()).constData(), 0777), 0);
    const auto prima = dischi(dir.path());
    const Caricato chiusa = caricaDopo(dir.path(), true);
    QCOMPARE(chiusa.coppia, (QStringList{QString(), QString()}));
    QCOMPARE(chiusa.scatole,
             QStringList{incompiuto.arg(dir.path()) + QStringLiteral("la cartella non accetta più nuovi file.")
                         + contaZero});
    QCOMPARE(dischi(dir.path()), prima);
    QCOMPARE(caricaDopo(dir.path(), false).coppia, coppiaNuova);
    QCOMPARE(voci(dir.path()), soloLaCoppia);
    casaDelloStato->azzera();
}

// A committed journal that cannot be completed because a record file refuses
// its rewrite: an in-place save's, beside a score file made read-only, or a
// save by rename's in a folder made read-only, completed in place while the
// disk fails or fills. The start shows no record and names that cause; the
// first start after it is gone completes the save.
void TestRecords::diarioCheNonSiCompleta_data()
{
    QTest::addColumn<QString>("guasto");
    QTest::addColumn<QString>("perche");
    QTest::newRow("in place, the score file made read-only")
        << "sola lettura" << QStringLiteral("un file del record non si può scrivere.");
    QTest::newRow("by rename, then the folder read-only and a disk error")
        << "errore" << QStringLiteral("il disco ha dato un errore mentre il gioco scriveva.");
    QTest::newRow("by rename, then the folder read-only and the disk full")
        << "pieno" << QStringLiteral("il disco è pieno.");
    // Putting the old score back fails too.
    QTest::newRow("by rename, then the folder read-only and every write failing")
        << "ogni scrittura" << QStringLiteral("il disco ha dato un errore mentre il gioco scriveva.");
}

void TestRecords::diarioCheNonSiCompleta()
{
    QFETCH(QString, guasto);
    QFETCH(QString, perche);
    casaDelloStato->azzera();
    const QByteArray vp = coppiaVecchia[0].toLatin1(), vn = coppiaVecchia[1].toLatin1();
    const QByteArray np = coppiaNuova[0].toLatin1(), nn = coppiaNuova[1].toLatin1();
    QTemporaryDir dir;
    QVERIFY(scriviCoppia(dir.path(), np.left(2), vn));
    const QString detto = incompiuto.arg(dir.path()) + perche + contaZero;
    if (guasto == QLatin1String("sola lettura")) {
        {
            ReadOnlyDir comeIlGiocatore(dir.path());
            QVERIFY(scriviDiarioDiStato(dir.path(), diarioDi(vp, vn, np, nn, QFile::encodeName(dir.path()))));
        }
        // The folder and both files the player's, the score file 0444.
        if (::geteuid() == 0) {
            for (const QString& nome :
                 QStringList{QString(), QStringLiteral("avelmor.txt"), QStringLiteral("velmor.txt")})
                QCOMPARE(::chown(QFile::encodeName(dir.filePath(nome)).constData(), 65534, 65534), 0);
        }
        OrdinaryUser giocatore(dir.path(), 0700);
        const QByteArray punteggio = QFile::encodeName(dir.filePath(QStringLiteral("avelmor.txt")));
        QCOMPARE(::chmod(punteggio.constData(), 0444), 0);
        const Caricato chiuso = caricaDopo(dir.path(), false);
        QCOMPARE(chiuso.coppia, (QStringList{QString(), QString()}));
        QCOMPARE(chiuso.scatole, QStringList{detto});
        QCOMPARE(Gara::contenuto(QFile::decodeName(punteggio)), np.left(2));
        QCOMPARE(::chmod(punteggio.constData(), 0644), 0);
        const Caricato dopo = caricaDopo(dir.path(), false);
        QCOMPARE(dopo.coppia, coppiaNuova);
        QVERIFY2(dopo.scatole.isEmpty(), qPrintable(dopo.scatole.join(u'|')));
        QVERIFY(diariDiStato().isEmpty());
        return;
    }
    // Cut after its commit, before either rename.
    QVERIFY(scriviCoppia(dir.path(), vp, vn));
    QVERIFY(scriviFile(dir.filePath(QStringLiteral("record.diario")), diarioDi(vp, vn, np, nn)));
    // The first rewrite of the score fails; putting its old text back does
    // not, unless every write in the record folder fails.
    bool fallita = false;
    const int errore = guasto == QLatin1String("pieno") ? ENOSPC : EIO;
    const bool ogniScrittura = guasto == QLatin1String("ogni scrittura");
    const QByteArray cartella = QFile::encodeName(dir.path()) + '/';
    CountedFiles chiamate;
    chiamate.before = [&](const QByteArray& chiamata, const QByteArray& path) {
        if (chiamata != "write")
            return 0;
        if (ogniScrittura && path.startsWith(cartella)) {
            fallita = true;
            return errore;
        }
        return path.endsWith("/avelmor.txt") && !std::exchange(fallita, true) ? errore : 0;
    };
    {
        Gara g;
        g.t.recordDir = dir.path();
        g.t.platform.files = &chiamate;
        ReadOnlyDir solaLettura(dir.path());
        g.avvia(QStringLiteral("Dino"));
        QCOMPARE(g.tavola.lblpunti.caption(), QString());
        QCOMPARE(g.dopoIlSaluto(), QStringList{detto});
    }
    QVERIFY(fallita);
    if (!ogniScrittura)
        QCOMPARE(Gara::contenuto(dir.filePath(QStringLiteral("avelmor.txt"))), vp);
    const Caricato dopo = caricaDopo(dir.path(), true);
    QCOMPARE(dopo.coppia, coppiaNuova);
    QVERIFY2(dopo.scatole.isEmpty(), qPrintable(dopo.scatole.join(u'|')));
    casaDelloStato->azzera();
}

// A save cut short after its commit, then a start that cannot read its
// journal or a file it names (made 000, which root reads all the same, or a
// disk error): that start shows no record, and keeps the journal for the
// next start, which completes the save.
void TestRecords::diarioIlleggibile_data()
{
    QTest::addColumn<bool>("alPosto");
    QTest::addColumn<QString>("file"); // the one not read; empty: the journal
    QTest::addColumn<QByteArray>("chiamata");
    QTest::addColumn<int>("errore");
    for (const bool alPosto : {true, false}) {
        const char* come = alPosto ? "in place" : "by rename";
        QTest::addRow("%s, the score file 000", come) << alPosto << "avelmor.txt" << QByteArray("open") << EACCES;
        QTest::addRow("%s, the name file 000", come) << alPosto << "velmor.txt" << QByteArray("open") << EACCES;
        QTest::addRow("%s, the journal 000", come) << alPosto << QString() << QByteArray("open") << EACCES;
        QTest::addRow("%s, a disk error reading the journal", come)
            << alPosto << QString() << QByteArray("read") << EIO;
    }
}

void TestRecords::diarioIlleggibile()
{
    QFETCH(bool, alPosto);
    QFETCH(QString, file);
    QFETCH(QByteArray, chiamata);
    QFETCH(int, errore);
    casaDelloStato->azzera();
    const QByteArray vp = coppiaVecchia[0].toLatin1(), vn = coppiaVecchia[1].toLatin1();
    const QByteArray np = coppiaNuova[0].toLatin1(), nn = coppiaNuova[1].toLatin1();
    QTemporaryDir dir;
    QString diario = dir.filePath(QStringLiteral("record.diario"));
    if (alPosto) {
        // Stopped between the two rewrites.
        QVERIFY(scriviCoppia(dir.path(), np, vn));
        ReadOnlyDir comeIlGiocatore(dir.path());
        QVERIFY(scriviDiarioDiStato(dir.path(), diarioDi(vp, vn, np, nn, QFile::encodeName(dir.path()))));
        diario = QFile::decodeName(coppiaDi(dir.path()).diarioDiStato());
    } else {
        // Stopped after the commit, before either rename.
        QVERIFY(scriviCoppia(dir.path(), vp, vn));
        QVERIFY(scriviFile(diario, diarioDi(vp, vn, np, nn)));
        QVERIFY(scriviFile(dir.filePath(QStringLiteral("avelmor.txt.nuovo")), np));
        QVERIFY(scriviFile(dir.filePath(QStringLiteral("velmor.txt.nuovo")), nn));
    }
    const QByteArray guasto = QFile::encodeName(file.isEmpty() ? diario : dir.filePath(file));
    bool fallita = false;
    CountedFiles chiamate;
    chiamate.before = [&](const QByteArray& c, const QByteArray& path) {
        if (c != chiamata || path != guasto)
            return 0;
        fallita = true;
        return errore;
    };
    {
        Gara g;
        g.t.recordDir = dir.path();
        g.t.platform.files = &chiamate;
        std::optional<ReadOnlyDir> solaLettura;
        if (alPosto)
            solaLettura.emplace(dir.path());
        g.avvia(QStringLiteral("Dino"));
        QCOMPARE(g.tavola.lblpunti.caption(), QString());
        QCOMPARE(g.tavola.lblnome.caption(), QString());
        const QStringList scatole = g.dopoIlSaluto();
        QCOMPARE(scatole.size(), 1);
        QVERIFY2(scatole[0].startsWith(QStringLiteral("Non riesco a leggere il record")), qPrintable(scatole[0]));
    }
    QVERIFY(fallita);
    QVERIFY(QFile::exists(diario));
    const Caricato dopo = caricaDopo(dir.path(), alPosto);
    QCOMPARE(dopo.coppia, coppiaNuova);
    QVERIFY2(dopo.scatole.isEmpty(), qPrintable(dopo.scatole.join(u'|')));
    QVERIFY(!QFile::exists(diario));
    QCOMPARE(voci(dir.path()), soloLaCoppia);
    casaDelloStato->azzera();
}

// An in-place save cut short, then the state folder's mode changed, or its
// journal not the player's alone: the start shows the files as they are, and
// says what it could not do with the journal, naming the state folder. A
// journal there that names no pair held says nothing.
void TestRecords::cartellaDiStatoCambiata_data()
{
    QTest::addColumn<int>("modo");          // the state folder's, after the stop
    QTest::addColumn<bool>("altrui");       // the journal not the player's alone
    QTest::addColumn<bool>("altroNome");    // that by a second name, under root too
    QTest::addColumn<QByteArray>("punteggio");
    QTest::addColumn<QStringList>("mostrata");
    QTest::addColumn<QString>("detto");     // %1: the state folder
    const QString nonIntero = QStringLiteral(
        "Il record mostrato potrebbe non essere intero: un salvataggio interrotto ne ha lasciato nota nella "
        "cartella %1, che però non è solo tua, e il gioco non se ne fida per completarlo.");
    const QByteArray np = coppiaNuova[0].toLatin1();
    const QStringList mista{coppiaNuova[0], coppiaVecchia[1]};
    const QStringList tagliata{" 1", coppiaVecchia[1]};
    // Completed, so the pair is whole, but the journal stays.
    QTest::newRow("made 0500") << 0500 << false << false << np << coppiaNuova
                               << QStringLiteral("Il record mostrato è intero, ma il gioco non riesce a togliere "
                                                 "dalla cartella %1 la nota di un salvataggio che non serve più: "
                                                 "controlla di poter scrivere in quella cartella.");
    QTest::newRow("made 000") << 0 << false << false << np << mista
                              << QStringLiteral("Il record mostrato potrebbe non essere intero: il gioco non può "
                                                "guardare nella cartella %1, dove tiene nota dei salvataggi "
                                                "interrotti.");
    // A rewrite cut short: the start of a text is not completed there.
    QTest::newRow("made 0777, a file cut short")
        << 0777 << false << false << QByteArray(" 1") << tagliata << nonIntero;
    QTest::newRow("made 0777, not the player's alone, a file cut short")
        << 0777 << true << false << QByteArray(" 1") << tagliata << nonIntero;
    QTest::newRow("made 0777, not the player's alone, each text whole")
        << 0777 << true << false << np << mista << nonIntero;
    // The folder made the player's alone again: a journal there that
    // another user made, or gave a second name, meanwhile is still not the
    // player's save; an empty file is the start of any text.
    const QString notaAltrui = QStringLiteral(
        "Il record mostrato potrebbe non essere intero: nella cartella %1 c'è la nota di un salvataggio "
        "interrotto che non è solo tua (è di un altro utente, o ha altri nomi), e il gioco non se ne fida per "
        "completarlo.");
    QTest::newRow("kept 0700, not the player's alone, each text whole")
        << 0700 << true << false << np << mista << notaAltrui;
    QTest::newRow("kept 0700, a second name of the player's journal")
        << 0700 << true << true << np << mista << notaAltrui;
    QTest::newRow("kept 0700, not the player's alone, beside an empty score file")
        << 0700 << true << false << QByteArray() << QStringList{QString(), coppiaVecchia[1]} << notaAltrui;
    QTest::newRow("made 0777, not the player's alone, naming no pair held")
        << 0777 << true << false << QByteArray(" 50\r\n") << QStringList{" 50\r\n", coppiaVecchia[1]} << QString();
}

void TestRecords::cartellaDiStatoCambiata()
{
    QFETCH(int, modo);
    QFETCH(bool, altrui);
    QFETCH(bool, altroNome);
    QFETCH(QByteArray, punteggio);
    QFETCH(QStringList, mostrata);
    QFETCH(QString, detto);
    casaDelloStato->azzera();
    const QString copia = casaDelloStato->filePath(QStringLiteral("copia"));
    QFile::remove(copia);
    const bool root = ::geteuid() == 0;
    QTemporaryDir dir;
    QVERIFY(scriviCoppia(dir.path(), punteggio, coppiaVecchia[1].toLatin1()));
    const QString diario = QFile::decodeName(coppiaDi(dir.path()).diarioDiStato());
    {
        ReadOnlyDir comeIlGiocatore(dir.path());
        QVERIFY(scriviDiarioDiStato(dir.path(), diarioDi(coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1(),
                                                         coppiaNuova[0].toLatin1(), coppiaNuova[1].toLatin1(),
                                                         QFile::encodeName(dir.path()))));
        // Another name of the player's journal, which anyone may have made.
        if (altrui && (altroNome || !root))
            QCOMPARE(::link(QFile::encodeName(diario).constData(), QFile::encodeName(copia).constData()), 0);
    }
    // Or, under root, another user's (root's) journal.
    if (altrui && root && !altroNome)
        QCOMPARE(::chown(QFile::encodeName(diario).constData(), 0, 0), 0);
    const QByteArray stato = QFile::encodeName(casaDelloStato->cartellaDelGioco());
    QCOMPARE(::chmod(stato.constData(), mode_t(modo)), 0);
    // Every start says so again while the folder stays as it is.
    for (int volta = 0; volta < 2; ++volta) {
        const Caricato dopo = caricaDopo(dir.path(), true);
        QCOMPARE(dopo.coppia, mostrata);
        QCOMPARE(dopo.scatole,
                 detto.isEmpty() ? QStringList() : QStringList{detto.arg(casaDelloStato->cartellaDelGioco())});
    }
    QCOMPARE(Gara::contenuto(dir.filePath(QStringLiteral("avelmor.txt"))), mostrata[0].toLatin1());
    QCOMPARE(Gara::contenuto(dir.filePath(QStringLiteral("velmor.txt"))), mostrata[1].toLatin1());
    QCOMPARE(::chmod(stato.constData(), 0700), 0);
    QVERIFY(QFile::exists(diario));
    QFile::remove(copia);
    casaDelloStato->azzera();
}


// An entry comes at a name the save by rename is making, as the save makes
// it (a user watching a shared folder can do so at every save): with both
// files there the save goes in place, and the entry never receives a text;
// with a file missing nothing is written and the box says why.
void TestRecords::nomeArrivatoDuranteIlSalvataggio_data()
{
    QTest::addColumn<QByteArray>("nome");     // where the entry comes
    QTest::addColumn<bool>("condivisa");      // another user's, in root's sticky folder
    QTest::addColumn<bool>("senzaNome");      // the name file is missing
    QTest::newRow("the new score's name") << QByteArray("avelmor.txt.nuovo") << false << false;
    QTest::newRow("the journal's new name") << QByteArray("record.diario.nuovo") << false << false;
    QTest::newRow("the new score's name, the name file missing") << QByteArray("avelmor.txt.nuovo") << false << true;
    QTest::newRow("another user watching the sticky folder") << QByteArray("velmor.txt.nuovo") << true << false;
    // At the commit name, come when the journal's new name is made.
    QTest::newRow("a folder at the journal's name") << QByteArray("record.diario") << false << false;
    QTest::newRow("a folder at the journal's name, the name file missing")
        << QByteArray("record.diario") << false << true;
    QTest::newRow("another user's journal in the sticky folder") << QByteArray("record.diario") << true << false;
}

void TestRecords::nomeArrivatoDuranteIlSalvataggio()
{
    QFETCH(QByteArray, nome);
    QFETCH(bool, condivisa);
    QFETCH(bool, senzaNome);
    if (condivisa && ::geteuid() != 0)
        QSKIP("only root can make entries of two users");
    const uid_t giocatore = condivisa ? 65534 : ::geteuid();
    Gara g;
    const QString dir = g.t.recordDir;
    const QByteArray cartella = QFile::encodeName(dir);
    QVERIFY(scriviCoppia(dir, coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1()));
    if (condivisa) {
        QVERIFY(::chown(cartella.constData(), 0, 0) == 0 && ::chmod(cartella.constData(), 01777) == 0);
        for (const char* file : {"avelmor.txt", "velmor.txt"})
            QVERIFY(::chown(QFile::encodeName(g.t.recordFile(file)).constData(), giocatore, giocatore) == 0);
    }
    const QString piantato = QDir(dir).filePath(QString::fromLatin1(nome));
    QCOMPARE(::seteuid(giocatore), 0);
    g.avvia(QStringLiteral("Bruno"));
    if (senzaNome)
        QVERIFY(QFile::remove(g.t.recordFile("velmor.txt")));
    CountedFiles chiamate;
    // The commit name is taken by a folder holding a file, when the player
    // could not remove another user's entry there.
    const bool diCommit = nome == "record.diario";
    const bool cartellaPiantata = diCommit && !condivisa;
    chiamate.before = [&](const QByteArray& chiamata, const QByteArray& path) {
        if (chiamata != "open" || !path.endsWith("/" + (diCommit ? nome + ".nuovo" : nome))
            || QFileInfo::exists(piantato))
            return 0;
        if (cartellaPiantata) {
            faiCartella(piantato);
            return 0;
        }
        // Made by the other user, anyone may write it.
        const QByteArray p = QFile::encodeName(piantato);
        if ((condivisa && ::seteuid(0) != 0) || !scriviFile(piantato, "suo\n") || ::chmod(p.constData(), 0666) != 0
            || (condivisa && (::chown(p.constData(), 2001, 2001) != 0 || ::seteuid(giocatore) != 0)))
            std::abort();
        return 0;
    };
    esceConChiamate(g, chiamate);
    QCOMPARE(::seteuid(::getuid()), 0);
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, senzaNome ? nomePreso : congratulazione}));
    // The player's own entry may be cleared away; another user's stays.
    if (cartellaPiantata) {
        QCOMPARE(voci(piantato), QStringList{"dentro.txt"});
    } else {
        const QByteArray resta = Gara::contenuto(piantato);
        QVERIFY2(resta == "suo\n" || (!condivisa && resta == manca), resta.constData());
    }
    QCOMPARE(g.file("avelmor.txt"), (senzaNome ? coppiaVecchia : coppiaNuova)[0].toLatin1());
    QCOMPARE(g.file("velmor.txt"), senzaNome ? manca : coppiaNuova[1].toLatin1());
    QVERIFY(diariDiStato().isEmpty());
}

// A journal holds both files' old texts: nobody may read it who could not
// read both files (a private file of the player's would show to every user
// in a journal of the usual 0644). Its group's and others' bits are those
// both files give, its group's only where it has the files' group; root's
// in a player's folder whose files are the player's is the player's, whose
// start must read it to complete a save cut short.
void TestRecords::diarioLeggibileComeIFile_data()
{
    QTest::addColumn<bool>("root");          // root plays in the player's folder
    QTest::addColumn<mode_t>("modoPunteggio");
    QTest::addColumn<mode_t>("modoNome");
    QTest::addColumn<bool>("alPosto");
    QTest::addColumn<mode_t>("atteso");      // the journal's mode
    QTest::newRow("as the files") << false << mode_t(0644) << mode_t(0644) << false << mode_t(0644);
    QTest::newRow("a private name file") << false << mode_t(0644) << mode_t(0600) << false << mode_t(0600);
    QTest::newRow("the group's bits from one, the others' from the other")
        << false << mode_t(0640) << mode_t(0604) << false << mode_t(0600);
    QTest::newRow("the files' group") << false << mode_t(0640) << mode_t(0660) << false << mode_t(0640);
    QTest::newRow("in place, a private name file") << false << mode_t(0644) << mode_t(0600) << true << mode_t(0600);
    // 0: the name file removed after the load; the save makes it as the
    // mask gives a new file.
    QTest::newRow("the name file missing") << false << mode_t(0644) << mode_t(0) << false << mode_t(0644);
    QTest::newRow("root, a group not the journal's") << true << mode_t(0644) << mode_t(0644) << false << mode_t(0604);
    // Files of root's own in the player's folder: the player could not read them.
    QTest::newRow("root, root's private files") << true << mode_t(0600) << mode_t(0600) << false << mode_t(0600);
}

void TestRecords::diarioLeggibileComeIFile()
{
    QFETCH(bool, root);
    QFETCH(mode_t, modoPunteggio);
    QFETCH(mode_t, modoNome);
    QFETCH(bool, alPosto);
    QFETCH(mode_t, atteso);
    if (root && ::geteuid() != 0)
        QSKIP("only root plays in another user's folder");
    const uid_t giocatore = ::geteuid() == 0 ? 65534 : ::geteuid();
    const uid_t chiGioca = root ? 0 : giocatore;
    const uid_t padroneDeiFile = root && modoPunteggio == 0600 ? 0 : giocatore;
    Gara g;
    const QString dir = g.t.recordDir;
    QVERIFY(scriviCoppia(dir, coppiaVecchia[0].toLatin1(), coppiaVecchia[1].toLatin1()));
    for (const auto& [file, modo] : {std::pair{"avelmor.txt", modoPunteggio}, std::pair{"velmor.txt", modoNome}}) {
        const QByteArray p = QFile::encodeName(g.t.recordFile(file));
        // Root's journal has root's group; the player's, the player's.
        if (::geteuid() == 0)
            QCOMPARE(::chown(p.constData(), padroneDeiFile, root ? 65534 : ::getegid()), 0);
        QCOMPARE(::chmod(p.constData(), modo != 0 ? modo : 0644), 0);
    }
    if (::geteuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(dir).constData(), giocatore, giocatore), 0);
    const mode_t maschera = ::umask(022);
    QCOMPARE(::seteuid(chiGioca), 0);
    g.avvia(QStringLiteral("Bruno"));
    if (modoNome == 0)
        QVERIFY(QFile::remove(g.t.recordFile("velmor.txt")));
    if (alPosto)
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
    CountedFiles chiamate;
    struct stat diario {};
    bool visto = false;
    // Each new file's mode at the first call on it after its creation: no
    // wider than the owner's until its owner is given.
    QMap<QByteArray, mode_t> allaNascita;
    chiamate.before = [&](const QByteArray& chiamata, const QByteArray& path) {
        if (chiamata == "rename" && path.endsWith(".diario.nuovo"))
            visto = ::lstat(path.constData(), &diario) == 0;
        struct stat nato {};
        if (path.endsWith(".nuovo") && chiamata != "open" && !allaNascita.contains(path)
            && ::lstat(path.constData(), &nato) == 0)
            allaNascita[path] = nato.st_mode & 07777;
        return 0;
    };
    esceConChiamate(g, chiamate);
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    QCOMPARE(::seteuid(::getuid()), 0);
    ::umask(maschera);
    QCOMPARE(g.dopoIlSaluto(), (QStringList{saluto, congratulazione}));
    QVERIFY(visto);
    QCOMPARE(diario.st_mode & 07777, atteso);
    QCOMPARE(diario.st_uid, padroneDeiFile);
    QVERIFY(alPosto || allaNascita.size() == 3);
    struct stat nome {};
    QCOMPARE(::stat(QFile::encodeName(g.t.recordFile("velmor.txt")).constData(), &nome), 0);
    QCOMPARE(nome.st_mode & 07777, modoNome != 0 ? modoNome : mode_t(0644));
    for (auto nato = allaNascita.cbegin(); nato != allaNascita.cend(); ++nato)
        QVERIFY2(nato.value() == 0600, nato.key().constData());
}

QTEST_MAIN(TestRecords)
#include "tst_records.moc"
