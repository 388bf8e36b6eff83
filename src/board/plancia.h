#pragma once
// The board of the form Tavola: its state variables, the deal at activation,
// the hits and misses of the six targets, the shuffle and the background
// painter. The game flow (class Tavola) completes the form.

#include "regola.h"
#include "tavolaform.h"

namespace board {

using kit::Colour;
using kit::Integer;
using kit::Single;

inline constexpr Colour ciano = 0x00FFFF00;
inline constexpr Colour rosso = 0x000000FF;
inline constexpr Colour verde = 0x0000FF00;

// The flash loop of a click sets the colour this many times.
inline constexpr Integer lampiColpo = 20000;
inline constexpr Integer lampiErrore = 10000;

class Plancia : public kit::TavolaForm {
public:
    explicit Plancia(kit::Platform& platform) : TavolaForm(platform) {}

    // --- State variables of the form: zero or empty until first set.
    Integer numPari = 0;
    Integer numPari1 = 0;
    Integer numPari2 = 0;
    Integer numDispari = 0;
    Integer numDispari1 = 0;
    Integer numDispari2 = 0;
    Integer punti = 0;
    Integer lampo = 0;
    Integer tintaRosso = 0;
    Integer tintaVerde = 0;
    Integer ore = 0;
    Integer minuti = 0;
    Single secondi = 0;
    QString dirWindows;
    Integer numFile = 0;
    QString riga;

    // --- Handlers of the board.
    // Deals six new numbers and sets the score to 0.
    void Form_Activate() override;
    // The background click: a repaint of its own with the laser sound, the
    // shuffle started and one tick at once.
    void Form_Click() override;
    // The repaint routine: a new tint and 256 bands of gradient.
    void cmdNext_Click() override;
    // The shuffle tick.
    void Timer2_Timer() override;
    void paricmd_Click() override;
    void paricmd1_Click() override;
    void paricmd2_Click() override;
    void disparicmd_Click() override;
    void disparicmd1_Click() override;
    void disparicmd2_Click() override;

    // Hands a wave file to the sound service and returns at once.
    void Suonafilewav(const QString& path);

    // One target: its button, its number variable (null where a miss keeps
    // the number in the handler's own Integer), and its rules.
    struct Bersaglio {
        kit::CommandButton Plancia::*pulsante;
        Integer Plancia::*numero;
        Integer presetAttivazione;
        Regola attivazione;
        Integer presetClick;
        Regola click;
        bool numeroProprio;
        // The two texts the warning of a miss puts the caption between.
        const char* avvisoPrima;
        const char* avvisoDopo;
    };
    // In the order of the deal at activation.
    static const Bersaglio bersagli[6];

    enum class Azione { Nascondi, Mostra, Sinistra, Alto, Distribuisci };
    // A step of a shuffle layout. Position steps draw Int(Rnd * k) + piu;
    // deal steps reseed from numero and deal it by regola.
    struct Passo {
        kit::CommandButton Plancia::*bersaglio;
        Azione azione;
        int k = 0;
        int piu = 0;
        Integer Plancia::*numero = nullptr;
        Regola regola = {};
    };

private:
    enum class Variante { Routine, Sfondo };
    void dipingi(Variante variante);
    void colpito(const Bersaglio& b);
    void mancato(const Bersaglio& b);
    void distribuisci(Integer& numero, const Regola& regola, kit::CommandButton& bersaglio);
    void esegui(const Passo& passo);
};

} // namespace board
