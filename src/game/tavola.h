#pragma once
// The form Tavola: the board completed by the game flow, that is start-up,
// new game, the countdown clock, the record files and the exit routine.

#include "coppiarecord.h"
#include "plancia.h"

#include <optional>

namespace game {

using kit::Integer;
using kit::Single;

class Tavola final : public board::Plancia {
public:
    explicit Tavola(kit::Platform& platform) : Plancia(platform) {}

    // --- Lifecycle.
    // Runs the repaint routine; its first touch of a control loads the form.
    void Form_Initialize() override;
    // Stops both timers, asks the name and greets the player, starts the
    // clock, reads the record files, shows the clock and repaints.
    void Form_Load() override;
    // Minimised: the caption becomes the program's name.
    void Form_Resize() override;
    // "Nuovo gioco": asks, and on Yes unloads the form and shows it again.
    void Next_Click() override;

    // --- Countdown clock.
    // Starts the clock at 00:15:00.
    void Avviaconto();
    // One second less; one tick after 00:00:00 the exit routine runs. While
    // the record shown was read beside another copy's lock, each tick tries
    // the load again, without waiting, and shows what it reads once it has
    // the lock.
    void Timer1_Timer() override;

    // --- Exit routine: goodbye, the record kept when beaten, End.
    void cmdExit_Click() override;

    // --- Record files.
    // The folder of the record files, with one trailing backslash; empty text
    // when the platform has no folder for them.
    QString GetSystemDir();
    // The whole text of a file; throws the run-time error of a file that
    // cannot be opened or read, and of one that is no regular file or is
    // longer than Diario::limiteTesto.
    QString Leggifiletxt(const QString& nomefile);
    // True when the score shown beats the record read at the last load.
    bool recordBattuto();
    // Writes the score and the name as one pair (see CoppiaRecord), unless
    // the record stored by now is not beaten by the score.
    Salvataggio scriviRecord();

    // Set when the record files could not be created or read at the last
    // load: the record counts as 0 and is not kept at the exit.
    bool recordNonDisponibile = false;

    // The name as typed, with every line break and other control character
    // made a blank: it is shown and stored as one line.
    static QString nomeSuUnaRiga(const QString& nome);

    static constexpr const char* fileRecord = "\\avelmor.txt";
    static constexpr const char* fileCampione = "\\velmor.txt";

private:
    void mostraOrologio();
    // Shows the record as caricaRecord reads it now, or tells the player
    // that there is none.
    void leggiRecord();
    // What a load found in the record files.
    struct LetturaRecord {
        bool letta = false;
        QString punteggio;
        QString nome;
        // Read under the pair's lock, or where there is none to have: not
        // beside another copy's save.
        bool aggiornata = true;
        // What putting the folder in order found, for the box it needs: a
        // pair that may be mixed, or a state folder that keeps a journal.
        CoppiaRecord::Riordino riordino = CoppiaRecord::Riordino::Quieta;
        // Why, for the box: the errno of a state folder not looked into
        // (StatoChiuso), the cause of a journal left uncompleted
        // (Incompiuto).
        int erroreDiStato = 0;
        Causa incompiuto = Causa::Nessuna;
    };
    // Shows lettura in the labels, and tells the player what it lacks.
    void mostraRecord(const LetturaRecord& lettura);
    // Set while the record shown was read beside another copy's lock.
    bool daRileggere = false;
    // Under the pair's lock, waited for up to about attesa milliseconds:
    // completes a cut save, creates missing files and reads both; on failure
    // leaves the folder as it was found.
    LetturaRecord caricaRecord(int attesa);
    // Set while the folder is still to be put in order as the greeting waits.
    bool letturaAttesa = false;
    // The folder the platform gives, without blanks at either end, used as
    // it is: a backslash in it is part of a name.
    QString cartellaDelSistema();
    // A path made of dirWindows and a file name text, as the system takes it.
    QString percorsoNativo(const QString& percorso) const;
    CoppiaRecord coppia();
    // The pair a load is reading, while it reads.
    const CoppiaRecord* recordInLettura = nullptr;
    kit::FileSystem& files();
    QString cartellaRecord;
    // Set once the exit routine has begun; it never returns.
    bool uscitaIniziata = false;
};

} // namespace game
