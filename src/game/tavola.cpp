#include "tavola.h"

#include "ansi.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>

namespace game {

using kit::format00;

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

// The text of one line of a record file.
QByteArray lineaFile(const QString& testo)
{
    return kit::Ansi::encode(testo) + "\r\n";
}

// The record folder as the system resolved it when the files were opened
// there ("<link>/.." is not where the text seems to point); as given where
// it cannot be resolved.
QString comeAperta(kit::FileSystem& files, const QString& cartella)
{
    char risolta[PATH_MAX + 1];
    return files.realpath(kit::encodePath(cartella).constData(), risolta) ? kit::decodePath(risolta) : cartella;
}

// Why a save wrote nothing, as the player is told it.
QString perche(Causa causa)
{
    switch (causa) {
    case Causa::Nessuna:
    case Causa::FileNonScrivibili:
        break;
    case Causa::FileNonLeggibili:
        return QStringLiteral("i file del record non si possono più leggere.");
    case Causa::FileCambiati:
        return QStringLiteral("i file del record, o quelli che il gioco tiene accanto, sono cambiati durante la gara "
                              "e il gioco non li può usare.");
    case Causa::DiscoPieno:
        return QStringLiteral("il disco è pieno.");
    case Causa::ErroreDelDisco:
        return QStringLiteral("il disco ha dato un errore mentre il gioco scriveva.");
    case Causa::CartellaChiusa:
        return QStringLiteral("la cartella del record non accetta nuovi file.");
    case Causa::NomiOccupati:
        return QStringLiteral("nella cartella del record ci sono file di un altro utente che il gioco non può "
                              "togliere.");
    case Causa::StatoMancante:
        return QStringLiteral("il gioco non ha una cartella dove tenere nota del salvataggio (la sua cartella di "
                              "stato).");
    case Causa::StatoNonFidato:
        return QStringLiteral("la cartella dove il gioco tiene nota del salvataggio (la sua cartella di stato) non "
                              "è solo tua.");
    case Causa::StatoNonApribile:
        return QStringLiteral("il gioco non riesce ad aprire la cartella dove tiene nota del salvataggio (la sua "
                              "cartella di stato).");
    case Causa::StatoNonCartella:
        return QStringLiteral("al posto della cartella dove il gioco tiene nota del salvataggio (la sua cartella di "
                              "stato), o lungo il suo percorso, c'è un file.");
    case Causa::StatoOccupato:
        return QStringLiteral("nella cartella dove il gioco tiene nota del salvataggio (la sua cartella di stato) "
                              "c'è una cartella proprio al posto della nota.");
    case Causa::AltriNomi:
        return QStringLiteral("un file del record ha anche altri nomi (collegamenti fissi) in una cartella che non è "
                              "solo tua, e il gioco non lo tocca.");
    case Causa::PadroneNegato:
        return QStringLiteral("i file del record sono di un altro utente, e il gioco non può né lasciarglieli se li "
                              "sostituisce né riscriverli al loro posto.");
    case Causa::NomePreso:
        return QStringLiteral("mentre il gioco scriveva è comparso un file proprio con il nome che gli serviva.");
    case Causa::StatoNonScrivibile:
        return QStringLiteral("la cartella dove il gioco tiene nota del salvataggio (la sua cartella di stato) non "
                              "si può scrivere.");
    }
    return QStringLiteral("i file del record non si possono scrivere.");
}

// What kept a load from looking into the state folder (%1), by the errno
// the folder or a journal's entry there gave.
QString statoNonVisto(int errore)
{
    const QString nonIntero = QStringLiteral("Il record mostrato potrebbe non essere intero: ");
    const QString dove = QStringLiteral("la cartella %1, dove il gioco tiene nota dei salvataggi interrotti, ");
    switch (errore) {
    case EACCES:
        return nonIntero
            + QStringLiteral("il gioco non può guardare nella cartella %1, dove tiene nota dei salvataggi "
                             "interrotti.");
    case ENOTDIR:
        return nonIntero + dove + QStringLiteral("non è una cartella, o lungo il suo percorso c'è un file.");
    case EISDIR:
        return nonIntero + dove + QStringLiteral("ha una cartella al posto di una nota.");
    case ELOOP:
        return nonIntero + dove + QStringLiteral("ha un percorso che gira in tondo tra collegamenti simbolici.");
    case ENAMETOOLONG:
        return nonIntero + dove + QStringLiteral("ha un percorso troppo lungo per il sistema.");
    default:
        return nonIntero + dove + QStringLiteral("ha dato un errore del disco.");
    }
}

// Why a committed journal could not be completed, as the end of a sentence.
QString percheIncompiuto(Causa causa)
{
    if (causa == Causa::FileNonScrivibili)
        return QStringLiteral("un file del record non si può scrivere.");
    if (causa == Causa::CartellaChiusa || causa == Causa::Nessuna)
        return QStringLiteral("la cartella non accetta più nuovi file.");
    return perche(causa);
}

// What the player is told of the save at the exit; an empty text tells
// nothing.
QString dettoDelSalvataggio(Salvataggio salvataggio)
{
    const QString nonSalvato = QStringLiteral("Non è stato possibile salvare il tuo record: ");
    const QString restaComEra = QStringLiteral(" Il record precedente resta com'era.");
    switch (salvataggio.esito) {
    case Esito::Scritto:
        return QStringLiteral("Ok ho registrato il tuo record, C A M P I O N E\"");
    // Another copy of the game kept a record at least as high meanwhile.
    case Esito::NonPiuBattuto:
        return {};
    case Esito::NonScritto:
        break;
    // The files may be writable: it is the other copy that keeps the save out.
    case Esito::Occupato:
        return nonSalvato + QStringLiteral("un'altra copia del gioco sta usando i file del record.") + restaComEra;
    // The journal names the new pair, and the next start completes it.
    case Esito::Incerto:
        return QStringLiteral("Il tuo record non è stato salvato del tutto: alla prossima partenza il gioco finirà "
                              "di salvarlo e lo mostrerà.");
    // The files hold the other copy's record, which this save left alone.
    case Esito::Cambiato:
        return nonSalvato
            + QStringLiteral("un'altra copia del gioco ha cambiato i file del record mentre il gioco li scriveva.");
    }
    return nonSalvato + perche(salvataggio.causa) + restaComEra;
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
    const QString nome = nomeSuUnaRiga(inputBox(QStringLiteral("Come ti chiami?")));
    // The record folder is put in order while the player reads the greeting,
    // if it is drawn before it is answered: a save cut short is finished and
    // missing files are made, which costs trips to the disk, and the files
    // are read once. The window still shows the pair read after the greeting,
    // which another copy of the game may have saved meanwhile. A lock held by
    // another copy is not waited for here, where the box would freeze.
    letturaAttesa = true;
    whileNextBoxWaits([this] {
        if (!letturaAttesa)
            return;
        letturaAttesa = false;
        caricaRecord(0);
    });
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
    if (daRileggere && !uscitaIniziata) {
        const LetturaRecord lettura = caricaRecord(0);
        if (lettura.aggiornata)
            mostraRecord(lettura);
    }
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
    if (!recordNonDisponibile && recordBattuto()) {
        if (const QString detto = dettoDelSalvataggio(scriviRecord()); !detto.isEmpty())
            msgBox(detto);
    }
    end();
}

// --- Record files

QString Tavola::cartellaDelSistema()
{
    const QString dir = windowsDirectory();
    qsizetype inizio = 0;
    qsizetype fine = dir.size();
    while (inizio < fine && dir[inizio] == u' ')
        ++inizio;
    while (fine > inizio && dir[fine - 1] == u' ')
        --fine;
    return dir.mid(inizio, fine - inizio);
}

QString Tavola::GetSystemDir()
{
    QString dir = cartellaDelSistema();
    if (dir.isEmpty())
        return dir;
    if (!dir.endsWith(u'\\'))
        dir += u'\\';
    return dir;
}

QString Tavola::percorsoNativo(const QString& percorso) const
{
    if (!cartellaRecord.isEmpty() && percorso.startsWith(cartellaRecord))
        return kit::joinPath(cartellaRecord, percorso.mid(cartellaRecord.size()));
    return kit::nativePath(percorso);
}

kit::FileSystem& Tavola::files()
{
    return platform().files ? *platform().files : kit::FileSystem::real();
}

CoppiaRecord Tavola::coppia()
{
    return CoppiaRecord(cartellaRecord, percorsoNativo(dirWindows + QString::fromLatin1(fileRecord)),
                        percorsoNativo(dirWindows + QString::fromLatin1(fileCampione)), files());
}

QString Tavola::nomeSuUnaRiga(const QString& nome)
{
    QString riga = nome;
    for (QChar& c : riga) {
        const QChar::Category tipo = c.category();
        if (tipo == QChar::Other_Control || tipo == QChar::Separator_Line || tipo == QChar::Separator_Paragraph)
            c = u' ';
    }
    return riga;
}

QString Tavola::Leggifiletxt(const QString& nomefile)
{
    // During a load, the file its pair found (links followed), in the folder
    // it opened.
    const std::optional<QByteArray> bytes = recordInLettura ? recordInLettura->leggi(percorsoNativo(nomefile))
                                                            : coppia().leggi(percorsoNativo(nomefile));
    if (!bytes)
        throw erroreFile(nomefile);
    return kit::Ansi::decode(*bytes);
}

Tavola::LetturaRecord Tavola::caricaRecord(int attesa)
{
    cartellaRecord = cartellaDelSistema();
    dirWindows = GetSystemDir();
    const QString percorsoRecord = dirWindows + QString::fromLatin1(fileRecord);
    const QString percorsoCampione = dirWindows + QString::fromLatin1(fileCampione);
    CoppiaRecord record = coppia();
    // Held while the files are made and read, so that a save of another
    // copy of the game is seen whole. While another copy holds it beyond the
    // wait the files are read as they are, and a save cut short is left to a
    // later load; where there is no lock at all, none is waited for.
    std::optional<Blocco> blocco;
    CoppiaRecord::Riordino riordino = CoppiaRecord::Riordino::Quieta;
    if (!dirWindows.isEmpty()) {
        blocco.emplace(record.blocca(attesa));
        if (*blocco)
            riordino = record.riordina();
    }
    const int erroreDiStato = record.erroreDiStato();
    const Causa incompiuto = record.percheIncompiuto();
    const bool coppiaIntera = CoppiaRecord::usabile(riordino);
    const bool aggiornata = !blocco || *blocco;
    QStringList creati;
    try {
        // A save that could not be completed may have left a score beside
        // another holder: no record is shown rather than a mixed one.
        if (dirWindows.isEmpty() || !coppiaIntera)
            throw erroreFile(percorsoRecord);
        // Open for Append and Close: a missing file is made empty, an existing
        // one is left exactly as it was, and not opened at all, so that a
        // pipe cannot block the game and a read-only file still reads.
        for (const QString& percorso : {percorsoRecord, percorsoCampione}) {
            numFile = FreeFile();
            bool creato = false;
            if (!record.cartella().creaSeManca(percorsoNativo(percorso), &creato))
                throw erroreFile(percorso);
            if (creato)
                creati << percorso;
        }
        LetturaRecord lettura;
        recordInLettura = &record;
        lettura.punteggio = Leggifiletxt(percorsoRecord);
        lettura.nome = Leggifiletxt(percorsoCampione);
        recordInLettura = nullptr;
        lettura.letta = true;
        lettura.aggiornata = aggiornata;
        lettura.riordino = riordino;
        lettura.erroreDiStato = erroreDiStato;
        return lettura;
    } catch (const kit::RuntimeError&) {
        recordInLettura = nullptr;
        // The game goes on without a record rather than ending here, and the
        // folder is left as it was found: an empty file made by this load is
        // taken away again.
        for (const QString& creato : creati)
            record.cartella().rimuoviSeVuoto(percorsoNativo(creato));
        LetturaRecord nessuna;
        nessuna.aggiornata = aggiornata;
        nessuna.riordino = riordino;
        nessuna.incompiuto = incompiuto;
        return nessuna;
    }
}

void Tavola::leggiRecord()
{
    letturaAttesa = false;
    mostraRecord(caricaRecord(Blocco::attesaAvvio));
}

void Tavola::mostraRecord(const LetturaRecord& lettura)
{
    // Read beside another copy's save, the files may hold a pair half
    // written: the ticks of the clock read them again.
    daRileggere = !lettura.aggiornata;
    recordNonDisponibile = !lettura.letta;
    lblpunti.setCaption(lettura.punteggio);
    lblnome.setCaption(lettura.nome);
    QString detto;
    const QString stato =
        QDir::toNativeSeparators(kit::decodePath(SalvataggioAlPosto::cartellaDiStatoPredefinita()));
    if (!lettura.letta && lettura.riordino == CoppiaRecord::Riordino::Incompiuto) {
        // The files are there and may read well: it is the save cut short
        // that keeps them from being shown.
        detto = QStringLiteral("Il record della cartella %1 non si può mostrare: un salvataggio interrotto non si "
                               "può completare, perché ")
                    .arg(QDir::toNativeSeparators(comeAperta(files(), cartellaRecord)))
            + percheIncompiuto(lettura.incompiuto);
    } else if (!lettura.letta) {
        detto = dirWindows.isEmpty()
            ? QStringLiteral("Non trovo la cartella del record.")
            : QStringLiteral("Non riesco a leggere il record nella cartella %1.")
                  .arg(QDir::toNativeSeparators(comeAperta(files(), cartellaRecord)));
    } else if (lettura.riordino == CoppiaRecord::Riordino::DiarioNonFidato) {
        detto = QStringLiteral("Il record mostrato potrebbe non essere intero: un salvataggio interrotto ne ha "
                               "lasciato nota nella cartella %1, che però non è solo tua, e il gioco non se ne "
                               "fida per completarlo.")
                    .arg(stato);
    } else if (lettura.riordino == CoppiaRecord::Riordino::DiarioAltrui) {
        detto = QStringLiteral("Il record mostrato potrebbe non essere intero: nella cartella %1 c'è la nota di un "
                               "salvataggio interrotto che non è solo tua (è di un altro utente, o ha altri nomi), "
                               "e il gioco non se ne fida per completarlo.")
                    .arg(stato);
    } else if (lettura.riordino == CoppiaRecord::Riordino::StatoChiuso) {
        detto = statoNonVisto(lettura.erroreDiStato).arg(stato);
    } else if (lettura.riordino == CoppiaRecord::Riordino::DiarioRimasto) {
        detto = QStringLiteral("Il record mostrato è intero, ma il gioco non riesce a togliere dalla cartella %1 la "
                               "nota di un salvataggio che non serve più: controlla di poter scrivere in quella "
                               "cartella.")
                    .arg(stato);
    }
    if (!lettura.letta)
        detto += QStringLiteral(" Puoi giocare lo stesso, ma il record conta come 0 e in questa gara non potrà "
                                "essere registrato.");
    if (detto.isEmpty())
        return;
    // The clock already runs; it waits while the player reads this, so
    // that the window still opens at 00:15:00.
    const bool andava = Timer1.enabled();
    Timer1.setEnabled(false);
    msgBox(detto);
    Timer1.setEnabled(andava);
}

bool Tavola::recordBattuto()
{
    const double record = kit::val(lblpunti.caption());
    const double punteggio = kit::cdbl(Punteggio.caption());
    return record < punteggio;
}

Salvataggio Tavola::scriviRecord()
{
    if (dirWindows.isEmpty())
        return {Esito::NonScritto};
    // Both texts are made before either file is touched; CoppiaRecord
    // writes them out and replaces the two files as one pair.
    numFile = FreeFile();
    riga = Punteggio.caption();
    const QByteArray testoRecord = lineaFile(riga);
    numFile = FreeFile();
    riga = lblnome1.caption();
    const QByteArray testoCampione = lineaFile(riga);
    const double punteggio = kit::cdbl(Punteggio.caption());
    return coppia().scrivi(testoRecord, testoCampione, [punteggio](const QByteArray& salvato) {
        return kit::val(kit::Ansi::decode(salvato)) < punteggio;
    });
}

} // namespace game
