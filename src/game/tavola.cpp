#include "tavola.h"

#include "ansi.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
// one exactly as it was.
void creaSeManca(const QString& path)
{
    QFile file(nativePath(path));
    if (QFileInfo(file).isDir() || !file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw erroreFile(path);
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
        // One goodbye: a tick during the exit routine's boxes leaves it be.
        if (!m_uscitaIniziata)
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
    m_uscitaIniziata = true;
    msgBox(QStringLiteral("              Ciao a presto."));
    if (!recordBattuto())
        end();
    if (recordNonDisponibile || !scriviRecord()) {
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
    QString dir = windowsDirectory().trimmed();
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
    try {
        dirWindows = GetSystemDir();
        if (windowsDirectory().isEmpty())
            throw erroreFile(dirWindows);
        numFile = FreeFile();
        creaSeManca(dirWindows + QString::fromLatin1(fileRecord));
        numFile = FreeFile();
        creaSeManca(dirWindows + QString::fromLatin1(fileCampione));
        lblpunti.setCaption(Leggifiletxt(dirWindows + QString::fromLatin1(fileRecord)));
        lblnome.setCaption(Leggifiletxt(dirWindows + QString::fromLatin1(fileCampione)));
    } catch (const kit::RuntimeError&) {
        // The game goes on without a record rather than ending here.
        recordNonDisponibile = true;
        lblpunti.setCaption(QString());
        lblnome.setCaption(QString());
        msgBox(QStringLiteral("Non riesco a leggere il record dalla cartella %1. Puoi giocare lo stesso, ma il "
                              "record conta come 0 e in questa gara non potrà essere registrato.")
                   .arg(nativePath(dirWindows)));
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
    const QString percorsoRecord = nativePath(dirWindows + QString::fromLatin1(fileRecord));
    const QString percorsoCampione = nativePath(dirWindows + QString::fromLatin1(fileCampione));
    // Both new texts are written out in full beside their files before
    // either file is replaced, so a failure leaves both as they were; the
    // renames leave each file whole, old or new, whenever the process stops.
    for (const QString& percorso : {percorsoRecord, percorsoCampione}) {
        const QFileInfo info(percorso);
        if (info.exists() && !info.isFile())
            return false;
    }
    QSaveFile record(percorsoRecord);
    QSaveFile campione(percorsoCampione);
    numFile = FreeFile();
    riga = Punteggio.caption();
    const QByteArray testoRecord = lineaFile(riga);
    if (!record.open(QIODevice::WriteOnly) || record.write(testoRecord) != testoRecord.size())
        return false;
    numFile = FreeFile();
    riga = lblnome1.caption();
    const QByteArray testoCampione = lineaFile(riga);
    if (!campione.open(QIODevice::WriteOnly) || campione.write(testoCampione) != testoCampione.size())
        return false;
    if (!record.commit())
        return false;
    return campione.commit();
}

} // namespace game
