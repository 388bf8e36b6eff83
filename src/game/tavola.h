#pragma once
// The form Tavola: the board completed by the game flow, that is start-up,
// new game, the countdown clock, the record files and the exit routine.

#include "plancia.h"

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
    // One second less; one tick after 00:00:00 the exit routine runs.
    void Timer1_Timer() override;

    // --- Exit routine: goodbye, the record kept when beaten, End.
    void cmdExit_Click() override;

    // --- Record files.
    // The folder of the record files, with one trailing backslash; empty text
    // when the platform has no folder for them.
    QString GetSystemDir();
    // The whole text of a file; throws the run-time error of a file that
    // cannot be opened or read.
    QString Leggifiletxt(const QString& nomefile);
    // True when the score shown beats the record read at the last load.
    bool recordBattuto();
    // Writes the score and the name. Both texts are written out in full
    // before either file is replaced; false when they could not be, in which
    // case both files are as they were.
    bool scriviRecord();

    // Set when the record files could not be created or read at the last
    // load: the record counts as 0 and is not kept at the exit.
    bool recordNonDisponibile = false;

    static constexpr const char* fileRecord = "\\avelmor.txt";
    static constexpr const char* fileCampione = "\\velmor.txt";

private:
    void mostraOrologio();
    void leggiRecord();
    // Set once the exit routine has begun; it never returns.
    bool uscitaIniziata = false;
};

} // namespace game
