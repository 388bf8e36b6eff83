/*
 * Lays out the game window as compile-time tables of controls, menus and titles, joins them in one
 * form design and hands that to the base Form. Small constexpr helpers take a row by value and
 * return a changed copy, so a row is put together by nesting calls from the inside out. The
 * constructor then ties the click and timer events to virtual functions, empty here, which a
 * subclass overrides to give the window its behaviour. The names in the rows are repeated in the
 * member declarations of TavolaForm and, for some labels, in the titles, so a control is renamed
 * in every one of these places.
 */
#include "tavolaform.h"

namespace kit {

namespace {

using K = ControlKind;

// Colours are written 0x00BBGGRR, with red in the lowest byte: 0x000000FF is red and 0x00FF0000 is
// blue. A value copied from an RRGGBB source needs its outer two bytes swapped; lightYellow,
// 0x0080FFFF, is full red, full green and half blue.
constexpr Colour cyan = 0x00FFFF00;
constexpr Colour purple = 0x00C000C0;
constexpr Colour green = 0x0000C000;
constexpr Colour blue = 0x00FF0000;
constexpr Colour red = 0x000000FF;
constexpr Colour yellow = 0x0000FFFF;
constexpr Colour lightYellow = 0x0080FFFF;
constexpr Colour lightCyan = 0x00FFFF80;
constexpr Colour darkGreen = 0x00008000;

// Fixes the family, so that a row gives just size, weight and slant. The arguments go by position:
// sans(24, true) is bold and upright, and an italic font has to state its weight too, as in
// sans(24, true, true).
constexpr FontDesign sans(double points, bool bold = false, bool italic = false)
{
    return {"MS Sans Serif", points, bold, italic};
}
// Shared by lblScore, lblScore1 and lblScore2, so a change here alters all three.
constexpr FontDesign times36Bold{"Times New Roman", 36, true, false};

// Builds one of the six target buttons, which differ only in name, caption, place, tab index and,
// for paricmd, pointer. Anything changed in the body therefore applies to all six alike.
constexpr ControlDesign target(const char* name, const char* caption, int left, int top, int tab,
                               Picture pointer = Picture::None)
{
    // Targets start hidden, so showing them is left to the code that runs the game. Sizes are in
    // twips: at the design's 15 twips a pixel, 1215 makes a square of 81 pixels.
    return {.name = name, .kind = K::CommandButton, .caption = caption, .left = left, .top = top, .width = 1215,
            .height = 1215, .visible = false, .tabIndex = tab, .backColor = cyan, .font = sans(24, true),
            .graphical = true, .pointer = pointer};
}

// Sets just a label's place, size, visibility and tab index. Colours, font, border and alignment
// stay at the defaults of ControlDesign until look is applied around it, as it is for every label
// in the table.
constexpr ControlDesign label(const char* name, const char* caption, int left, int top, int width, int height,
                              bool visible, int tab)
{
    return {.name = name, .kind = K::Label, .caption = caption, .left = left, .top = top, .width = width,
            .height = height, .visible = visible, .tabIndex = tab, .opaque = false};
}

// Adjusts a label row: its colours, font, border, alignment and AutoSize.
constexpr ControlDesign look(ControlDesign d, Colour back, Colour fore, FontDesign font, bool opaque, bool border,
                             Align align, bool autoSize)
{
    // The row came in by value, so these assignments touch a local copy and the call can stand
    // inside a constant expression. All seven properties are overwritten, including the opaque =
    // false that label has set, so a row must state each of them.
    d.backColor = back;
    d.foreColor = fore;
    d.font = font;
    d.opaque = opaque;
    d.border = border;
    d.align = align;
    d.autoSize = autoSize;
    return d;
}

// Wraps a finished row to add a tip, leaving the rest as it was. It is separate from look because
// only lblScore and lblTime among the labels have one.
constexpr ControlDesign withTip(ControlDesign d, const char* tip)
{
    d.toolTip = tip;
    return d;
}

// Gives a label its own mouse pointer; the buttons name theirs directly in the row or through
// target.
constexpr ControlDesign withPointer(ControlDesign d, Picture pointer)
{
    d.pointer = pointer;
    return d;
}

// Wrapped around Label4 and Label2, which are thus both hidden, through label, and disabled,
// through this call. Code that shows them does not thereby enable them.
constexpr ControlDesign disabled(ControlDesign d)
{
    d.enabled = false;
    return d;
}

// These two come from the system's button colours instead of the fixed values above.
constexpr Colour face = systemButtonFace;
constexpr Colour text = systemButtonText;
// One-letter names keep the long look calls of the table readable; they stand for the alignment
// argument, the last but one.
constexpr Align L = Align::Left;
constexpr Align C = Align::Centre;

// The controls in their design order, which is also their stacking order
// from the top down.
constexpr ControlDesign controls[] = {
    target("disparicmd2", "", 5040, 6840, 29),
    target("disparicmd1", "63", 6840, 5160, 28),
    target("paricmd2", "", 1560, 6480, 27),
    target("paricmd1", "", 2880, 4200, 26),
    {.name = "cmdExit", .kind = K::CommandButton, .caption = "E&xit", .left = 6120, .top = 0, .width = 3135,
     .height = 735, .tabIndex = 21, .backColor = purple, .font = sans(8.25, true), .graphical = true,
     .toolTip = "Ti prego resta ancora, forse riuscirai a farmi uscire ", .picture = Picture::ExitPicture},
    {.name = "cmdNext", .kind = K::CommandButton, .caption = "&Clicca per iniziare", .left = 3000, .top = 0,
     .width = 3210, .height = 735, .enabled = false, .tabIndex = 20, .backColor = green, .font = sans(8.25, true),
     .graphical = true, .toolTip = "Go", .picture = Picture::NextPicture,
     .disabledPicture = Picture::NextDisabledPicture, .downPicture = Picture::NextDownPicture,
     .pointer = Picture::IconPointer},
    {.name = "Inizio", .kind = K::CommandButton, .caption = "Inizio", .left = 3840, .top = 120, .width = 1215,
     .height = 495, .visible = false, .tabIndex = 19, .isDefault = true},
    target("paricmd", "", 2400, 1560, 18, Picture::TargetPointer),
    target("disparicmd", "", 5760, 1560, 17),
    {.name = "Timer2", .kind = K::Timer, .enabled = false, .interval = 1300},
    {.name = "Timer1", .kind = K::Timer, .enabled = true, .interval = 1000},
    {.name = "txtAnswer", .kind = K::TextBox, .caption = "", .left = 5520, .top = 1680, .width = 2775,
     .height = 1200, .visible = false, .enabled = false, .tabIndex = 3, .backColor = cyan,
     .font = {"Arial", 48, true, false}, .toolTip = "Inserisci il risultato e  premi il tasto  Invio",
     .maxLength = 4},
    look(label("Label6", "Punti complessivi", -120, 0, 3135, 735, true, 25), blue, lightYellow, sans(18), true,
         true, C, true),
    withPointer(look(label("lblMessage", "", 1560, 3720, 6615, 615, false, 24), cyan, red, sans(24, true, true),
                     false, false, C, false),
                Picture::IconPointer),
    withTip(look(label("lblScore", "", 600, 840, 1215, 975, true, 23), yellow, text, times36Bold, false, true, C,
                 false),
            "Questo è il tuo punteggio. Forza con il  record"),
    look(label("Punteggio", "0", 960, 1080, 495, 615, true, 22), face, text, sans(24), false, false, C, true),
    look(label("lblpunti", "0", 8400, 7800, 270, 555, true, 16), face, purple, sans(24), false, false, L, true),
    look(label("Label13", "con punti", 6720, 7920, 1455, 435, true, 15), face, purple, sans(18), false, false, L,
         true),
    look(label("lblnome", "nome", 2640, 7920, 990, 435, true, 14), face, blue, sans(18, true), false, false, L,
         true),
    look(label("Label12", "Il record  è di ", 120, 7920, 2295, 375, true, 13), face, purple, sans(18), false,
         false, L, false),
    look(label("lblnome1", "", 1920, 4560, 120, 435, true, 12), face, darkGreen, sans(18, true), false, false, L,
         true),
    look(label("Label14", "Sfidante", 135, 4560, 1395, 495, true, 11), face, darkGreen, sans(18), false, true, C,
         true),
    withPointer(look(label("Label5", "", 960, 7680, 6615, 615, false, 10), cyan, red, sans(24, true, true), false,
                     false, C, false),
                Picture::IconPointer),
    look(label("lblconto", "00.00.00", 120, 2400, 1575, 495, true, 9), face, yellow, {"Arial Black", 12, true, false},
         false, true, L, false),
    look(label("Label11", "Tempo restante", 120, 1920, 1575, 375, true, 8), face, yellow, sans(9.75), false, false,
         L, false),
    look(label("Label3", "Risposte totali", 5640, 3840, 2340, 495, false, 7), face, blue, sans(18), false, true, L,
         true),
    look(label("Label1", "Risposte errate", 5760, 3120, 2520, 495, false, 6), face, red, sans(18), false, true, L,
         true),
    look(label("lblScore2", "0", 7560, 2880, 555, 885, false, 5), face, blue, times36Bold, false, true, C, true),
    look(label("lblScore1", "0", 6960, 3600, 540, 885, false, 0), face, red, times36Bold, false, true, C, true),
    withTip(look(label("lblTime", "", 8400, 1800, 90, 300, false, 4), face, text, sans(12, true), true, false, L,
                 true),
            "Clicca sotto di me per attivare il Timer"),
    disabled(look(label("Label4", "=", 7320, 2040, 615, 975, false, 2), lightCyan, text, {"Arial", 48, true, false},
                  true, false, C, false)),
    disabled(look(label("Label2", "X", 7320, 1800, 615, 975, false, 1), lightCyan, text, {"Arial", 48, false, false},
                  true, false, C, false)),
};
// Stops the build when a row is added or dropped without this figure being changed, a reminder to
// bring the members of TavolaForm into line: 9 buttons, 2 timers, 1 text box and 20 labels. It
// checks the count alone, not the names or their order.
static_assert(std::size(controls) == 32);

// The four entries of the menu bar, each followed by its items.
constexpr MenuDesign menus[] = {
    {"INFOMAZIONI", false, "www.quorvia.example", 1},
    {"ca", true, "Borgo Fittizio (XX)"},
    {"copy", false, "© Gli autori di Quorvia"},
    {"via", true, "Via dei Numeri 3, Borgo Fittizio - scrivi@quorvia.example"},
    {"Next", false, "Nuovo gioco"},
    {"hf", false, "Help"},
    {"Ciao", true, "Ciao campione, mi raccomando colpisci solo i multipli del 3", 1},
    {"ok", true, "Ogni errore  ti farà perdere 4 punti."},
    {"d", true, "Un numero è divisibile per 3 se la somma delle sue cifre è un multiplo di 3"},
    {"h", true, "Es 105 è divisibile per 3 ed infatti 1+0+5=6"},
};

// The titles a screen reader reads with the values in view: the score, the
// clock, the record's holder and score, the player's name.
constexpr TitleDesign titles[] = {
    {"Punteggio", "Label6"}, {"lblconto", "Label11"}, {"lblnome", "Label12"},
    {"lblpunti", "Label12"}, {"lblpunti", "Label13"}, {"lblnome1", "Label14"},
};

// Measures are in twips: at 15 a pixel the client area is 608 by 672 pixels. Being constexpr, the
// design is complete before any code runs, so even a form made during static initialisation can
// use it.
constexpr FormDesign tavola{
    .caption = "Quorvia",
    .clientWidth = 9120,
    .clientHeight = 10080,
    .left = 855,
    .top = 1020,
    .icon = Picture::WindowIcon,
    .pointer = Picture::WindowPointer,
    .scaleMode = scalePoints,
    // A transparent pen until the first repaint sets its own.
    .drawStyle = 5,
    .controls = controls,
    .menus = menus,
    .titles = titles,
};

} // namespace

// Gives out the very object the constructor passes to Form. It has static storage, so the
// reference stays valid for the whole run and needs no form to exist.
const FormDesign& TavolaForm::tavolaDesign()
{
    return tavola;
}

// Form receives the design first, then the control members are constructed with a reference to
// this form, and only then does the body run, so every control it wires already exists.
TavolaForm::TavolaForm(Platform& platform) : Form(platform, tavola)
{
    // Each lambda calls a virtual function through this, and the call is resolved when the event
    // arrives: once a subclass is fully constructed, its override runs. The lambdas hold a bare
    // this, so they must not be called after the form is gone.
    paricmd.onClick([this] { paricmd_Click(); });
    paricmd1.onClick([this] { paricmd1_Click(); });
    paricmd2.onClick([this] { paricmd2_Click(); });
    disparicmd.onClick([this] { disparicmd_Click(); });
    disparicmd1.onClick([this] { disparicmd1_Click(); });
    disparicmd2.onClick([this] { disparicmd2_Click(); });
    cmdNext.onClick([this] { cmdNext_Click(); });
    cmdExit.onClick([this] { cmdExit_Click(); });
    // The menu item Next has a handler of its own, apart from that of the button cmdNext;
    // overriding one leaves the other empty.
    Next.onClick([this] { Next_Click(); });
    // The design has Timer1 enabled from the start, at 1000 ms, and Timer2 disabled, at 1300 ms.
    // The handler is kept in the Timer member, not in the QTimer attached to it, so wiring it once
    // here is enough.
    Timer1.onTimer([this] { Timer1_Timer(); });
    Timer2.onTimer([this] { Timer2_Timer(); });
}

} // namespace kit
