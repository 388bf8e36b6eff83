/*
 * Runs the board of numbered buttons: it deals numbers, scores clicks, moves buttons about and
 * paints the background. Constant tables drive it through member pointers: bersagli gives each
 * button its number variable and deal rules, disposizioni the steps of six layouts. A click
 * handler picks its table row and passes it to colpito for a hit or mancato for a miss; both
 * update the score, hide the button, deal it a new number and repaint through cmdNext_Click.
 * Timer2_Timer then brings buttons back by playing one random layout. Score, number variables and
 * tint factors persist between calls.
 */
#include "plancia.h"

#include <algorithm>
#include <vector>

namespace board {

using kit::Int;
using kit::str;

namespace {

// The score holds at the Integer limits instead of overflowing, so a very
// long game can never end with an error.
Integer sommaPunti(Integer punti, int delta)
{
    // The sum is made in int, so a step past either Integer limit is still exact when the clamp
    // sees it.
    return Integer(std::clamp(int(punti) + delta, int(kit::integerMin), int(kit::integerMax)));
}

const char* const formaAPrima = "Attenzione!  ";
const char* const formaADopo = " non è  un numero divisibile per 3";
const char* const formaBPrima = "Attenzione! Hai sbagliato:  ";
const char* const formaBDopo = "  non è  un numero divisibile per 3";

// The deal rules of the shuffle: Int(x * K + 3) * 3 + b.
constexpr Regola regolaA{200, 3, 1};
// For x from 0 up to but not including 1, the inner Int runs from 3 to 302, so the deal gives 10
// to 907, always one more than a multiple of 3.
constexpr Regola regolaB{300, 3, 1};
constexpr Regola regolaC{300, 3, 1};
constexpr Regola regolaD{80, 3, 2};

using P = Plancia;
using A = Plancia::Azione;

constexpr P::Passo nascondi(kit::CommandButton P::*b)
{
    return {b, A::Nascondi};
}
constexpr P::Passo mostra(kit::CommandButton P::*b)
{
    return {b, A::Mostra};
}
constexpr P::Passo sinistra(kit::CommandButton P::*b, int k, int piu = 0)
{
    return {b, A::Sinistra, k, piu};
}
constexpr P::Passo alto(kit::CommandButton P::*b, int k, int piu = 0)
{
    return {b, A::Alto, k, piu};
}
constexpr P::Passo distribuisci(kit::CommandButton P::*b, Integer P::*numero, Regola regola)
{
    return {b, A::Distribuisci, 0, 0, numero, regola};
}

// Steps run in list order, each move taking its own random draw. A deal reseeds the generator from
// the button's number, so it stands last in the lists that have one; a move placed after it would
// draw from the reseeded sequence.
const std::vector<P::Passo> disposizioni[6] = {
    {
        nascondi(&P::paricmd1),
        nascondi(&P::disparicmd1),
        nascondi(&P::disparicmd2),
        sinistra(&P::disparicmd, 450),
        alto(&P::disparicmd, 1100),
        mostra(&P::paricmd),
        sinistra(&P::paricmd1, 300),
        alto(&P::paricmd, 600),
        mostra(&P::paricmd2),
    },
    {
        sinistra(&P::paricmd, 800),
        alto(&P::paricmd, 800),
        mostra(&P::paricmd),
        sinistra(&P::paricmd1, 300),
        alto(&P::paricmd1, 300),
        distribuisci(&P::disparicmd1, &P::numDispari1, regolaA),
    },
    {
        nascondi(&P::paricmd),
        nascondi(&P::disparicmd),
        alto(&P::paricmd2, 150),
        alto(&P::paricmd1, 300),
        alto(&P::disparicmd1, 300),
        alto(&P::disparicmd2, 150),
        sinistra(&P::disparicmd2, 50),
        nascondi(&P::paricmd1),
        distribuisci(&P::disparicmd, &P::numDispari, regolaB),
    },
    {
        nascondi(&P::disparicmd2),
        mostra(&P::disparicmd),
        sinistra(&P::disparicmd, 300, 1),
        alto(&P::disparicmd, 1000, 1),
        alto(&P::paricmd1, 500),
        sinistra(&P::paricmd1, 300),
        mostra(&P::paricmd2),
    },
    {
        nascondi(&P::paricmd),
        nascondi(&P::disparicmd),
        alto(&P::paricmd2, 200),
        alto(&P::paricmd1, 300),
        alto(&P::disparicmd1, 900),
        alto(&P::disparicmd2, 500),
        alto(&P::disparicmd, 300),
        nascondi(&P::paricmd1),
        nascondi(&P::disparicmd2),
        distribuisci(&P::disparicmd2, &P::numDispari2, regolaC),
    },
    {
        nascondi(&P::paricmd1),
        nascondi(&P::disparicmd1),
        alto(&P::paricmd, 200),
        alto(&P::paricmd2, 30),
        alto(&P::disparicmd, 900),
        alto(&P::disparicmd1, 70),
        alto(&P::disparicmd2, 250),
        sinistra(&P::disparicmd1, 300),
        distribuisci(&P::disparicmd2, &P::numDispari2, regolaD),
    },
};

} // namespace

// The click handlers index this table by position, so rows cannot be reordered alone. The first
// three rows are misses: their presets and rules leave a remainder of 1 or 2 on division by 3.
// With x = 0.5, {100, 1, 1} gives Int(51) * 3 + 1 = 154. The last three have b = 0 and give
// multiples of 3, here 153. They carry no warning text because only mancato reads it.
const Plancia::Bersaglio Plancia::bersagli[6] = {
    {&P::disparicmd, &P::numDispari, 22, {100, 1, 1}, 307, {30, 0, 2}, true, formaAPrima, formaADopo},
    {&P::disparicmd1, &P::numDispari1, 25, {100, 1, 2}, 101, {0, 0, 2, 902}, true, formaBPrima, formaBDopo},
    {&P::disparicmd2, &P::numDispari2, 31, {100, 1, 1}, 37, {300, 0, 1}, false, formaAPrima, formaADopo},
    {&P::paricmd, &P::numPari, 303, {100, 1, 0}, 633, {100, 1, 0}, false, nullptr, nullptr},
    {&P::paricmd1, &P::numPari1, 201, {150, 1, 0}, 399, {100, 3, 0}, false, nullptr, nullptr},
    {&P::paricmd2, &P::numPari2, 399, {100, 1, 0}, 999, {40, 3, 0}, false, nullptr, nullptr},
};

void Plancia::Suonafilewav(const QString& path)
{
    playSound(path);
}

void Plancia::distribuisci(Integer& numero, const Regola& regola, kit::CommandButton& bersaglio)
{
    // The reseed comes first even where the rule draws nothing.
    randomize(numero);
    // The value numero held on entry has served as the seed and is replaced here, so callers that
    // want a given seed must store it first.
    numero = regola.estrae() ? regola.valore(rnd()) : regola.fisso;
    bersaglio.setCaption(str(numero));
}

void Plancia::Form_Activate()
{
    for (const Bersaglio& b : bersagli)
        this->*b.numero = b.presetAttivazione;
    // Each preset stored above is the seed of its button's deal, so it is overwritten here and
    // does not reach a caption.
    for (const Bersaglio& b : bersagli)
        distribuisci(this->*b.numero, b.attivazione, this->*b.pulsante);
    punti = 0;
    Punteggio.setCaption(str(punti));
    cmdNext_Click();
}

void Plancia::colpito(const Bersaglio& b)
{
    kit::CommandButton& bersaglio = this->*b.pulsante;
    Integer& numero = this->*b.numero;
    numero = b.presetClick;
    lampo = 1;
    while (lampo <= lampiColpo) {
        bersaglio.setBackColor(verde);
        lampo = Integer(lampo + 1);
    }
    punti = sommaPunti(punti, 1);
    Suonafilewav(appPath() + QStringLiteral("\\suoni\\sparo.wav"));
    Punteggio.setCaption(QStringLiteral(" ") + str(punti));
    bersaglio.setBackColor(ciano);
    // Hidden before the new deal, the button does not show its next number until a layout or a
    // timer tick makes it visible again.
    bersaglio.setVisible(false);
    distribuisci(numero, b.click, bersaglio);
    cmdNext_Click();
}

void Plancia::mancato(const Bersaglio& b)
{
    kit::CommandButton& bersaglio = this->*b.pulsante;
    // disparicmd and disparicmd1 keep their new number to themselves, so
    // their number variables still hold the last deal of the shuffle.
    Integer proprio = 0;
    Integer& numero = b.numeroProprio ? proprio : this->*b.numero;
    // This preset seeds the deal further down, whichever variable the reference is bound to.
    numero = b.presetClick;
    lampo = 1;
    while (lampo <= lampiErrore) {
        bersaglio.setBackColor(rosso);
        lampo = Integer(lampo + 1);
    }
    Suonafilewav(appPath() + QStringLiteral("\\suoni\\esplosi.wav"));
    // The warning quotes the number that was clicked, so it must come before distribuisci replaces
    // the caption. The score drops only once msgBox returns.
    msgBox(QString::fromUtf8(b.avvisoPrima) + bersaglio.caption() + QString::fromUtf8(b.avvisoDopo));
    punti = sommaPunti(punti, -4);
    Punteggio.setCaption(str(punti));
    bersaglio.setVisible(false);
    distribuisci(numero, b.click, bersaglio);
    bersaglio.setBackColor(ciano);
    cmdNext_Click();
}

void Plancia::paricmd_Click()
{
    colpito(bersagli[3]);
}

void Plancia::paricmd1_Click()
{
    colpito(bersagli[4]);
}

void Plancia::paricmd2_Click()
{
    colpito(bersagli[5]);
}

void Plancia::disparicmd_Click()
{
    mancato(bersagli[0]);
}

void Plancia::disparicmd1_Click()
{
    mancato(bersagli[1]);
}

void Plancia::disparicmd2_Click()
{
    mancato(bersagli[2]);
}

void Plancia::dipingi(Variante variante)
{
    const bool routine = variante == Variante::Routine;
    if (routine)
        paricmd2.setBackColor(ciano);
    lblMessage.setCaption(QString());
    randomize();
    // The background click draws a tint of its own and leaves the routine's
    // factors as they are.
    Integer propriRosso = 0;
    Integer propriVerde = 0;
    Integer& fattoreRosso = routine ? tintaRosso : propriRosso;
    Integer& fattoreVerde = routine ? tintaVerde : propriVerde;
    // A red factor of 0 is drawn again, so red ends between 1 and 9, while green may stay 0. A
    // draw of 0.05 gives 0 and repeats; 0.73 gives 7, a red level of 140. The highest level is 20
    // * 9 = 180, within a colour byte.
    do {
        fattoreRosso = kit::cint(Int(rnd() * 10.0));
    } while (fattoreRosso == 0);
    fattoreVerde = kit::cint(Int(rnd() * 10.0));
    if (!routine)
        Suonafilewav(appPath() + QStringLiteral("\\suoni\\laser.wav"));

    setAutoRedraw(true);
    setDrawStyle(6);
    setDrawMode(13);
    setDrawWidth(2);
    setScaleMode(kit::scalePixels);
    // The loop below paints 256 boxes of 2 units each, which fill this height of 512 exactly;
    // changing one number means changing the others.
    setScaleHeight(512);

    Single y = 0;
    for (int k = 0; k <= 255; ++k) {
        const Single w = width();
        // Red and green stay fixed for the whole pass while blue climbs from 0 to 255, giving a
        // gradient down the form.
        const Colour c = kit::rgb(20 * fattoreRosso, 20 * fattoreVerde, k);
        line(0, y, w, y + 2, c, kit::lineFilledBox);
        y += 2;
    }
}

void Plancia::cmdNext_Click()
{
    dipingi(Variante::Routine);
}

void Plancia::Form_Click()
{
    dipingi(Variante::Sfondo);
    Timer2.setEnabled(true);
    // The first layout plays at once instead of after a full timer interval.
    Timer2_Timer();
}

void Plancia::esegui(const Passo& passo)
{
    kit::CommandButton& bersaglio = this->*passo.bersaglio;
    switch (passo.azione) {
    case Azione::Nascondi:
        bersaglio.setVisible(false);
        break;
    case Azione::Mostra:
        bersaglio.setVisible(true);
        break;
    case Azione::Sinistra:
        // With k = 300 the position runs from 0 to 299, and piu = 1 shifts that to 1 to 300.
        bersaglio.setLeft(Single(Int(rnd() * double(passo.k)) + passo.piu));
        break;
    case Azione::Alto:
        bersaglio.setTop(Single(Int(rnd() * double(passo.k)) + passo.piu));
        break;
    case Azione::Distribuisci:
        distribuisci(this->*passo.numero, passo.regola, bersaglio);
        break;
    }
}

void Plancia::Timer2_Timer()
{
    // These three are shown before the layout runs, so that its own hide steps have the last word.
    paricmd1.setVisible(true);
    disparicmd1.setVisible(true);
    disparicmd2.setVisible(true);
    randomize();
    // r is a whole number from 1 to 6, and the index below takes one off: a draw of 0.5 gives 4
    // and plays disposizioni[3].
    const Single r = Single(Int(rnd() * 6.0) + 1);
    for (const Passo& passo : disposizioni[int(r) - 1])
        esegui(passo);
}

} // namespace board
