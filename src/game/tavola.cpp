#include "tavola.h"

#include "ansi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace game {

using kit::format00;
using kit::nativePath;

namespace {

const QString fineTempo = QStringLiteral("00:00:00");

// The file number a record file is opened under: files are opened and closed
// inside one handler, so the first number is always free.
constexpr Integer FreeFile()
{
    return 1;
}

kit::RuntimeError erroreFile(const QString& path)
{
    return {75, QStringLiteral("Errore di accesso al percorso/file: ") + path};
}

// Open for Append and Close: creates a missing file empty, leaves an existing
// one exactly as it was. True when the file was made here.
bool creaSeManca(const QString& path)
{
    QFile file(nativePath(path));
    const bool esisteva = file.exists();
    if (QFileInfo(file).isDir() || !file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw erroreFile(path);
    return !esisteva;
}

// Writes the whole text into the temporary file beside the record file; the
// record file itself is replaced only by commit(). The flush matters: commit
// alone would rename a file that a full disk left short.
bool scriviTutto(QSaveFile& file, const QByteArray& testo)
{
    return file.open(QIODevice::WriteOnly) && file.write(testo) == testo.size() && file.flush();
}

// The text of one line of a record file.
QByteArray lineaFile(const QString& testo)
{
    return kit::Ansi::encode(testo) + "\r\n";
}

} // namespace

// --- Lifecycle

void Tavola::Form_Initialize()
{
    cmdNext_Click();
}

void Tavola::Form_Load()
{
    Timer1.setEnabled(false);
    Timer2.setEnabled(false);
    const QString nome = inputBox(QStringLiteral("Come ti chiami?"));
    msgBox(QStringLiteral(" ") + nome + QStringLiteral(" vediamo se sei un vero campione  "));
    lblnome1.setCaption(nome);
    Avviaconto();
    leggiRecord();
    mostraOrologio();
    cmdNext_Click();
}

void Tavola::Form_Resize()
{
    if (windowState() == kit::stateMinimised)
        setCaption(QStringLiteral("Quorvia"));
}

void Tavola::Next_Click()
{
    const int risposta = msgBox(QStringLiteral("INIZIAMO UNA NUOVA GARA  ?"),
                                kit::mbYesNo + kit::mbQuestion + kit::mbDefaultButton2,
                                QStringLiteral("INIZIARE NUOVA GARA"));
    if (risposta == kit::mbResultNo)
        return;
    unload();
    show();
}

// --- Countdown clock

void Tavola::mostraOrologio()
{
    lblconto.setCaption(format00(ore) + u':' + format00(minuti) + u':' + format00(secondi));
}

void Tavola::Avviaconto()
{
    Timer1.setEnabled(true);
    ore = 0;
    minuti = 15;
    secondi = 0;
    mostraOrologio();
}

void Tavola::Timer1_Timer()
{
    if (lblconto.caption() == fineTempo) {
        // Ticks go on while the exit routine's boxes are open: one goodbye is
        // enough, so a tick that finds it begun leaves it be.
        if (!uscitaIniziata)
            cmdExit_Click();
        return;
    }
    if (secondi == 0) {
        if (minuti > 0) {
            minuti = Integer(minuti - 1);
            secondi = 60;
        } else if (minuti == 0 && ore > 0) {
            ore = Integer(ore - 1);
            minuti = 59;
            secondi = 60;
        }
    }
    secondi = secondi - 1;
    mostraOrologio();
}

// --- Exit routine

void Tavola::cmdExit_Click()
{
    uscitaIniziata = true;
    msgBox(QStringLiteral("              Ciao a presto."));
    // A record that could not be read was not kept: the player was told so
    // at the load.
    if (recordNonDisponibile || !recordBattuto())
        end();
    if (!scriviRecord()) {
        msgBox(QStringLiteral("Non è stato possibile salvare il tuo record: i file del record non si possono "
                              "scrivere. Il record precedente resta com'era."));
        end();
    }
    msgBox(QStringLiteral("Ok ho registrato il tuo record, C A M P I O N E\""));
    end();
}

// --- Record files

QString Tavola::GetSystemDir()
{
    QString dir = windowsDirectory();
    qsizetype inizio = 0;
    qsizetype fine = dir.size();
    while (inizio < fine && dir[inizio] == u' ')
        ++inizio;
    while (fine > inizio && dir[fine - 1] == u' ')
        --fine;
    dir = dir.mid(inizio, fine - inizio);
    if (dir.isEmpty())
        return dir;
    if (!dir.endsWith(u'\\'))
        dir += u'\\';
    return dir;
}

QString Tavola::Leggifiletxt(const QString& nomefile)
{
    QFile file(nativePath(nomefile));
    if (QFileInfo(file).isDir() || !file.open(QIODevice::ReadOnly))
        throw erroreFile(nomefile);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw erroreFile(nomefile);
    return kit::Ansi::decode(bytes);
}

void Tavola::leggiRecord()
{
    recordNonDisponibile = false;
    dirWindows = GetSystemDir();
    const QString percorsoRecord = dirWindows + QString::fromLatin1(fileRecord);
    const QString percorsoCampione = dirWindows + QString::fromLatin1(fileCampione);
    QStringList creati;
    try {
        if (dirWindows.isEmpty())
            throw erroreFile(percorsoRecord);
        numFile = FreeFile();
        if (creaSeManca(percorsoRecord))
            creati << percorsoRecord;
        numFile = FreeFile();
        if (creaSeManca(percorsoCampione))
            creati << percorsoCampione;
        lblpunti.setCaption(Leggifiletxt(percorsoRecord));
        lblnome.setCaption(Leggifiletxt(percorsoCampione));
    } catch (const kit::RuntimeError&) {
        // The game goes on without a record rather than ending here, and the
        // folder is left as it was found: an empty file made by this load is
        // taken away again.
        for (const QString& creato : creati) {
            QFile file(nativePath(creato));
            if (file.size() == 0)
                file.remove();
        }
        recordNonDisponibile = true;
        lblpunti.setCaption(QString());
        lblnome.setCaption(QString());
        const QString dove = dirWindows.isEmpty()
            ? QStringLiteral("Non trovo la cartella del record.")
            : QStringLiteral("Non riesco a leggere il record nella cartella %1.")
                  .arg(QDir::toNativeSeparators(QDir::cleanPath(nativePath(dirWindows))));
        // The clock already runs; it waits while the player reads this, so
        // that the window still opens at 00:15:00.
        Timer1.setEnabled(false);
        msgBox(dove
               + QStringLiteral(" Puoi giocare lo stesso, ma il record conta come 0 e in questa gara non potrà "
                                "essere registrato."));
        Timer1.setEnabled(true);
    }
}

bool Tavola::recordBattuto()
{
    const double record = kit::val(lblpunti.caption());
    const double punteggio = kit::cdbl(Punteggio.caption());
    return record < punteggio;
}

bool Tavola::scriviRecord()
{
    if (dirWindows.isEmpty())
        return false;
    QSaveFile record(nativePath(dirWindows + QString::fromLatin1(fileRecord)));
    QSaveFile campione(nativePath(dirWindows + QString::fromLatin1(fileCampione)));
    // Both new texts go to temporary files beside the record files, and
    // only when both are written out does either replace its file; each
    // rename leaves the file whole, old or new, whenever the process stops.
    numFile = FreeFile();
    riga = Punteggio.caption();
    if (!scriviTutto(record, lineaFile(riga)))
        return false;
    numFile = FreeFile();
    riga = lblnome1.caption();
    if (!scriviTutto(campione, lineaFile(riga)))
        return false;
    // Should the name fail to replace its file once the score has replaced
    // its own, the old score goes back, so the pair stays together.
    QFile vecchio(record.fileName());
    const bool cera = vecchio.open(QIODevice::ReadOnly);
    const QByteArray testoVecchio = cera ? vecchio.readAll() : QByteArray();
    vecchio.close();
    if (!record.commit())
        return false;
    if (campione.commit())
        return true;
    QSaveFile ripristino(record.fileName());
    if (cera && scriviTutto(ripristino, testoVecchio))
        ripristino.commit();
    return false;
}

} // namespace game
