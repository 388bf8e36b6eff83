// Play on the board: hits and misses of the six targets, the score at its
// limits, the shuffle tick and the background click.

#include "clientarea.h"
#include "formwindow.h"
#include "banco.h"
#include "plancia.h"

#include <QApplication>
#include <QTest>

#include <cmath>
#include <set>
#include <vector>

using board::Plancia;
using kit::CommandButton;
using kit::Integer;

namespace {

const QString sparo = QStringLiteral("/opt/quorvia/suoni/sparo.wav");
const QString esplosi = QStringLiteral("/opt/quorvia/suoni/esplosi.wav");
const QString laser = QStringLiteral("/opt/quorvia/suoni/laser.wav");

// The six targets, in the order of the tables below.
const char* const nomi[6] = {"paricmd", "paricmd1", "paricmd2", "disparicmd", "disparicmd1", "disparicmd2"};

CommandButton& bersaglio(Plancia& p, const QString& nome)
{
    CommandButton* all[6] = {&p.paricmd, &p.paricmd1, &p.paricmd2, &p.disparicmd, &p.disparicmd1, &p.disparicmd2};
    for (int i = 0; i < 6; ++i)
        if (nome == QLatin1String(nomi[i]))
            return *all[i];
    qFatal("no target %s", qPrintable(nome));
}

Integer& numero(Plancia& p, const QString& nome)
{
    Integer* all[6] = {&p.numPari, &p.numPari1, &p.numPari2, &p.numDispari, &p.numDispari1, &p.numDispari2};
    for (int i = 0; i < 6; ++i)
        if (nome == QLatin1String(nomi[i]))
            return *all[i];
    qFatal("no target %s", qPrintable(nome));
}

// What each shuffle layout does, step by step, as far as a test can see it.
enum Resta { Mostrato, Nascosto, ComePrima };
struct Posa {
    const char* bersaglio;
    bool sinistra; // Left, else Top
    int k;
    int piu;
};
struct Disposizione {
    Resta dopo[6];              // visibility after the tick, per target of nomi
    std::vector<Posa> posizioni; // the position steps, in their order
    const char* distribuito;    // the target dealt a new number, if any
    int k;
    int resto;
};

const Disposizione disposizioni[6] = {
    {{Mostrato, Nascosto, Mostrato, ComePrima, Nascosto, Nascosto},
     {{"disparicmd", true, 450, 0}, {"disparicmd", false, 1100, 0}, {"paricmd1", true, 300, 0},
      {"paricmd", false, 600, 0}},
     nullptr, 0, 0},
    {{Mostrato, Mostrato, ComePrima, ComePrima, Mostrato, Mostrato},
     {{"paricmd", true, 800, 0}, {"paricmd", false, 800, 0}, {"paricmd1", true, 300, 0},
      {"paricmd1", false, 300, 0}},
     "disparicmd1", 200, 1},
    {{Nascosto, Nascosto, ComePrima, Nascosto, Mostrato, Mostrato},
     {{"paricmd2", false, 150, 0}, {"paricmd1", false, 300, 0}, {"disparicmd1", false, 300, 0},
      {"disparicmd2", false, 150, 0}, {"disparicmd2", true, 50, 0}},
     "disparicmd", 300, 1},
    {{ComePrima, Mostrato, Mostrato, Mostrato, Mostrato, Nascosto},
     {{"disparicmd", true, 300, 1}, {"disparicmd", false, 1000, 1}, {"paricmd1", false, 500, 0},
      {"paricmd1", true, 300, 0}},
     nullptr, 0, 0},
    {{Nascosto, Nascosto, ComePrima, Nascosto, Mostrato, Nascosto},
     {{"paricmd2", false, 200, 0}, {"paricmd1", false, 300, 0}, {"disparicmd1", false, 900, 0},
      {"disparicmd2", false, 500, 0}, {"disparicmd", false, 300, 0}},
     "disparicmd2", 300, 1},
    {{ComePrima, Nascosto, ComePrima, ComePrima, Nascosto, Mostrato},
     {{"paricmd", false, 200, 0}, {"paricmd2", false, 30, 0}, {"disparicmd", false, 900, 0},
      {"disparicmd1", false, 70, 0}, {"disparicmd2", false, 250, 0}, {"disparicmd1", true, 300, 0}},
     "disparicmd2", 80, 2},
};

// The draw that picks a layout.
kit::Single sceglie(int layout)
{
    return kit::Single((layout - 0.5) / 6.0);
}

// Queues one tick of the given layout: its pick, its position draws, and the
// draw of its deal.
void preparaGiro(ScriptedRandom& random, int layout, kit::Single pick, const QList<kit::Single>& posizioni,
                 kit::Single deal)
{
    random.draw(pick);
    const Disposizione& d = disposizioni[layout - 1];
    for (std::size_t i = 0; i < d.posizioni.size(); ++i)
        random.draw(posizioni.value(int(i), 0.5f));
    if (d.distribuito)
        random.draw(deal);
}

// What a click has left at one of its steps.
struct Stato {
    QString punteggio;
    QString caption;
    kit::Colour colour = 0;
    bool visible = false;
    bool operator==(const Stato&) const = default;
};

// Takes a look at the reseed with the preset and at the repaint that follows.
void watchReseedAndRepaint(Banco& g, CommandButton& b, int preset, Stato& atReseed, Stato& atRepaint)
{
    g.t.random.onCall = [&g, &b, preset, &atReseed, &atRepaint](const QString& call) {
        const Stato now{g.p.Punteggio.caption(), b.caption(), b.backColor(), b.visible()};
        if (call == QStringLiteral("randomize %1").arg(preset))
            atReseed = now;
        else if (call == QLatin1String("randomize"))
            atRepaint = now;
    };
}

} // namespace

namespace QTest {
template <>
char* toString(const Stato& s)
{
    return qstrdup(qPrintable(QStringLiteral("{score \"%1\", caption \"%2\", colour %3, %4}")
                                  .arg(s.punteggio, s.caption)
                                  .arg(s.colour, 6, 16, QLatin1Char('0'))
                                  .arg(s.visible ? "visible" : "hidden")));
}
} // namespace QTest

class TestPlay : public QObject {
    Q_OBJECT
private slots:
    void hit_data();
    void hit();
    void miss_data();
    void miss();
    void missOnDisparicmd1KeepsItsNumber();
    void flashColoursArePainted_data();
    void flashColoursArePainted();
    void scoreHoldsAtTheLimits_data();
    void scoreHoldsAtTheLimits();
    void layout_data();
    void layout();
    void dealRule_data();
    void dealRule();
    void backgroundClick();
};

void TestPlay::hit_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("preset");
    QTest::addColumn<float>("draw");
    QTest::addColumn<int>("number");
    QTest::newRow("paricmd, draw 0") << "paricmd" << 633 << 0.0f << 3;
    QTest::newRow("paricmd, just below 1") << "paricmd" << 633 << justBelowOne << 300;
    QTest::newRow("paricmd1, draw 0") << "paricmd1" << 399 << 0.0f << 9;
    QTest::newRow("paricmd1, just below 1") << "paricmd1" << 399 << justBelowOne << 306;
    QTest::newRow("paricmd2, draw 0") << "paricmd2" << 999 << 0.0f << 9;
    QTest::newRow("paricmd2, just below 1") << "paricmd2" << 999 << justBelowOne << 126;
}

void TestPlay::hit()
{
    QFETCH(QString, target);
    QFETCH(int, preset);
    QFETCH(float, draw);
    QFETCH(int, number);
    Banco g;
    Plancia& p = g.p;
    CommandButton& b = bersaglio(p, target);
    b.setVisible(true);
    p.punti = -4;
    p.Punteggio.setCaption(QStringLiteral("-4"));

    // At the sound the flash is over and the score counted, but not shown.
    struct {
        int punti = 0, numero = 0;
        QString caption;
        kit::Colour colour = 0;
        bool visible = false;
        QStringList calls;
    } atSound;
    g.t.sound.onPlay = [&](const QString&) {
        atSound = {p.punti, numero(p, target), p.Punteggio.caption(), b.backColor(), b.visible(),
                   g.t.random.calls};
    };
    // At the reseed the score shows and the target is cyan and hidden; the
    // new caption is on before the repaint.
    Stato atReseed, atRepaint;
    watchReseedAndRepaint(g, b, preset, atReseed, atRepaint);
    const QString oldCaption = b.caption();
    g.t.random.draw(draw);
    b.click();

    QCOMPARE(atReseed, (Stato{" -3", oldCaption, board::ciano, false}));
    QCOMPARE(atRepaint, (Stato{" -3", QString::number(number), board::ciano, false}));
    QCOMPARE(g.t.sound.played, QStringList{sparo});
    QCOMPARE(atSound.punti, -3);
    QCOMPARE(atSound.numero, preset);
    QCOMPARE(atSound.caption, QStringLiteral("-4"));
    QCOMPARE(atSound.colour, board::verde);
    QVERIFY(atSound.visible);
    QCOMPARE(atSound.calls, QStringList());

    QCOMPARE(int(p.lampo), 20001);
    QCOMPARE(int(p.punti), -3);
    QCOMPARE(p.Punteggio.caption(), QStringLiteral(" -3"));
    QCOMPARE(b.backColor(), board::ciano);
    QVERIFY(!b.visible());
    // Reseeded from the preset, one draw, then the repaint.
    QCOMPARE(g.t.random.calls.mid(0, 3), (QStringList{QStringLiteral("randomize %1").arg(preset), "rnd", "randomize"}));
    QCOMPARE(int(numero(p, target)), number);
    QCOMPARE(b.caption(), QString::number(number));
    QVERIFY(g.t.dialogs.boxes.isEmpty());
    QVERIFY(!p.hasEnded());
}

void TestPlay::miss_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("preset");
    QTest::addColumn<float>("draw");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    const QString aPrima = QStringLiteral("Attenzione!  ");
    const QString aDopo = QStringLiteral(" non è  un numero divisibile per 3");
    const QString bPrima = QStringLiteral("Attenzione! Hai sbagliato:  ");
    const QString bDopo = QStringLiteral("  non è  un numero divisibile per 3");
    QTest::newRow("disparicmd, draw 0") << "disparicmd" << 307 << 0.0f << 2 << aPrima << aDopo;
    QTest::newRow("disparicmd, just below 1") << "disparicmd" << 307 << justBelowOne << 89 << aPrima << aDopo;
    QTest::newRow("disparicmd1, no draw") << "disparicmd1" << 101 << 0.5f << 902 << bPrima << bDopo;
    QTest::newRow("disparicmd2, draw 0") << "disparicmd2" << 37 << 0.0f << 1 << aPrima << aDopo;
    QTest::newRow("disparicmd2, just below 1") << "disparicmd2" << 37 << justBelowOne << 898 << aPrima << aDopo;
}

void TestPlay::miss()
{
    QFETCH(QString, target);
    QFETCH(int, preset);
    QFETCH(float, draw);
    QFETCH(int, number);
    QFETCH(QString, before);
    QFETCH(QString, after);
    Banco g;
    Plancia& p = g.p;
    CommandButton& b = bersaglio(p, target);
    b.setVisible(true);
    // The caption on the button differs from the number variable: the
    // warning quotes the caption.
    b.setCaption(QStringLiteral("13"));
    const int variable = numero(p, target);
    p.punti = 0;
    p.Punteggio.setCaption(QStringLiteral("0"));

    int boxesAtSound = -1;
    g.t.sound.onPlay = [&](const QString&) { boxesAtSound = int(g.t.dialogs.boxes.size()); };
    // While the warning is open the target is red and visible, the sound has
    // started, and the old score still shows.
    bool looked = false;
    g.t.dialogs.whileOpen([&] {
        looked = true;
        [&] {
            QCOMPARE(g.t.sound.played, QStringList{esplosi});
            QCOMPARE(b.backColor(), board::rosso);
            QVERIFY(b.visible());
            QCOMPARE(b.caption(), QStringLiteral("13"));
            QCOMPARE(int(p.punti), 0);
            QCOMPARE(p.Punteggio.caption(), QStringLiteral("0"));
            QCOMPARE(int(p.lampo), 10001);
            QCOMPARE(g.t.random.calls, QStringList());
        }();
        return kit::mbResultOk;
    });
    // The colour comes back only after the hidden target is re-captioned.
    Stato atReseed, atRepaint;
    watchReseedAndRepaint(g, b, preset, atReseed, atRepaint);
    g.t.random.draw(draw);
    b.click();
    QVERIFY(looked);
    QCOMPARE(atReseed, (Stato{"-4", "13", board::rosso, false}));
    QCOMPARE(atRepaint, (Stato{"-4", QString::number(number), board::ciano, false}));
    QCOMPARE(boxesAtSound, 0);

    QCOMPARE(g.t.dialogs.boxes.size(), 1);
    const Box& box = g.t.dialogs.boxes.first();
    QCOMPARE(box.prompt, before + QStringLiteral("13") + after);
    QCOMPARE(box.title, QStringLiteral("Quorvia"));
    QCOMPARE(box.buttons, 0);

    QCOMPARE(int(p.punti), -4);
    QCOMPARE(p.Punteggio.caption(), QStringLiteral("-4"));
    QVERIFY(!b.visible());
    QCOMPARE(b.backColor(), board::ciano);
    QCOMPARE(b.caption(), QString::number(number));
    QStringList calls{QStringLiteral("randomize %1").arg(preset)};
    if (number != 902)
        calls << "rnd";
    calls << "randomize";
    QCOMPARE(g.t.random.calls.mid(0, calls.size()), calls);
    // disparicmd2 keeps its new number; the other two keep theirs to the
    // handler, and their variables hold the earlier deal.
    QCOMPARE(int(numero(p, target)), target == QLatin1String("disparicmd2") ? number : variable);
    QVERIFY(!p.hasEnded());
}

void TestPlay::flashColoursArePainted_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QColor>("flash");
    QTest::newRow("paricmd") << "paricmd" << QColor(0, 255, 0);
    QTest::newRow("paricmd2") << "paricmd2" << QColor(0, 255, 0);
    QTest::newRow("disparicmd") << "disparicmd" << QColor(255, 0, 0);
    QTest::newRow("disparicmd1") << "disparicmd1" << QColor(255, 0, 0);
    QTest::newRow("disparicmd2") << "disparicmd2" << QColor(255, 0, 0);
}

// The face the player sees, read from the painted button: the flash colour
// when the sound starts and, for a miss, while the warning is open; cyan when
// the target shows again.
void TestPlay::flashColoursArePainted()
{
    QFETCH(QString, target);
    QFETCH(QColor, flash);
    Banco g;
    CommandButton& b = bersaglio(g.p, target);
    b.setVisible(true);
    const auto face = [&b] {
        const QImage image = b.widget()->grab().toImage();
        return image.pixelColor(int(5 * image.devicePixelRatio()), image.height() / 2);
    };
    QColor atSound, duringWarning;
    g.t.sound.onPlay = [&](const QString&) { atSound = face(); };
    g.t.dialogs.whileOpen([&] {
        duringWarning = face();
        return kit::mbResultOk;
    });
    b.click();
    QCOMPARE(atSound, flash);
    if (g.t.dialogs.boxes.isEmpty())
        QVERIFY(!duringWarning.isValid());
    else
        QCOMPARE(duringWarning, flash);
    b.setVisible(true);
    QCOMPARE(face(), QColor(0, 255, 255));
}

void TestPlay::missOnDisparicmd1KeepsItsNumber()
{
    Banco g;
    Plancia& p = g.p;
    const Integer earlier = p.numDispari1;
    QVERIFY(earlier != 902);
    p.disparicmd1.setVisible(true);
    p.disparicmd1.click();
    QCOMPARE(p.disparicmd1.caption(), QStringLiteral("902"));
    p.disparicmd1.setVisible(true);
    p.disparicmd1.click();
    QCOMPARE(g.t.dialogs.boxes.size(), 2);
    QCOMPARE(g.t.dialogs.boxes.last().prompt,
             QStringLiteral("Attenzione! Hai sbagliato:  902  non è  un numero divisibile per 3"));
    QCOMPARE(p.disparicmd1.caption(), QStringLiteral("902"));
    QCOMPARE(int(p.punti), -8);
    QCOMPARE(p.numDispari1, earlier);

    // The next shuffle deal for disparicmd1 reseeds from the earlier number.
    g.t.random.clear();
    preparaGiro(g.t.random, 2, sceglie(2), {}, 0.0f);
    p.Timer2_Timer();
    QVERIFY(g.t.random.calls.contains(QStringLiteral("randomize %1").arg(earlier)));
    QCOMPARE(p.disparicmd1.caption(), QStringLiteral("10"));
}

void TestPlay::scoreHoldsAtTheLimits_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("caption");
    QTest::newRow("hit at 32767") << "paricmd" << 32767 << 32767 << " 32767";
    QTest::newRow("hit at 32766") << "paricmd2" << 32766 << 32767 << " 32767";
    QTest::newRow("miss at -32764") << "disparicmd" << -32764 << -32768 << "-32768";
    QTest::newRow("miss at -32765") << "disparicmd1" << -32765 << -32768 << "-32768";
    QTest::newRow("miss at -32768") << "disparicmd2" << -32768 << -32768 << "-32768";
}

void TestPlay::scoreHoldsAtTheLimits()
{
    QFETCH(QString, target);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QString, caption);
    Banco g;
    Plancia& p = g.p;
    CommandButton& b = bersaglio(p, target);
    b.setVisible(true);
    b.setCaption(QStringLiteral("13"));
    p.punti = Integer(before);
    b.click();
    QCOMPARE(int(p.punti), after);
    QCOMPARE(p.Punteggio.caption(), caption);
    // No error report: the handler ran to its end and the game goes on.
    QVERIFY(!p.hasEnded());
    QVERIFY(p.isLoaded());
    QCOMPARE(g.t.dialogs.boxes.size(), target.startsWith(QLatin1String("dispari")) ? 1 : 0);
    QVERIFY(!b.visible());
    QVERIFY(b.caption() != QLatin1String("13"));
    QCOMPARE(g.t.random.calls.count(QStringLiteral("randomize")), 1);
    b.setVisible(true);
    b.click();
    QCOMPARE(g.t.random.calls.count(QStringLiteral("randomize")), 2);
}

void TestPlay::layout_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("draws");
    for (int layout = 1; layout <= 6; ++layout)
        for (const char* draws : {"least", "spread", "greatest"})
            QTest::addRow("layout %d, %s draws", layout, draws) << layout << QString::fromLatin1(draws);
}

void TestPlay::layout()
{
    QFETCH(int, layout);
    QFETCH(QString, draws);
    const Disposizione& d = disposizioni[layout - 1];
    Banco g;
    Plancia& p = g.p;
    const int clientHeight = p.clientArea()->height();

    // One tick over all targets hidden, one over all shown, so that "as
    // before" shows either way.
    for (const bool shownBefore : {false, true}) {
        QString before[6], numbers[6];
        kit::Single left[6], top[6];
        kit::Colour colour[6];
        for (int i = 0; i < 6; ++i) {
            CommandButton& b = bersaglio(p, nomi[i]);
            b.setVisible(shownBefore);
            before[i] = b.caption();
            numbers[i] = QString::number(numero(p, nomi[i]));
            left[i] = b.left();
            top[i] = b.top();
            colour[i] = b.backColor();
        }

        const bool least = draws == QLatin1String("least");
        const bool greatest = draws == QLatin1String("greatest");
        QList<kit::Single> posizioni;
        for (std::size_t i = 0; i < d.posizioni.size(); ++i)
            posizioni << (least      ? 0.0f
                          : greatest ? justBelowOne
                                     : kit::Single(i + 1) / kit::Single(d.posizioni.size() + 2));
        // The extreme draws of the pick give layouts 1 and 6.
        const kit::Single pick = least && layout == 1      ? 0.0f
                                 : greatest && layout == 6 ? justBelowOne
                                                           : sceglie(layout);
        const kit::Single deal = posizioni.value(0, 0.5f);
        const Integer dealtFrom = d.distribuito ? numero(p, d.distribuito) : 0;
        g.t.random.clear();
        preparaGiro(g.t.random, layout, pick, posizioni, deal);
        p.Timer2_Timer();

        // Randomize, the pick, one draw per position step, then the deal
        // reseeded from the variable's value.
        QStringList calls{"randomize", "rnd"};
        for (std::size_t i = 0; i < d.posizioni.size(); ++i)
            calls << "rnd";
        if (d.distribuito)
            calls << QStringLiteral("randomize %1").arg(dealtFrom) << "rnd";
        QCOMPARE(g.t.random.calls, calls);

        for (int i = 0; i < 6; ++i) {
            CommandButton& b = bersaglio(p, nomi[i]);
            const bool expected = d.dopo[i] == ComePrima ? shownBefore : d.dopo[i] == Mostrato;
            QVERIFY2(b.visible() == expected, nomi[i]);
            // No colour is touched, nor a number but the one dealt.
            QCOMPARE(b.backColor(), colour[i]);
            if (!d.distribuito || QLatin1String(nomi[i]) != QLatin1String(d.distribuito)) {
                QCOMPARE(b.caption(), before[i]);
                QCOMPARE(QString::number(numero(p, nomi[i])), numbers[i]);
            }
            // Places in the user scale of the last repaint: a horizontal unit
            // is a pixel, a vertical one 1/512 of the client height.
            kit::Single wantLeft = left[i], wantTop = top[i];
            for (std::size_t s = 0; s < d.posizioni.size(); ++s) {
                const Posa& step = d.posizioni[s];
                if (QLatin1String(step.bersaglio) != QLatin1String(nomi[i]))
                    continue;
                const kit::Single v = kit::Single(std::floor(double(posizioni[int(s)]) * step.k) + step.piu);
                (step.sinistra ? wantLeft : wantTop) = v;
            }
            // Every target not moved sideways, paricmd2 always among them,
            // keeps its Left.
            QVERIFY2(b.left() == wantLeft,
                     qPrintable(QStringLiteral("%1 left %2, want %3").arg(nomi[i]).arg(b.left()).arg(wantLeft)));
            QVERIFY2(std::abs(b.top() - wantTop) <= 0.5f,
                     qPrintable(QStringLiteral("%1 top %2, want %3").arg(nomi[i]).arg(b.top()).arg(wantTop)));
            // A target at Top 512 or more lies below the client area.
            if (wantTop >= 512)
                QVERIFY(b.widget()->y() >= clientHeight);
        }
        // Layout 4 never puts disparicmd at 0.
        if (layout == 4) {
            QVERIFY(p.disparicmd.left() >= 1);
            QVERIFY(p.disparicmd.widget()->y() > 0);
        }

        // Layouts 3 and 5 deal to a target they have just hidden (the
        // visibility above), so the number waits on the hidden button.
        if (d.distribuito) {
            const int v = numero(p, d.distribuito);
            QCOMPARE(bersaglio(p, d.distribuito).caption(), QString::number(v));
            QCOMPARE(v, (int(std::floor(double(deal) * d.k)) + 3) * 3 + d.resto);
        }
    }
}

void TestPlay::dealRule_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("smallest");
    QTest::addColumn<int>("largest");
    QTest::addColumn<int>("remainder");
    QTest::newRow("A, layout 2") << 2 << 10 << 607 << 1;
    QTest::newRow("B, layout 3") << 3 << 10 << 907 << 1;
    QTest::newRow("C, layout 5") << 5 << 10 << 907 << 1;
    QTest::newRow("D, layout 6") << 6 << 11 << 248 << 2;
}

void TestPlay::dealRule()
{
    QFETCH(int, layout);
    QFETCH(int, smallest);
    QFETCH(int, largest);
    QFETCH(int, remainder);
    const Disposizione& d = disposizioni[layout - 1];
    Banco g;
    Plancia& p = g.p;
    bool shown = true;
    const auto deal = [&](kit::Single x) {
        preparaGiro(g.t.random, layout, sceglie(layout), {}, x);
        p.Timer2_Timer();
        const int v = numero(p, d.distribuito);
        shown = shown && bersaglio(p, d.distribuito).caption() == QString::number(v);
        return v;
    };
    QCOMPARE(deal(0.0f), smallest);
    QCOMPARE(deal(justBelowOne), largest);
    // One draw in each of the K equal slices gives each of the K values once.
    std::set<int> values;
    for (int i = 0; i < d.k; ++i) {
        const int v = deal(kit::Single((i + 0.5) / d.k));
        QCOMPARE(v % 3, remainder);
        QVERIFY(v >= smallest && v <= largest);
        values.insert(v);
    }
    QCOMPARE(int(values.size()), d.k);
    QVERIFY(shown);
}

void TestPlay::backgroundClick()
{
    Banco g;
    Plancia& p = g.p;
    // Before the first click nothing is shown and nothing moves.
    for (const char* nome : nomi)
        QVERIFY(!bersaglio(p, nome).visible());
    QVERIFY(!p.Timer2.enabled());
    QCOMPARE(p.Timer2.interval(), 1300);

    QWidget* client = p.clientArea();
    QPoint free;
    for (int y = 5; y < client->height() && free.isNull(); y += 10)
        for (int x = 5; x < client->width() && free.isNull(); x += 10)
            if (!client->childAt(x, y))
                free = QPoint(x, y);
    QVERIFY(!free.isNull());

    // The variant's tint, then a tick of layout 2, which shows paricmd.
    g.t.random.draws({0.5f, 0.5f});
    preparaGiro(g.t.random, 2, sceglie(2), {}, 0.5f);
    const Integer from = p.numDispari1;
    QTest::mouseClick(client, Qt::LeftButton, {}, free);
    QCOMPARE(g.t.sound.played, QStringList{laser});
    QVERIFY(p.Timer2.enabled());
    QCOMPARE(g.t.random.calls, (QStringList{"randomize", "rnd", "rnd", "randomize", "rnd", "rnd", "rnd", "rnd", "rnd",
                                            QStringLiteral("randomize %1").arg(from), "rnd"}));
    QVERIFY(p.paricmd.visible());

    // The disabled start button passes its click on: one more sound, one
    // more repaint, one more tick of its own.
    const QPoint onStart = p.cmdNext.widget()->geometry().center();
    QCOMPARE(client->childAt(onStart), nullptr);
    QTest::mouseClick(client, Qt::LeftButton, {}, onStart);
    QCOMPARE(g.t.sound.played, (QStringList{laser, laser}));
    QCOMPARE(g.t.random.calls.count(QStringLiteral("randomize")), 4);
    QVERIFY(p.Timer2.enabled());

    // The timer's own ticks come on top, without sound.
    p.Timer2.fire();
    QCOMPARE(g.t.random.calls.count(QStringLiteral("randomize")), 5);
    QCOMPARE(g.t.sound.played.size(), 2);
}

QTEST_MAIN(TestPlay)
#include "tst_play.moc"
