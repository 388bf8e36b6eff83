// The main window as the player meets it: built from its design at every
// load, what the mouse and the keyboard reach, its pictures, what a screen
// reader reads, the language of its boxes and its scale.

#include "application.h"
#include "buttonwidget.h"
#include "clientarea.h"
#include "dialogs.h"
#include "labelwidget.h"
#include "look.h"
#include "gara.h"
#include "tavolaform.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QInputDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <cmath>

namespace {

// The controls in their design order: where two overlap, the earlier lies
// above, and every label lies beneath every button and the text box.
const QStringList designOrder = {
    "disparicmd2", "disparicmd1", "paricmd2", "paricmd1", "cmdExit", "cmdNext", "Inizio", "paricmd",
    "disparicmd", "txtAnswer", "Label6", "lblMessage", "lblScore", "Punteggio", "lblpunti", "Label13",
    "lblnome", "Label12", "lblnome1", "Label14", "Label5", "lblconto", "Label11", "Label3",
    "Label1", "lblScore2", "lblScore1", "lblTime", "Label4", "Label2",
};

const QSet<QString> visibleAtFirstShow = {
    "cmdExit", "cmdNext", "Label6", "lblScore", "Punteggio", "lblpunti", "Label13",
    "lblnome", "Label12", "lblnome1", "Label14", "lblconto", "Label11",
};

QWidget* live(kit::Form& form, const QString& name)
{
    QWidget* w = form.clientArea()->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    if (!w)
        qFatal("no control %s", qPrintable(name));
    return w;
}

// Names of the controls the player can see.
QSet<QString> shownControls(kit::Form& form)
{
    QSet<QString> names;
    for (QWidget* w : form.clientArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            names << w->objectName();
    return names;
}

QString accessibleName(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
}

// A click of the player at a point of the client area, delivered to the
// window as the display delivers it: the window finds what lies there.
void clickAt(kit::Form& form, QPoint inClient)
{
    kit::FormWindow* w = form.window();
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, form.clientArea()->mapTo(w, inClient));
}

void moveTo(kit::Form& form, QPoint inClient)
{
    kit::FormWindow* w = form.window();
    QTest::mouseMove(w->windowHandle(), form.clientArea()->mapTo(w, inClient));
}

QImage imageOf(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// The installed substitute of each design font.
QString substitute(const QString& designFont)
{
    if (designFont == QLatin1String("Times New Roman"))
        return QStringLiteral("Liberation Serif");
    if (designFont == QLatin1String("Arial Black"))
        return QStringLiteral("DejaVu Sans");
    return QStringLiteral("Liberation Sans");
}

// The font the control draws with matches a design font written as
// "MS Sans Serif 8.25 bold": its substitute, the size in points at 96 dots
// an inch, the weight and the slant.
bool fontAsDesigned(QWidget* w, const QString& design)
{
    static const QRegularExpression form(QStringLiteral("^(.+) ([0-9.]+)( bold)?( italic)?$"));
    const QRegularExpressionMatch m = form.match(design);
    if (!m.hasMatch())
        return false;
    const QFontInfo info(w->font());
    const int pixels = int(std::lround(m.captured(2).toDouble() * 96.0 / 72.0));
    const bool same = info.family() == substitute(m.captured(1)) && info.pixelSize() == pixels
        && info.bold() == !m.captured(3).isEmpty() && info.italic() == !m.captured(4).isEmpty();
    if (!same)
        qWarning("%s: %s %d%s%s", qPrintable(w->objectName()), qPrintable(info.family()), info.pixelSize(),
                 info.bold() ? " bold" : "", info.italic() ? " italic" : "");
    return same;
}

// The window's background as it lies beneath the controls.
const QColor beneath(255, 0, 255);

// The client area as the player sees it with only w shown, over a
// background of one known colour, w inside the client area.
QImage shownAlone(kit::Form& form, QWidget* w)
{
    form.setScaleMode(kit::scalePixels);
    form.line(0, 0, 4000, 4000, kit::Colour(0xFF00FF), kit::lineFilledBox);
    for (QWidget* other : form.clientArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        other->setVisible(other == w);
    const QSize client = form.clientArea()->size();
    w->move(std::clamp(w->x(), 0, client.width() - w->width()), std::clamp(w->y(), 0, client.height() - w->height()));
    const QImage image = form.clientArea()->grab().toImage();
    QImage logical = image.scaled(form.clientArea()->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return logical;
}

// A point of a button's face away from its bevel, its picture and its caption.
QPoint facePoint(QWidget* b)
{
    return b->geometry().topLeft() + QPoint(5, b->height() / 2);
}

bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <= 24;
}

// What a label looks like on screen: its box filled with back (or, when
// back is invalid, the window showing through), a line along all four edges
// or none, and a short line of caption at the left or in the middle.
bool labelDrawnAs(kit::Form& form, kit::LabelWidget* l, QColor back, bool border, bool centred)
{
    const QColor inside = back.isValid() ? back : beneath;
    const auto fail = [l](const char* what) {
        qWarning("%s: %s", qPrintable(l->objectName()), what);
        return false;
    };
    // A caption whose last line is short shows the alignment, also when
    // AutoSize fits the box to the longest line.
    l->setCaption(l->autoSize() ? QStringLiteral("WWWW\r\nI") : QStringLiteral("I"));
    const QImage image = shownAlone(form, l);
    const QRect box = l->geometry();
    if (!near(image.pixelColor(box.bottomRight() - QPoint(2, 2)), inside))
        return fail(back.isValid() ? "box not filled with its back colour" : "window not showing through");
    const QPoint corners[] = {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()};
    for (const QPoint c : corners)
        if (near(image.pixelColor(c), inside) == border)
            return fail(border ? "edge without its line" : "line along an edge");
    // The border is a thin line: one pixel in from the bottom corners, below
    // the caption, is inside.
    if (!near(image.pixelColor(box.bottomLeft() + QPoint(1, -1)), inside)
        || !near(image.pixelColor(box.bottomRight() - QPoint(1, 1)), inside))
        return fail("border thicker than a line");
    int first = box.right(), last = box.left(), top = box.bottom();
    for (int y = l->autoSize() ? box.center().y() + 1 : box.top() + 2; y <= box.bottom() - 2; ++y)
        for (int x = box.left() + 2; x <= box.right() - 2; ++x)
            if (!near(image.pixelColor(x, y), inside)) {
                first = std::min(first, x);
                last = std::max(last, x);
                top = std::min(top, y);
            }
    if (first > last)
        return fail("no caption drawn");
    const double middle = (first + last) / 2.0 - box.left();
    if (centred ? qAbs(middle - box.width() / 2.0) > 3 : middle > box.width() / 4.0)
        return fail(centred ? "caption not centred" : "caption not at the left");
    // A caption starts at the top of the box, and a left one at its left
    // edge: no indent beside a border.
    const QFontMetrics metrics(l->font());
    const int frame = border ? 1 : 0;
    if (!centred && first - box.left() - frame - std::max(0, metrics.leftBearing(u'I')) > 2)
        return fail("caption indented from the left edge");
    if (!l->autoSize() && top - box.top() - frame > metrics.ascent() - metrics.capHeight() + 2)
        return fail("caption not at the top");
    return true;
}

// Signs that the window background took a click: the laser sound and the
// shuffle timer running.
bool backgroundClicked(Gara& g)
{
    return !g.t.sound.played.isEmpty() || g.tavola.Timer2.enabled();
}

// Contrast ratio of two colours as screens are measured (relative luminance
// of sRGB), from 1 (the same) to 21 (black and white).
double contrast(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb c) {
        const auto linear = [](int v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The real boxes of the desktop, with the name prompt answered from a
// script. While each message box is open its frame and its label are read,
// then it is closed as Escape closes it.
struct RealBoxes final : kit::Dialogs {
    struct Seen {
        QString prompt;
        QRect frame;
        QRect screen;
        QString shownText;
        bool textFits = false;
    };

    int msgBox(const QString& prompt, int buttons, const QString& title) override
    {
        QTimer::singleShot(0, [this, prompt] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label);
            // Nothing of the text is cut: the label has room for its longest
            // piece and for all its lines.
            const bool fits = label->minimumSizeHint().width() <= label->width()
                              && (!label->hasHeightForWidth() || label->heightForWidth(label->width()) <= label->height())
                              && box->rect().contains(label->geometry());
            seen.append({prompt, box->frameGeometry(), box->screen()->availableGeometry(),
                         label->text().remove(QChar(0x200B)), fits});
            // A question is answered Yes; any other box closed.
            auto* question = qobject_cast<QMessageBox*>(box);
            if (QAbstractButton* yes = question ? question->button(QMessageBox::Yes) : nullptr)
                yes->click();
            else
                box->close();
        });
        real.setOwner(owner());
        return real.msgBox(prompt, buttons, title);
    }
    QString inputBox(const QString& prompt, const QString& title) override
    {
        if (!realInput)
            return name;
        QTimer::singleShot(0, [this, prompt] {
            auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(box);
            seen.append({prompt, box->frameGeometry(), box->screen()->availableGeometry(), box->labelText(), true});
            box->setTextValue(name);
            box->accept();
        });
        real.setOwner(owner());
        return real.inputBox(prompt, title);
    }

    QString name = QStringLiteral("Anna");
    // The name is typed into the desktop's real input box.
    bool realInput = false;
    kit::QtDialogs real;
    QList<Seen> seen;
};

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void controlsAsDesigned_data();
    void controlsAsDesigned();
    void fontsResolveToInstalledSubstitutes_data();
    void fontsResolveToInstalledSubstitutes();
    void autoSizeLabelsComeOutNearTheirDesignSize_data();
    void autoSizeLabelsComeOutNearTheirDesignSize();
    void autoSizeFollowsCaptionsOnScreen_data();
    void autoSizeFollowsCaptionsOnScreen();
    void textMeasuredOnceABoxIsDrawn();
    void captionLineBreaks_data();
    void captionLineBreaks();
    void labelColoursWhetherTheWindowHasTheKeyboardOrNot_data();
    void labelColoursWhetherTheWindowHasTheKeyboardOrNot();
    void windowAsDesigned();
    void maximisingIsRefused();
    void menus();
    void menuEntriesWithoutHandlerChangeNothing_data();
    void menuEntriesWithoutHandlerChangeNothing();
    void visibleControlsAtEveryShow();
    void stacking();
    void clicks_data();
    void clicks();
    void clickIsTheLeftButtonsRelease();
    void pointers();
    void pointersAimAtTheirHotSpot_data();
    void pointersAimAtTheirHotSpot();
    void pictures();
    void firstFocusIsExit_data();
    void firstFocusIsExit();
    void focusMarkStandsOut_data();
    void focusMarkStandsOut();
    void altXPressesExitWheneverTheWindowHasTheKeyboard();
    void playStartsWithoutAPointer_data();
    void playStartsWithoutAPointer();
    void heldStartKeyStartsOnce();
    void valuesAreReadWithTheirTitles_data();
    void valuesAreReadWithTheirTitles();
    void tabMovesAmongVisibleEnabledButtons();
    void spaceOnATargetPressesIt();
    void inizioDoesNothing();
    void namesShowExactlyAsTyped();
    void accessibleNamesFollowCaptions();
    void boxesSpeakItalian();
    void longNameWrapsInsideTheScreen_data();
    void longNameWrapsInsideTheScreen();
    void boxesAreCentredOnTheWindow_data();
    void boxesAreCentredOnTheWindow();
    void newGameBoxesStandAlone();
    void persistentImageFollowsTheDevicePixelRatio();
    void repaintReachesTheScreen();
    void drawingSurvivesResizing();
    void formFitsTheScreen();
    void formFitsAgainWhenItsScreenChanges_data();
    void formFitsAgainWhenItsScreenChanges();
    void captionsLieOnTheFace_data();
    void captionsLieOnTheFace();
    void menuBarShowsEveryEntry();
    void buttonPicturesArePainted_data();
    void buttonPicturesArePainted();
    void pressedTargetLooksPressed();
    void accessKeyIsUnderlinedNotShown();
};

void TestWindow::initTestCase()
{
    kit::setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
}

void TestWindow::controlsAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("autoSize");
    // Design colours as 0x00BBGGRR; -1 is the desktop's colour.
    QTest::addColumn<qint64>("back");
    QTest::addColumn<qint64>("fore");
    QTest::addColumn<QString>("tip");
    // The design font, then for a label how it is drawn: "opaque" (else
    // transparent), "border", "centre" (else left).
    QTest::addColumn<QString>("look");

    const qint64 none = -1;
    const auto row = [](const char* name, const char* look, const char* caption, QRect twips, bool visible,
                        bool enabled, bool autoSize, qint64 back, qint64 fore, const char* tip = "") {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption) << twips << visible
                            << enabled << autoSize << back << fore << QString::fromUtf8(tip)
                            << QString::fromLatin1(look);
    };
    const qint64 cyan = 0xFFFF00, purple = 0xC000C0, green = 0x00C000, blue = 0xFF0000, red = 0x0000FF,
                 yellow = 0x00FFFF, darkGreen = 0x008000, lightCyan = 0xFFFF80;
    row("disparicmd2", "MS Sans Serif 24 bold", "", {5040, 6840, 1215, 1215}, false, true, false, cyan, none);
    row("disparicmd1", "MS Sans Serif 24 bold", "63", {6840, 5160, 1215, 1215}, false, true, false, cyan, none);
    row("paricmd2", "MS Sans Serif 24 bold", "", {1560, 6480, 1215, 1215}, false, true, false, cyan, none);
    row("paricmd1", "MS Sans Serif 24 bold", "", {2880, 4200, 1215, 1215}, false, true, false, cyan, none);
    row("cmdExit", "MS Sans Serif 8.25 bold", "E&xit", {6120, 0, 3135, 735}, true, true, false, purple, none,
        "Ti prego resta ancora, forse riuscirai a farmi uscire ");
    row("cmdNext", "MS Sans Serif 8.25 bold", "&Clicca per iniziare", {3000, 0, 3210, 735}, true, false, false, green, none, "Go");
    row("Inizio", "MS Sans Serif 8.25", "Inizio", {3840, 120, 1215, 495}, false, true, false, none, none);
    row("paricmd", "MS Sans Serif 24 bold", "", {2400, 1560, 1215, 1215}, false, true, false, cyan, none);
    row("disparicmd", "MS Sans Serif 24 bold", "", {5760, 1560, 1215, 1215}, false, true, false, cyan, none);
    row("txtAnswer", "Arial 48 bold", "", {5520, 1680, 2775, 1200}, false, false, false, cyan, none,
        "Inserisci il risultato e  premi il tasto  Invio");
    row("Label6", "MS Sans Serif 18; opaque border centre", "Punti complessivi", {-120, 0, 3135, 735}, true, true, true, blue, 0x80FFFF);
    row("lblMessage", "MS Sans Serif 24 bold italic; centre", "", {1560, 3720, 6615, 615}, false, true, false, none, red);
    row("lblScore", "Times New Roman 36 bold; border centre", "", {600, 840, 1215, 975}, true, true, false, none, none,
        "Questo è il tuo punteggio. Forza con il  record");
    row("Punteggio", "MS Sans Serif 24; centre", "0", {960, 1080, 495, 615}, true, true, true, none, none);
    row("lblpunti", "MS Sans Serif 24", "0", {8400, 7800, 270, 555}, true, true, true, none, purple);
    row("Label13", "MS Sans Serif 18", "con punti", {6720, 7920, 1455, 435}, true, true, true, none, purple);
    row("lblnome", "MS Sans Serif 18 bold", "nome", {2640, 7920, 990, 435}, true, true, true, none, blue);
    row("Label12", "MS Sans Serif 18", "Il record  è di ", {120, 7920, 2295, 375}, true, true, false, none, purple);
    row("lblnome1", "MS Sans Serif 18 bold", "", {1920, 4560, 120, 435}, true, true, true, none, darkGreen);
    row("Label14", "MS Sans Serif 18; border centre", "Sfidante", {135, 4560, 1395, 495}, true, true, true, none, darkGreen);
    row("Label5", "MS Sans Serif 24 bold italic; centre", "", {960, 7680, 6615, 615}, false, true, false, none, red);
    row("lblconto", "Arial Black 12 bold; border", "00.00.00", {120, 2400, 1575, 495}, true, true, false, none, yellow);
    row("Label11", "MS Sans Serif 9.75", "Tempo restante", {120, 1920, 1575, 375}, true, true, false, none, yellow);
    row("Label3", "MS Sans Serif 18; border", "Risposte totali", {5640, 3840, 2340, 495}, false, true, true, none, blue);
    row("Label1", "MS Sans Serif 18; border", "Risposte errate", {5760, 3120, 2520, 495}, false, true, true, none, red);
    row("lblScore2", "Times New Roman 36 bold; border centre", "0", {7560, 2880, 555, 885}, false, true, true, none, blue);
    row("lblScore1", "Times New Roman 36 bold; border centre", "0", {6960, 3600, 540, 885}, false, true, true, none, red);
    row("lblTime", "MS Sans Serif 12 bold; opaque", "", {8400, 1800, 90, 300}, false, true, true, none, none,
        "Clicca sotto di me per attivare il Timer");
    row("Label4", "Arial 48 bold; opaque centre", "=", {7320, 2040, 615, 975}, false, false, false, lightCyan, none);
    row("Label2", "Arial 48; opaque centre", "X", {7320, 1800, 615, 975}, false, false, false, lightCyan, none);
}

// The window of a form with no handlers keeps every design setting in view.
void TestWindow::controlsAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(bool, autoSize);
    QFETCH(qint64, back);
    QFETCH(qint64, fore);
    QFETCH(QString, tip);
    QFETCH(QString, look);

    TestPlatform t;
    kit::TavolaForm form(t.platform);
    form.show();
    QWidget* w = live(form, name);
    const QStringList lookParts = look.split(QStringLiteral("; "));
    QVERIFY(fontAsDesigned(w, lookParts.first()));
    const QRect designed(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15);
    const QColor desktopFace = QApplication::palette().color(QPalette::Button);
    const QColor desktopText = QApplication::palette().color(QPalette::ButtonText);
    const auto colour = [](qint64 c, QColor desktop) {
        return c < 0 ? desktop : QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    };

    QCOMPARE(w->pos(), designed.topLeft());
    QCOMPARE(w->isHidden(), !visible);
    QCOMPARE(w->isEnabled(), enabled);
    QCOMPARE(w->toolTip(), tip);
    if (auto* b = qobject_cast<kit::ButtonWidget*>(w)) {
        QCOMPARE(b->size(), designed.size());
        QCOMPARE(b->text(), caption);
        QCOMPARE(b->backColor(), colour(back, desktopFace));
        QCOMPARE(b->palette().color(QPalette::Active, QPalette::ButtonText), colour(fore, desktopText));
        QCOMPARE(b->isDefault(), name == QLatin1String("Inizio"));
        QCOMPARE(b->graphical(), name != QLatin1String("Inizio"));
        // The face the player sees is painted in the button's BackColor.
        if (b->graphical())
            QCOMPARE(shownAlone(form, b).pixelColor(facePoint(b)), colour(back, desktopFace));
    } else if (auto* l = qobject_cast<kit::LabelWidget*>(w)) {
        QCOMPARE(l->caption(), caption);
        QCOMPARE(l->textFormat(), Qt::PlainText);
        QCOMPARE(l->autoSize(), autoSize);
        // AutoSize keeps Left and Top and takes the size of the caption.
        QCOMPARE(l->size(), autoSize ? l->sizeHint() : designed.size());
        QCOMPARE(l->palette().color(QPalette::Active, QPalette::WindowText), colour(fore, desktopText));
        if (l->autoFillBackground())
            QCOMPARE(l->palette().color(QPalette::Window), colour(back, desktopFace));
        const QStringList drawn = lookParts.value(1).split(u' ', Qt::SkipEmptyParts);
        const bool opaque = drawn.contains(QLatin1String("opaque"));
        QVERIFY(labelDrawnAs(form, l, opaque ? colour(back, desktopFace) : QColor(), drawn.contains(QLatin1String("border")),
                             drawn.contains(QLatin1String("centre"))));
    } else {
        auto* e = qobject_cast<QLineEdit*>(w);
        QVERIFY(e);
        QCOMPARE(e->size(), designed.size());
        QCOMPARE(e->text(), caption);
        QCOMPARE(e->maxLength(), 4);
        QCOMPARE(e->palette().color(QPalette::Base), colour(back, desktopFace));
    }
}

void TestWindow::fontsResolveToInstalledSubstitutes_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::newRow("MS Sans Serif 8.25 bold") << "cmdExit" << "Liberation Sans" << 11 << true << false;
    QTest::newRow("MS Sans Serif 24 bold italic") << "lblMessage" << "Liberation Sans" << 32 << true << true;
    QTest::newRow("MS Sans Serif 9.75") << "Label11" << "Liberation Sans" << 13 << false << false;
    QTest::newRow("Times New Roman 36 bold") << "lblScore" << "Liberation Serif" << 48 << true << false;
    QTest::newRow("Arial 48") << "Label2" << "Liberation Sans" << 64 << false << false;
    QTest::newRow("Arial Black 12 bold") << "lblconto" << "DejaVu Sans" << 16 << true << false;
    QTest::newRow("Arial 48 bold, text box") << "txtAnswer" << "Liberation Sans" << 64 << true << false;
}

// The design's fonts are not on this desktop: each must come out in its
// installed substitute, or the AutoSize labels take other sizes.
void TestWindow::fontsResolveToInstalledSubstitutes()
{
    QFETCH(QString, control);
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    TestPlatform t;
    kit::TavolaForm form(t.platform);
    form.show();
    const QFontInfo info(live(form, control)->font());
    QCOMPARE(info.family(), family);
    QCOMPARE(info.pixelSize(), pixels);
    QCOMPARE(info.bold(), bold);
    QCOMPARE(info.italic(), italic);
}

void TestWindow::autoSizeLabelsComeOutNearTheirDesignSize_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QSize>("designed");
    // Labels whose design size is the size of their design caption.
    QTest::newRow("Label13") << "Label13" << QSize(97, 29);
    QTest::newRow("lblnome") << "lblnome" << QSize(66, 29);
    QTest::newRow("Label14, bordered") << "Label14" << QSize(93, 33);
    QTest::newRow("Label3, bordered") << "Label3" << QSize(156, 33);
    QTest::newRow("Label1, bordered") << "Label1" << QSize(168, 33);
}

// The substitutes keep the AutoSize labels close to the design: within a
// tenth across and a fifth in height.
void TestWindow::autoSizeLabelsComeOutNearTheirDesignSize()
{
    QFETCH(QString, label);
    QFETCH(QSize, designed);
    TestPlatform t;
    kit::TavolaForm form(t.platform);
    form.show();
    const QSize shown = live(form, label)->size();
    const QByteArray sizes = QStringLiteral("shown %1x%2").arg(shown.width()).arg(shown.height()).toLatin1();
    QVERIFY2(qAbs(shown.width() - designed.width()) * 10 <= designed.width(), sizes);
    QVERIFY2(qAbs(shown.height() - designed.height()) * 5 <= designed.height(), sizes);
}

void TestWindow::autoSizeFollowsCaptionsOnScreen_data()
{
    QTest::addColumn<QString>("label");
    QTest::newRow("shown") << "lblnome1";
    QTest::newRow("hidden") << "lblScore1";
}

// Once the window is on screen an AutoSize label takes the size of each new
// caption at once, shown or hidden, and shrinks back with a shorter one.
void TestWindow::autoSizeFollowsCaptionsOnScreen()
{
    QFETCH(QString, label);
    Gara g;
    g.avvia();
    auto* l = qobject_cast<kit::LabelWidget*>(live(g.tavola, label));
    kit::Label& control = label == QLatin1String("lblnome1") ? g.tavola.lblnome1 : g.tavola.lblScore1;
    const QString first = control.caption();
    const QSize before = l->size();
    control.setCaption(QStringLiteral("Massimiliano Bartolomeo"));
    QCOMPARE(l->size(), l->sizeHint());
    QVERIFY(l->width() > before.width());
    // On one line, blanks and all.
    QCOMPARE(l->height(), before.height());
    control.setCaption(first);
    QCOMPARE(l->size(), before);
}

// A window loaded before a box measures its text once the box is drawn; a
// caption set after that, before the window shows, is measured as it shows.
void TestWindow::textMeasuredOnceABoxIsDrawn()
{
    TestPlatform t;
    kit::TavolaForm form(t.platform);
    form.lblnome1.setCaption(QStringLiteral("Anna"));
    auto* nome1 = qobject_cast<kit::LabelWidget*>(live(form, "lblnome1"));
    QWidget* answer = live(form, "txtAnswer");
    QVERIFY(QFontInfo(answer->font()).pixelSize() != 64);
    {
        QDialog box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTRY_COMPARE(QFontInfo(answer->font()).pixelSize(), 64);
    }
    QCOMPARE(nome1->size(), nome1->sizeHint());
    // A hidden label as well as a shown one.
    auto* score1 = qobject_cast<kit::LabelWidget*>(live(form, "lblScore1"));
    for (kit::Label* label : {&form.lblnome1, &form.lblScore1})
        label->setCaption(QStringLiteral("Massimiliano Bartolomeo"));
    QVERIFY(nome1->size() != nome1->sizeHint());
    form.show();
    QVERIFY(score1->isHidden());
    QCOMPARE(nome1->size(), nome1->sizeHint());
    QCOMPARE(score1->size(), score1->sizeHint());
}

void TestWindow::captionLineBreaks_data()
{
    QTest::addColumn<QString>("caption");
    // The record read from its file ends with CR LF.
    QTest::newRow("CR LF at the end") << QStringLiteral(" 12\r\n");
    QTest::newRow("CR LF inside") << QStringLiteral("Anna\r\nBianchi");
    QTest::newRow("a lone CR") << QStringLiteral("Anna\rBianchi");
    QTest::newRow("a lone LF") << QStringLiteral("Anna\nBianchi");
}

// A CR LF, a lone CR or a lone LF in a caption is one line break: the
// AutoSize label is two lines high, and the caption reads back as it was set.
void TestWindow::captionLineBreaks()
{
    QFETCH(QString, caption);
    Gara g;
    g.avvia();
    auto* l = qobject_cast<kit::LabelWidget*>(live(g.tavola, QStringLiteral("lblpunti")));
    g.tavola.lblpunti.setCaption(QStringLiteral("12"));
    const int oneLine = l->height();
    g.tavola.lblpunti.setCaption(caption);
    QCOMPARE(g.tavola.lblpunti.caption(), caption);
    QCOMPARE(l->text().count(u'\n'), 1);
    QVERIFY(!l->text().contains(u'\r'));
    QCOMPARE(l->height(), oneLine + l->fontMetrics().lineSpacing());
}

void TestWindow::labelColoursWhetherTheWindowHasTheKeyboardOrNot_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("fore");
    QTest::addColumn<bool>("elsewhere");
    for (const bool elsewhere : {false, true}) {
        const char* state = elsewhere ? ", another window has the keyboard" : "";
        QTest::addRow("lblnome1%s", state) << "lblnome1" << QColor(0, 0x80, 0) << elsewhere;
        QTest::addRow("lblconto%s", state) << "lblconto" << QColor(0xFF, 0xFF, 0) << elsewhere;
        QTest::addRow("Label6%s", state) << "Label6" << QColor(0xFF, 0xFF, 0x80) << elsewhere;
    }
}

// A label's caption is painted in its fore colour, also while another
// window has the keyboard (the countdown runs on while the player is away).
void TestWindow::labelColoursWhetherTheWindowHasTheKeyboardOrNot()
{
    QFETCH(QString, label);
    QFETCH(QColor, fore);
    QFETCH(bool, elsewhere);
    Gara g;
    g.avvia(QStringLiteral("Massimo"));
    g.tavola.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(g.tavola.window()));
    QWidget other;
    if (elsewhere) {
        other.setGeometry(600, 20, 150, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!g.tavola.window()->isActiveWindow());
    }
    const QImage image = live(g.tavola, label)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += near(image.pixelColor(x, y), fore);
    QVERIFY2(painted >= 10, qPrintable(QStringLiteral("%1 pixels in %2").arg(painted).arg(fore.name())));
}

void TestWindow::windowAsDesigned()
{
    Gara g;
    g.avvia();
    kit::FormWindow* w = g.tavola.window();
    kit::ClientArea* client = g.tavola.clientArea();
    QCOMPARE(w->windowTitle(), QStringLiteral("Quorvia"));
    QCOMPARE(client->size(), QSize(608, 672));
    QCOMPARE(client->mapToGlobal(QPoint(0, 0)), QPoint(57, 68));
    QVERIFY(w->menuBar()->geometry().bottom() < client->geometry().top());
    // In the window, even where the desktop has a menu bar of its own.
    QVERIFY(!w->menuBar()->isNativeMenuBar());
    const Qt::WindowFlags flags = w->windowFlags();
    // The buttons are the window's own choice, not the window manager's:
    // close and minimise, no maximise.
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // The border is sizable (a fixed size is for the Wayland compositors
    // that would otherwise offer maximising or tile the window), and the
    // size is the design's.
    QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(w->minimumSize().height() < w->size().height());
    QCOMPARE(w->size(), QSize(608, 672 + w->menuBar()->height()));
    // The window's icon is the program's icon.
    QVERIFY(w->windowIcon().availableSizes().contains(QSize(32, 32)));
    QCOMPARE(imageOf(w->windowIcon().pixmap(32, 32)), imageOf(QApplication::windowIcon().pixmap(32, 32)));
}

// Some window managers offer a maximise button whatever the window asks for:
// the window does not take that state.
void TestWindow::maximisingIsRefused()
{
    Gara g;
    g.avvia();
    kit::FormWindow* w = g.tavola.window();
    w->setWindowState(Qt::WindowMaximized);
    QCoreApplication::processEvents();
    QVERIFY(!w->isMaximized());
    QCOMPARE(g.tavola.clientArea()->size(), QSize(608, 672));
    QVERIFY(!g.tavola.hasEnded());
}

void TestWindow::menus()
{
    TestPlatform t;
    kit::TavolaForm form(t.platform);
    form.show();
    const QList<QAction*> entries = form.window()->menuBar()->actions();
    QCOMPARE(entries.size(), 4);
    QStringList names;
    for (QAction* a : entries) {
        names << a->objectName();
        QVERIFY(a->isEnabled() && a->isVisible() && !a->isCheckable() && a->shortcut().isEmpty());
    }
    QCOMPARE(names, (QStringList{"INFOMAZIONI", "copy", "Next", "hf"}));
    QCOMPARE(entries[2]->text(), QStringLiteral("Nuovo gioco"));
    QVERIFY(!entries[2]->menu());
    QCOMPARE(entries[3]->text(), QStringLiteral("Help"));
    QStringList help;
    for (QAction* a : entries[3]->menu()->actions())
        help << a->text();
    QCOMPARE(help, (QStringList{"Ciao campione, mi raccomando colpisci solo i multipli del 3",
                                "Ogni errore  ti farà perdere 4 punti.",
                                "Un numero è divisibile per 3 se la somma delle sue cifre è un multiplo di 3",
                                "Es 105 è divisibile per 3 ed infatti 1+0+5=6"}));
    QCOMPARE(entries[0]->menu()->actions().size(), 1);
    QCOMPARE(entries[1]->menu()->actions().size(), 1);
    QCOMPARE(form.window()->menuBar()->isNativeMenuBar(), false);
}

void TestWindow::menuEntriesWithoutHandlerChangeNothing_data()
{
    QTest::addColumn<QString>("entry");
    for (const char* name : {"INFOMAZIONI", "ca", "copy", "via", "hf", "Ciao", "ok", "d", "h"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestWindow::menuEntriesWithoutHandlerChangeNothing()
{
    QFETCH(QString, entry);
    Gara g;
    g.avvia();
    const qsizetype boxes = g.t.dialogs.boxes.size();
    const QString clock = g.tavola.lblconto.caption();
    kit::FormWindow* before = g.tavola.window();
    QAction* action = g.tavola.window()->findChild<QAction*>(entry);
    QVERIFY(action);
    action->trigger();
    QCOMPARE(g.t.dialogs.boxes.size(), boxes);
    QCOMPARE(g.tavola.window(), before);
    QCOMPARE(g.tavola.lblconto.caption(), clock);
    QVERIFY(!backgroundClicked(g));
    QVERIFY(!g.tavola.hasEnded());

    // The one entry with a handler asks about a new game.
    g.tavola.Next.click();
    QCOMPARE(g.t.dialogs.boxes.last().title, QStringLiteral("INIZIARE NUOVA GARA"));
}

// Hidden controls are made hidden at every load, the first and the one of a
// new game alike.
void TestWindow::visibleControlsAtEveryShow()
{
    Gara g;
    g.avvia();
    QCOMPARE(shownControls(g.tavola), visibleAtFirstShow);
    g.tavola.paricmd.setVisible(true);
    g.tavola.disparicmd2.setVisible(true);
    g.t.dialogs.answer(kit::mbResultYes);
    g.t.dialogs.answer(QStringLiteral("Bruno"));
    g.tavola.Next.click();
    QVERIFY(g.tavola.isLoaded());
    QCOMPARE(shownControls(g.tavola), visibleAtFirstShow);
    QCOMPARE(g.tavola.lblnome1.caption(), QStringLiteral("Bruno"));
}

void TestWindow::stacking()
{
    TestPlatform t;
    kit::TavolaForm form(t.platform);
    form.show();
    QWidget* client = form.clientArea();
    // The client area's children from the bottom up.
    QStringList bottomUp;
    for (QObject* o : client->children())
        if (o->isWidgetType())
            bottomUp << o->objectName();
    const auto isLabel = [&](const QString& n) { return qobject_cast<kit::LabelWidget*>(live(form, n)) != nullptr; };
    for (qsizetype i = 0; i < designOrder.size(); ++i) {
        for (qsizetype j = i + 1; j < designOrder.size(); ++j) {
            const QString& upper = designOrder[i];
            const QString& lower = designOrder[j];
            if (!live(form, upper)->geometry().intersects(live(form, lower)->geometry()))
                continue;
            // A label never lies above a button or the text box.
            const bool upperWins = isLabel(upper) == isLabel(lower) || !isLabel(upper);
            const auto& [top, bottom] = upperWins ? std::pair(upper, lower) : std::pair(lower, upper);
            QVERIFY2(bottomUp.indexOf(top) > bottomUp.indexOf(bottom), qPrintable(top + " over " + bottom));
        }
    }

    // lblScore surrounds Punteggio and takes the pointer over the digits too.
    QWidget* score = live(form, "lblScore");
    for (const QPoint p : {live(form, "Punteggio")->geometry().center(), score->geometry().topLeft() + QPoint(2, 2),
                           score->geometry().bottomRight() - QPoint(2, 2)})
        QCOMPARE(client->childAt(p), score);
    // cmdExit covers the end of cmdNext and is cut off by the right edge.
    QWidget* exit = live(form, "cmdExit");
    QCOMPARE(client->childAt(QPoint(410, 20)), exit);
    QCOMPARE(exit->geometry().right(), 616);
    QCOMPARE(client->childAt(QPoint(607, 20)), exit);
    QCOMPARE(exit->visibleRegion().boundingRect().width(), 608 - 408);
    // Label6 starts 120 twips left of the client area.
    QCOMPARE(live(form, "Label6")->x(), -8);
}

void TestWindow::clicks_data()
{
    QTest::addColumn<QString>("on");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<bool>("background");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("twice");
    // Every label in view keeps its click; on Punteggio the click is lblScore's.
    for (const char* label :
         {"Label6", "lblScore", "Punteggio", "Label13", "lblnome", "Label12", "lblnome1", "Label14", "lblconto",
          "Label11", "lblpunti"})
        QTest::newRow(label) << QString::fromLatin1(label) << QPoint() << false << false << false;
    QTest::newRow("lblScore's border") << "lblScore" << QPoint(-38, -30) << false << false << false;
    QTest::newRow("double click on Label14") << "Label14" << QPoint() << false << false << true;
    QTest::newRow("disabled cmdNext") << "cmdNext" << QPoint() << true << false << false;
    QTest::newRow("cmdExit over the end of cmdNext") << "cmdNext" << QPoint(104, 0) << false << true << false;
    QTest::newRow("background") << "" << QPoint() << true << false << false;
}

void TestWindow::clicks()
{
    QFETCH(QString, on);
    QFETCH(QPoint, offset);
    QFETCH(bool, background);
    QFETCH(bool, ends);
    QFETCH(bool, twice);
    // A record holder and a record, so that every label has a caption.
    Gara g;
    g.scrivi("avelmor.txt", "12\r\n");
    g.scrivi("velmor.txt", "Carla\r\n");
    g.avvia(QStringLiteral("Anna"));
    const QPoint at = (on.isEmpty() ? QPoint(300, 300) : live(g.tavola, on)->geometry().center()) + offset;
    QVERIFY(!backgroundClicked(g));
    if (twice)
        QTest::mouseDClick(g.tavola.window()->windowHandle(), Qt::LeftButton, {},
                           g.tavola.clientArea()->mapTo(g.tavola.window(), at));
    else
        clickAt(g.tavola, at);
    QCOMPARE(backgroundClicked(g), background);
    QCOMPARE(g.tavola.hasEnded(), ends);
}

// With both buttons held, the click on the background comes as the left
// button is let go, never the right.
void TestWindow::clickIsTheLeftButtonsRelease()
{
    Gara g;
    g.avvia();
    QWindow* window = g.tavola.window()->windowHandle();
    const QPoint at = g.tavola.clientArea()->mapTo(g.tavola.window(), QPoint(300, 300));
    QTest::mousePress(window, Qt::RightButton, {}, at);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::RightButton, {}, at);
    QCOMPARE(g.t.sound.played.size(), 0);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    QCOMPARE(g.t.sound.played.size(), 1);
    QVERIFY(g.tavola.Timer2.enabled());
}

// Over the window its own pointer shows; over the disabled cmdNext, the icon
// pointer of its design; over paricmd its cursor with the hot spot (10, 10).
void TestWindow::pointers()
{
    Gara g;
    g.avvia();
    kit::ClientArea* client = g.tavola.clientArea();
    const QImage windowPointer = imageOf(kit::Look::picture(kit::Picture::WindowPointer));
    QCOMPARE(windowPointer.size(), QSize(32, 32));
    QCOMPARE(client->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(imageOf(client->cursor().pixmap()), windowPointer);

    moveTo(g.tavola, live(g.tavola, QStringLiteral("cmdNext"))->geometry().center());
    QCOMPARE(imageOf(client->cursor().pixmap()), imageOf(kit::Look::picture(kit::Picture::IconPointer)));
    moveTo(g.tavola, live(g.tavola, QStringLiteral("cmdExit"))->geometry().center());
    QCOMPARE(imageOf(client->cursor().pixmap()), windowPointer);
    moveTo(g.tavola, live(g.tavola, QStringLiteral("cmdNext"))->geometry().center());
    moveTo(g.tavola, QPoint(300, 300));
    QCOMPARE(imageOf(client->cursor().pixmap()), windowPointer);
    // cmdExit lies over the end of cmdNext: there the pointer is cmdExit's.
    moveTo(g.tavola, live(g.tavola, QStringLiteral("cmdNext"))->geometry().center());
    moveTo(g.tavola, QPoint(410, 20));
    QCOMPARE(imageOf(client->cursor().pixmap()), windowPointer);
    // A hidden target the shuffle left over cmdNext takes nothing of it.
    live(g.tavola, QStringLiteral("paricmd1"))->move(live(g.tavola, QStringLiteral("cmdNext"))->geometry().center() - QPoint(20, 20));
    moveTo(g.tavola, QPoint(300, 300));
    moveTo(g.tavola, live(g.tavola, QStringLiteral("cmdNext"))->geometry().center());
    QCOMPARE(imageOf(client->cursor().pixmap()), imageOf(kit::Look::picture(kit::Picture::IconPointer)));

    const QCursor target = live(g.tavola, QStringLiteral("paricmd"))->cursor();
    QCOMPARE(target.hotSpot(), QPoint(10, 10));
    QCOMPARE(target.pixmap().size(), QSize(32, 32));
    QCOMPARE(live(g.tavola, QStringLiteral("disparicmd"))->testAttribute(Qt::WA_SetCursor), false);
}

void TestWindow::pointersAimAtTheirHotSpot_data()
{
    QTest::addColumn<QString>("over");
    QTest::newRow("the window") << "";
    QTest::newRow("paricmd") << "paricmd";
    QTest::newRow("disabled cmdNext") << "cmdNext";
}

// A pointer clicks where its picture aims: the middle of what it draws is
// its hot spot.
void TestWindow::pointersAimAtTheirHotSpot()
{
    QFETCH(QString, over);
    Gara g;
    g.avvia();
    const QCursor pointer = over.isEmpty() ? g.tavola.clientArea()->cursor() : live(g.tavola, over)->cursor();
    const QImage image = imageOf(pointer.pixmap());
    QVERIFY(!image.isNull());
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ink |= QRect(x, y, 1, 1);
    const QPointF middle = QRectF(ink).center();
    const QPointF off = middle - QPointF(pointer.hotSpot()) - QPointF(0.5, 0.5);
    QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1,
             qPrintable(QStringLiteral("aims %1, %2 from its hot spot").arg(off.x()).arg(off.y())));
}

void TestWindow::pictures()
{
    Gara g;
    g.avvia();
    auto* exit = qobject_cast<kit::ButtonWidget*>(live(g.tavola, QStringLiteral("cmdExit")));
    auto* next = qobject_cast<kit::ButtonWidget*>(live(g.tavola, QStringLiteral("cmdNext")));
    QCOMPARE(exit->shownPicture().deviceIndependentSize(), QSizeF(32, 32));
    // cmdNext is greyed and shows its disabled picture.
    QCOMPARE(imageOf(next->shownPicture()), imageOf(kit::Look::picture(kit::Picture::NextDisabledPicture,
                                                                       kit::Look::pictureSize,
                                                                       next->devicePixelRatioF())));
    QVERIFY(next->palette().color(QPalette::ButtonText) != exit->palette().color(QPalette::ButtonText));
    QVERIFY(imageOf(kit::Look::picture(kit::Picture::NextDisabledPicture))
            != imageOf(kit::Look::picture(kit::Picture::NextPicture)));
    for (const kit::Picture p : {kit::Picture::ExitPicture, kit::Picture::NextPicture,
                                 kit::Picture::NextDisabledPicture, kit::Picture::NextDownPicture}) {
        const QList<QSize> sizes = kit::Look::icon(p).availableSizes();
        QVERIFY(sizes.contains(QSize(32, 32)) && sizes.contains(QSize(16, 16)));
    }
}

void TestWindow::firstFocusIsExit_data()
{
    // The keys as the X display delivers them: the keypad's Enter carries
    // the keypad modifier.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

void TestWindow::firstFocusIsExit()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Gara g;
    g.avvia();
    QCOMPARE(g.tavola.window()->focusWidget(), live(g.tavola, QStringLiteral("cmdExit")));
    QTest::keyClick(live(g.tavola, QStringLiteral("cmdExit")), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(g.tavola.hasEnded());
    // The exit routine ran: its goodbye was the last box.
    QCOMPARE(g.t.dialogs.boxes.last().prompt, QStringLiteral("              Ciao a presto."));
}

void TestWindow::focusMarkStandsOut_data()
{
    QTest::addColumn<QString>("button");
    // cmdExit has the focus at the first show, with no key pressed yet; a
    // target on its cyan face gets it by Tab.
    QTest::newRow("cmdExit at the first show") << "cmdExit";
    QTest::newRow("a target after Tab") << "paricmd";
}

// The button with the keyboard focus carries a mark that stands out from its
// face and from what lies around the mark: read from the painted pixels, with
// and without the focus.
void TestWindow::focusMarkStandsOut()
{
    QFETCH(QString, button);
    Gara g;
    g.avvia();
    g.tavola.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(g.tavola.window()));
    QWidget* b = live(g.tavola, button);
    if (button != QLatin1String("cmdExit")) {
        g.tavola.paricmd.setVisible(true);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), b);
    const QImage focused = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
    b->clearFocus();
    const QImage plain = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(focused.size(), plain.size());

    const auto marked = [&](int x, int y) { return focused.pixel(x, y) != plain.pixel(x, y); };
    const int w = focused.width(), h = focused.height();
    // A ring: a line at least two pixels thick runs along each side, near
    // the edge (crossed a quarter of the way along the top and bottom, clear
    // of a caption that may lie over it).
    const int thick = int(2 * focused.devicePixelRatio());
    const auto crossing = [&](QPoint from, QPoint step, int count) {
        int run = 0;
        for (int i = 0; i < count; ++i, from += step) {
            if (marked(from.x(), from.y()))
                ++run;
            else if (run > 0)
                break;
        }
        return run;
    };
    QVERIFY2(crossing({w / 4, 0}, {0, 1}, h / 4) >= thick, "no mark at the top");
    QVERIFY2(crossing({w / 4, h - 1}, {0, -1}, h / 4) >= thick, "no mark at the bottom");
    QVERIFY2(crossing({0, h / 2}, {1, 0}, w / 4) >= thick, "no mark at the left");
    QVERIFY2(crossing({w - 1, h / 2}, {-1, 0}, w / 4) >= thick, "no mark at the right");

    double weakest = 21;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!marked(x, y))
                continue;
            // Against the face it covers...
            weakest = std::min(weakest, contrast(focused.pixel(x, y), plain.pixel(x, y)));
            // ...and against every pixel beside it that is not mark.
            for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint n(x + d.x(), y + d.y());
                if (focused.rect().contains(n) && !marked(n.x(), n.y()))
                    weakest = std::min(weakest, contrast(focused.pixel(x, y), focused.pixel(n)));
            }
        }
    }
    QVERIFY2(weakest >= 3.0, qPrintable(QStringLiteral("contrast %1 : 1").arg(weakest)));
}

void TestWindow::altXPressesExitWheneverTheWindowHasTheKeyboard()
{
    Gara g;
    g.avvia();
    g.tavola.window()->activateWindow();
    QCoreApplication::processEvents();
    g.tavola.paricmd.setVisible(true);
    live(g.tavola, QStringLiteral("paricmd"))->setFocus();
    QCOMPARE(QApplication::focusWidget(), live(g.tavola, QStringLiteral("paricmd")));
    QTest::keyClick(live(g.tavola, QStringLiteral("paricmd")), Qt::Key_X, Qt::AltModifier);
    QVERIFY(g.tavola.hasEnded());
}

void TestWindow::playStartsWithoutAPointer_data()
{
    QTest::addColumn<bool>("overTheBus");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("starts");
    QTest::newRow("Alt+C at the first show") << false << int(Qt::AltModifier) << "cmdExit" << false << true;
    QTest::newRow("Alt+C, a target focused") << false << int(Qt::AltModifier) << "paricmd" << false << true;
    QTest::newRow("press over the bus") << true << 0 << "cmdExit" << false << true;
    QTest::newRow("C alone") << false << int(Qt::NoModifier) << "cmdExit" << false << false;
    QTest::newRow("Alt+Shift+C") << false << int(Qt::AltModifier | Qt::ShiftModifier) << "cmdExit" << false << false;
    QTest::newRow("Alt+C, the button hidden") << false << int(Qt::AltModifier) << "cmdExit" << true << false;
    QTest::newRow("press over the bus, the button hidden") << true << 0 << "cmdExit" << true << false;
}

// The disabled "Clicca per iniziare" passes its access key and its press
// over the accessibility bus on to the window, as it does a click: play
// starts and the focus stays where it was.
void TestWindow::playStartsWithoutAPointer()
{
    QFETCH(bool, overTheBus);
    QFETCH(int, modifiers);
    QFETCH(QString, focus);
    QFETCH(bool, hidden);
    QFETCH(bool, starts);
    Gara g;
    g.avvia();
    g.tavola.window()->activateWindow();
    QCoreApplication::processEvents();
    QWidget* next = live(g.tavola, QStringLiteral("cmdNext"));
    if (hidden)
        next->hide();
    if (focus != QStringLiteral("cmdExit")) {
        g.tavola.paricmd.setVisible(true);
        live(g.tavola, focus)->setFocus();
    }
    QWidget* focused = QApplication::focusWidget();
    QCOMPARE(focused, live(g.tavola, focus));
    const qsizetype boxes = g.t.dialogs.boxes.size();
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(next)->actionInterface();
    if (overTheBus) {
        QCOMPARE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()), starts);
        actions->doAction(QAccessibleActionInterface::pressAction());
    } else {
        QTest::keyClick(focused, Qt::Key_C, Qt::KeyboardModifiers(modifiers));
    }
    QCOMPARE(backgroundClicked(g), starts);
    QCOMPARE(g.t.sound.played.size(), starts ? 1 : 0);
    QCOMPARE(g.tavola.Timer2.enabled(), starts);
    const QSet<QString> targets{"paricmd", "paricmd1", "paricmd2", "disparicmd", "disparicmd1", "disparicmd2"};
    QCOMPARE(shownControls(g.tavola).intersects(targets), starts);
    QCOMPARE(QApplication::focusWidget(), focused);
    QCOMPARE(g.t.dialogs.boxes.size(), boxes);
    QVERIFY(!g.tavola.hasEnded());
    // A screen reader names the key with the press.
    QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
             QStringList{QKeySequence(Qt::ALT | Qt::Key_C).toString(QKeySequence::NativeText)});
}

// Alt+C held down starts play once: the keyboard's repeats of it are no
// further clicks on the window (each would shuffle the targets again).
void TestWindow::heldStartKeyStartsOnce()
{
    Gara g;
    g.avvia();
    g.tavola.window()->activateWindow();
    QCoreApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    for (int i = 0; i < 5; ++i)
        QTest::simulateEvent(focused, true, Qt::Key_C, Qt::AltModifier, QString(), i > 0);
    QTest::simulateEvent(focused, false, Qt::Key_C, Qt::AltModifier, QString(), false);
    QCOMPARE(g.t.sound.played.size(), 1);
    QVERIFY(g.tavola.Timer2.enabled());
}

void TestWindow::valuesAreReadWithTheirTitles_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("score") << "Punteggio" << QStringList{"Punti complessivi"};
    QTest::newRow("clock") << "lblconto" << QStringList{"Tempo restante"};
    QTest::newRow("record holder") << "lblnome" << QStringList{"Il record  è di "};
    QTest::newRow("record score") << "lblpunti" << QStringList{"Il record  è di ", "con punti"};
    QTest::newRow("player") << "lblnome1" << QStringList{"Sfidante"};
    QTest::newRow("a title") << "Label6" << QStringList{};
}

// Each value in view names its titles as its labels, and each title names
// the value as labelled by it, so that a screen reader reads them together;
// the value itself still reads as it shows.
void TestWindow::valuesAreReadWithTheirTitles()
{
    QFETCH(QString, value);
    QFETCH(QStringList, titles);
    Gara g;
    g.scrivi("avelmor.txt", "12\r\n");
    g.scrivi("velmor.txt", "Carla\r\n");
    g.avvia(QStringLiteral("Anna"));
    QWidget* shown = live(g.tavola, value);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(shown);
    QCOMPARE(iface->text(QAccessible::Name), qobject_cast<QLabel*>(shown)->text());
    QStringList read;
    for (const auto& [title, relation] : iface->relations(QAccessible::Label)) {
        QCOMPARE(relation, QAccessible::Label);
        read << title->text(QAccessible::Name);
        const auto back = title->relations(QAccessible::Labelled);
        QVERIFY(std::any_of(back.begin(), back.end(), [shown](const auto& r) {
            return r.first->object() == shown && r.second == QAccessible::Labelled;
        }));
    }
    QCOMPARE(read, titles);
    QVERIFY(iface->relations(QAccessible::Controlled).isEmpty());
}

void TestWindow::tabMovesAmongVisibleEnabledButtons()
{
    Gara g;
    g.avvia();
    g.tavola.window()->activateWindow();
    QCoreApplication::processEvents();
    const auto tour = [&g](int steps) {
        QStringList names;
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            names << QApplication::focusWidget()->objectName();
        }
        return names;
    };
    // At the first show cmdExit is the only stop.
    QCOMPARE(tour(2), (QStringList{"cmdExit", "cmdExit"}));

    for (kit::CommandButton* b : {&g.tavola.paricmd, &g.tavola.paricmd1, &g.tavola.paricmd2, &g.tavola.disparicmd,
                                  &g.tavola.disparicmd1, &g.tavola.disparicmd2})
        b->setVisible(true);
    live(g.tavola, QStringLiteral("disparicmd2"))->setFocus();
    QCOMPARE(tour(7), (QStringList{"disparicmd", "paricmd", "cmdExit", "paricmd1", "paricmd2", "disparicmd1",
                                   "disparicmd2"}));
    g.tavola.paricmd1.setVisible(false);
    g.tavola.disparicmd.setVisible(false);
    QCOMPARE(tour(5), (QStringList{"paricmd", "cmdExit", "paricmd2", "disparicmd1", "disparicmd2"}));
}

void TestWindow::spaceOnATargetPressesIt()
{
    Gara g;
    g.avvia();
    g.tavola.paricmd.setVisible(true);
    const kit::Integer before = g.tavola.punti;
    QTest::keyClick(live(g.tavola, QStringLiteral("paricmd")), Qt::Key_Space);
    QCOMPARE(g.tavola.punti, kit::Integer(before + 1));
    QVERIFY(!g.tavola.paricmd.visible());
}

// Inizio has no handler: pressed by the mouse, the keyboard or a screen
// reader it changes nothing.
void TestWindow::inizioDoesNothing()
{
    Gara g;
    g.avvia();
    g.tavola.Inizio.setVisible(true);
    const qsizetype boxes = g.t.dialogs.boxes.size();
    const QString score = g.tavola.Punteggio.caption();
    QTest::mouseClick(live(g.tavola, QStringLiteral("Inizio")), Qt::LeftButton);
    QTest::keyClick(live(g.tavola, QStringLiteral("Inizio")), Qt::Key_Space);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(live(g.tavola, QStringLiteral("Inizio")));
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(g.t.dialogs.boxes.size(), boxes);
    QCOMPARE(g.tavola.Punteggio.caption(), score);
    QVERIFY(!backgroundClicked(g));
    QVERIFY(!g.tavola.hasEnded());
}

// Names come from outside: they show exactly as typed, markup and "&" too,
// and a long one runs past the right edge.
void TestWindow::namesShowExactlyAsTyped()
{
    const QString player = QStringLiteral("<b>Lu&ca</b> &amp; Co");
    Gara g;
    g.scrivi("avelmor.txt", "12\r\n");
    g.scrivi("velmor.txt", "<i>Ed&o</i>\r\n");
    g.avvia(player);
    auto* nome1 = qobject_cast<kit::LabelWidget*>(live(g.tavola, QStringLiteral("lblnome1")));
    auto* nome = qobject_cast<kit::LabelWidget*>(live(g.tavola, QStringLiteral("lblnome")));
    QCOMPARE(nome1->text(), player);
    QCOMPARE(nome1->textFormat(), Qt::PlainText);
    // Measured as the text it is, tags included.
    QVERIFY(qAbs(nome1->width() - nome1->fontMetrics().horizontalAdvance(player)) <= 2);
    QCOMPARE(accessibleName(nome1), player);
    QCOMPARE(nome->text().split(u'\n').first(), QStringLiteral("<i>Ed&o</i>"));
    QCOMPARE(nome->textFormat(), Qt::PlainText);
    // No access key is made of a name.
    QTest::keyClick(nome1, Qt::Key_C, Qt::AltModifier);
    QTest::keyClick(nome1, Qt::Key_O, Qt::AltModifier);
    QVERIFY(!g.tavola.hasEnded());

    Gara long_;
    long_.avvia(QString(40, u'W'));
    QWidget* label = live(long_.tavola, QStringLiteral("lblnome1"));
    QCOMPARE(label->pos(), QPoint(128, 304));
    QVERIFY(label->geometry().right() > 608);
    // With blanks too it stays on one line and runs past the edge.
    Gara spaced;
    spaced.avvia(QStringLiteral("Anna Maria ").repeated(12).trimmed());
    QCOMPARE(live(spaced.tavola, QStringLiteral("lblnome1"))->height(), label->height());
    QVERIFY(live(spaced.tavola, QStringLiteral("lblnome1"))->geometry().right() > 608);
}

void TestWindow::accessibleNamesFollowCaptions()
{
    Gara g;
    g.avvia();
    QCOMPARE(accessibleName(live(g.tavola, QStringLiteral("cmdExit"))), QStringLiteral("Exit"));
    QCOMPARE(accessibleName(live(g.tavola, QStringLiteral("cmdNext"))), QStringLiteral("Clicca per iniziare"));
    QCOMPARE(accessibleName(live(g.tavola, QStringLiteral("Label6"))), QStringLiteral("Punti complessivi"));
    QCOMPARE(accessibleName(live(g.tavola, QStringLiteral("lblconto"))), QStringLiteral("00:15:00"));
    g.tavola.Timer1.fire();
    QCOMPARE(accessibleName(live(g.tavola, QStringLiteral("lblconto"))), QStringLiteral("00:14:59"));
    g.tavola.disparicmd1.setCaption(QStringLiteral("4&5"));
    QCOMPARE(accessibleName(live(g.tavola, QStringLiteral("disparicmd1"))), QStringLiteral("45"));
    QCOMPARE(accessibleName(live(g.tavola, QStringLiteral("Punteggio"))), g.tavola.Punteggio.caption());

    // The menu bar reads its entries, and a menu its items.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(g.tavola.window()->menuBar());
    QCOMPARE(bar->childCount(), 4);
    QCOMPARE(bar->child(2)->text(QAccessible::Name), QStringLiteral("Nuovo gioco"));
    QAccessibleInterface* help =
        QAccessible::queryAccessibleInterface(g.tavola.window()->menuBar()->actions().at(3)->menu());
    QCOMPARE(help->child(1)->text(QAccessible::Name), QStringLiteral("Ogni errore  ti farà perdere 4 punti."));

    // The buttons' own interface: it knows the default button, and its press
    // runs the Click.
    QAccessibleInterface* inizio = QAccessible::queryAccessibleInterface(live(g.tavola, QStringLiteral("Inizio")));
    QVERIFY(inizio->state().defaultButton);
    QCOMPARE(inizio->role(), QAccessible::Button);
    QAccessibleInterface* exit = QAccessible::queryAccessibleInterface(live(g.tavola, QStringLiteral("cmdExit")));
    QCOMPARE(exit->text(QAccessible::Accelerator), QKeySequence(Qt::ALT | Qt::Key_X).toString(QKeySequence::NativeText));
    exit->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(g.tavola.hasEnded());
}

// The standard buttons of real boxes read as an Italian desktop shows them.
void TestWindow::boxesSpeakItalian()
{
    kit::QtDialogs dialogs;
    QStringList seen;
    const auto readAndPress = [&seen](const QString& press) {
        QTimer::singleShot(0, [&seen, press] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
                seen << b->text().remove(u'&');
                if (b->text().remove(u'&') == press)
                    QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
            }
        });
    };
    readAndPress(QStringLiteral("No"));
    QCOMPARE(dialogs.msgBox(QStringLiteral("INIZIAMO UNA NUOVA GARA  ?"), kit::mbYesNo + kit::mbQuestion,
                            QStringLiteral("Quorvia")),
             kit::mbResultNo);
    seen.sort();
    QCOMPARE(seen, (QStringList{"No", "Sì"}));

    seen.clear();
    readAndPress(QStringLiteral("Annulla"));
    QCOMPARE(dialogs.inputBox(QStringLiteral("Come ti chiami?"), QStringLiteral("Quorvia")), QString());
    QVERIFY2(seen.contains(QStringLiteral("Annulla")), qPrintable(seen.join(u',')));
}

void TestWindow::longNameWrapsInsideTheScreen_data()
{
    QTest::addColumn<int>("letters");
    QTest::addColumn<double>("screens");
    QTest::newRow("300 letters") << 300 << 0.0;
    // A name a little narrower than the screen, which the box's margins
    // would push past its edges.
    QTest::newRow("nearly the screen's width") << 0 << 0.97;
}

// A long name without a blank: the greeting keeps inside the width of the
// screen, narrower than it, and shows the whole name.
void TestWindow::longNameWrapsInsideTheScreen()
{
    QFETCH(int, letters);
    QFETCH(double, screens);
    if (screens > 0) {
        const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
        letters = int(screens * screen / QFontMetricsF(QApplication::font("QMessageBox")).horizontalAdvance(u'W'));
    }
    RealBoxes boxes;
    boxes.name = QString(letters, u'W');
    TestPlatform t;
    t.platform.dialogs = &boxes;
    game::Tavola tavola(t.platform);
    tavola.start();
    QCOMPARE(boxes.seen.size(), 1);
    const RealBoxes::Seen& greeting = boxes.seen.first();
    QVERIFY2(greeting.frame.left() >= greeting.screen.left() && greeting.frame.right() <= greeting.screen.right(),
             qPrintable(QStringLiteral("box %1 wide at %2 on a screen %3 wide")
                            .arg(greeting.frame.width()).arg(greeting.frame.x()).arg(greeting.screen.width())));
    QVERIFY(greeting.frame.width() < greeting.screen.width());
    QVERIFY(greeting.shownText.contains(boxes.name));
    QVERIFY2(greeting.textFits, "the name is cut");
}

void TestWindow::boxesAreCentredOnTheWindow_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("the window has the keyboard") << "active";
    // The countdown can end the game while the player is in another program,
    // or while the window is minimised: then the boxes stand alone in the
    // middle of the screen, where a window manager cannot hide them with it.
    QTest::newRow("another window has the keyboard") << "elsewhere";
    QTest::newRow("the window is minimised") << "minimised";
}

// The warning of a wrong hit, the goodbye and the congratulation of a record
// all open in the middle of the game window; the greeting, before the window
// shows, and every box while it is minimised in the middle of the screen.
void TestWindow::boxesAreCentredOnTheWindow()
{
    QFETCH(QString, state);
    RealBoxes boxes;
    TestPlatform t;
    t.platform.dialogs = &boxes;
    QFile record(t.recordFile("avelmor.txt"));
    QVERIFY(record.open(QIODevice::WriteOnly));
    record.write("-5\r\n");
    record.close();
    game::Tavola tavola(t.platform);
    tavola.start();
    QCOMPARE(boxes.seen.size(), 1);
    tavola.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(tavola.window()));
    QWidget other;
    if (state == QLatin1String("elsewhere")) {
        other.setGeometry(600, 20, 150, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    const QPoint centre = tavola.window()->frameGeometry().center();
    const bool minimised = state == QLatin1String("minimised");
    if (minimised) {
        tavola.window()->setWindowState(Qt::WindowMinimized);
        QCoreApplication::processEvents();
        QVERIFY(tavola.window()->isMinimized());
    } else {
        tavola.disparicmd.setVisible(true);
        tavola.disparicmd.click();
    }
    tavola.cmdExit.click();
    QVERIFY(tavola.hasEnded());
    QCOMPARE(boxes.seen.size(), minimised ? 3 : 4);
    QCOMPARE(boxes.seen.last().prompt, QStringLiteral("Ok ho registrato il tuo record, C A M P I O N E\""));
    for (qsizetype i = 0; i < boxes.seen.size(); ++i) {
        const RealBoxes::Seen& box = boxes.seen[i];
        const QPoint middle = i == 0 || minimised ? box.screen.center() : centre;
        // As far as the screen allows: a box is kept whole on the screen,
        // which at twice the scale is smaller than the window.
        const QSize half = box.frame.size() / 2;
        const QPoint want(qBound(box.screen.left() + half.width(), middle.x(), box.screen.right() - half.width()),
                          qBound(box.screen.top() + half.height(), middle.y(), box.screen.bottom() - half.height()));
        const QPoint off = box.frame.center() - want;
        QVERIFY2(off.manhattanLength() <= 4,
                 qPrintable(QStringLiteral("\"%1\" is %2, %3 off the middle of the %4")
                                .arg(box.prompt.trimmed()).arg(off.x()).arg(off.y())
                                .arg(i == 0 || minimised ? "screen" : "window")));
    }
}

// A new game unloads the window before it asks the name: the name box and the
// greeting stand alone in the middle of the screen, as at the start, and the
// name typed there is the one shown.
void TestWindow::newGameBoxesStandAlone()
{
    RealBoxes boxes;
    boxes.realInput = true;
    TestPlatform t;
    t.platform.dialogs = &boxes;
    game::Tavola tavola(t.platform);
    tavola.start();
    QCOMPARE(boxes.seen.size(), 2);
    boxes.name = QStringLiteral("Bruno");
    tavola.Next.click();
    QVERIFY(tavola.isLoaded());
    QVERIFY(!tavola.hasEnded());
    QCOMPARE(tavola.lblnome1.caption(), QStringLiteral("Bruno"));
    QCOMPARE(boxes.seen.size(), 5);
    QCOMPARE(boxes.seen[3].prompt, QStringLiteral("Come ti chiami?"));
    for (const qsizetype i : {0, 1, 3, 4}) {
        const RealBoxes::Seen& box = boxes.seen[i];
        const QPoint off = box.frame.center() - box.screen.center();
        QVERIFY2(off.manhattanLength() <= 4, qPrintable(QStringLiteral("\"%1\" is %2, %3 off the middle of the screen")
                                                              .arg(box.prompt.trimmed()).arg(off.x()).arg(off.y())));
    }
}

// Nothing is laid out in physical pixels; the persistent image has one pixel
// per device pixel. Run also with QT_SCALE_FACTOR=2.
void TestWindow::persistentImageFollowsTheDevicePixelRatio()
{
    Gara g;
    g.avvia();
    kit::ClientArea* client = g.tavola.clientArea();
    const qreal dpr = client->devicePixelRatioF();
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2"))
        QCOMPARE(dpr, 2.0);
    QCOMPARE(client->size(), QSize(608, 672));
    QCOMPARE(g.tavola.image().devicePixelRatio(), dpr);
    QCOMPARE(g.tavola.image().size(), QSize(608, 672) * dpr);
    QCOMPARE(live(g.tavola, QStringLiteral("cmdExit"))->geometry(), QRect(408, 0, 209, 49));
    // A filled box over the whole client area covers every device pixel.
    g.tavola.setScaleMode(kit::scalePixels);
    g.tavola.line(0, 0, 608, 672, 0x0000FF, kit::lineFilledBox);
    const QImage& image = g.tavola.image();
    QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(0, 0), QColor(255, 0, 0));
}

// What the screen shows at a point of the client area, once the queued
// updates are done.
QColor onScreen(kit::Form& form, QPoint at)
{
    // The queued update asks for a paint, which the next pass paints.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    kit::FormWindow* w = form.window();
    const QImage shot = w->screen()->grabWindow(w->winId()).toImage();
    // The shot is in device pixels from the window's corner (at twice the
    // scale the offscreen desktop gives only its first quarter).
    const QPoint device = (form.clientArea()->mapTo(w, at) * w->devicePixelRatioF());
    return shot.valid(device) ? shot.pixelColor(device) : QColor();
}

// Every repaint reaches the screen when the handler has returned, without
// anything else making the window paint.
void TestWindow::repaintReachesTheScreen()
{
    Gara g;
    g.avvia();
    for (const QList<float>& tint : {QList<float>{0.35f, 0.0f}, QList<float>{0.95f, 0.55f}}) {
        for (float d : tint)
            g.t.random.draw(d);
        g.tavola.cmdNext_Click();
        const QColor tinted(20 * int(tint[0] * 10), 20 * int(tint[1] * 10), 0);
        // Two points of the background with no control on them.
        for (const QPoint at : {QPoint(200, 150), QPoint(280, 300)}) {
            const QColor band = g.tavola.image().pixelColor(at * g.tavola.image().devicePixelRatio());
            QCOMPARE(QColor(band.red(), band.green(), 0), tinted);
            QCOMPARE(onScreen(g.tavola, at), band);
        }
    }
    // A target that hides uncovers the background beneath it, and only that
    // part of the window is painted again.
    g.tavola.paricmd.setVisible(true);
    const QPoint under = live(g.tavola, QStringLiteral("paricmd"))->geometry().center();
    QVERIFY(onScreen(g.tavola, under) != g.tavola.image().pixelColor(under * g.tavola.image().devicePixelRatio()));
    g.tavola.paricmd.setVisible(false);
    QCOMPARE(onScreen(g.tavola, under), g.tavola.image().pixelColor(under * g.tavola.image().devicePixelRatio()));
}

// The player drags the border: what was drawn stays on screen as the window
// grows, shrinks and grows again, on one side or both, and the next repaint
// covers all of the larger client area.
void TestWindow::drawingSurvivesResizing()
{
    Gara g;
    g.avvia();
    kit::FormWindow* w = g.tavola.window();
    const QSize designed = w->size();
    // Where the window asks for a fixed size (KWin, sway) a desktop may
    // still override it: lifted here, as such a desktop would.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const auto settle = [] {
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
    };
    const auto repaint = [&g](float red) {
        g.t.random.draws({red, 0.5f});
        g.tavola.cmdNext_Click();
    };
    // The window paints the persistent image; what lies outside it is never
    // painted at all.
    const auto drawn = [&g](QPoint at) {
        const QImage& image = g.tavola.image();
        const QPoint device = at * image.devicePixelRatio();
        return image.valid(device) ? image.pixelColor(device) : QColor();
    };
    repaint(0.35f);
    const QPoint old(300, 300);
    const QColor first = drawn(old);
    QCOMPARE(first.red(), 60);

    // Taller: the old drawing stays; a repaint covers the new rows.
    w->resize(designed + QSize(0, 60));
    settle();
    QCOMPARE(g.tavola.clientArea()->height(), 672 + 60);
    QCOMPARE(drawn(old), first);
    repaint(0.75f);
    const QPoint low(300, 672 + 30);
    const QColor lowBand = drawn(low);
    QCOMPARE(lowBand.red(), 140);

    // Back to the design height and wider: the rows below are kept for when
    // the window grows again.
    w->resize(designed + QSize(80, 0));
    settle();
    QCOMPARE(g.tavola.clientArea()->width(), 608 + 80);
    w->resize(designed + QSize(80, 60));
    settle();
    QCOMPARE(drawn(low), lowBand);
    repaint(0.15f);
    const QPoint right(608 + 40, 300);
    QCOMPARE(drawn(right).red(), 20);
    QCOMPARE(drawn(right), drawn(QPoint(10, 300)));
}

// The whole form at the largest size that fits its screen's available area,
// in proportion; at the design's size, and at the design's place if asked,
// where it fits.
void fitsItsScreen(Gara& g, bool atTheDesignsPlace)
{
    kit::FormWindow* w = g.tavola.window();
    kit::ClientArea* client = g.tavola.clientArea();
    const QRect available = w->screen()->availableGeometry();
    // Inside the area, and the room kept for the desktop's frame too.
    QVERIFY(available.marginsRemoved({8, 40, 8, 8}).contains(w->geometry()));
    QVERIFY2(available.contains(w->frameGeometry()),
             qPrintable(QStringLiteral("window at %1,%2 %3x%4 on %5x%6").arg(w->frameGeometry().x())
                            .arg(w->frameGeometry().y()).arg(w->frameGeometry().width())
                            .arg(w->frameGeometry().height()).arg(available.width()).arg(available.height())));
    const double factor = client->height() / 672.0;
    qInfo("client area %dx%d, window %dx%d on %dx%d", client->width(), client->height(),
          w->frameGeometry().width(), w->frameGeometry().height(), available.width(), available.height());
    QVERIFY(factor <= 1.0);
    // In proportion: across as down, the controls' places and sizes.
    QVERIFY(std::abs(client->width() - 608 * factor) <= 1.0);
    const kit::FormDesign& design = kit::TavolaForm::tavolaDesign();
    for (const kit::ControlDesign& d : design.controls) {
        if (d.kind == kit::ControlKind::Timer)
            continue;
        // An AutoSize label takes its caption's size in its font.
        if (d.autoSize) {
            QWidget* l = live(g.tavola, QString::fromLatin1(d.name));
            QVERIFY2(l->size() == l->sizeHint(), d.name);
            continue;
        }
        const QRect got = live(g.tavola, QString::fromLatin1(d.name))->geometry();
        const QRectF want(d.left / 15.0 * factor, d.top / 15.0 * factor, d.width / 15.0 * factor,
                          d.height / 15.0 * factor);
        QVERIFY2(std::abs(got.x() - want.x()) <= 1 && std::abs(got.y() - want.y()) <= 1
                     && std::abs(got.width() - want.width()) <= 1 && std::abs(got.height() - want.height()) <= 1,
                 d.name);
    }
    // Text is set in a font of the smaller size (drawn from its outlines,
    // so it stays crisp), and a button's picture is drawn at its size.
    for (const char* name : {"cmdExit", "lblconto", "Label6", "Punteggio"}) {
        const auto d = std::find_if(design.controls.begin(), design.controls.end(),
                                     [name](const kit::ControlDesign& c) { return qstrcmp(c.name, name) == 0; });
        const double want = d->font.points * 96.0 / 72.0 * factor;
        QVERIFY2(std::abs(QFontInfo(live(g.tavola, QString::fromLatin1(name))->font()).pixelSize() - want) <= 0.5,
                 name);
    }
    const auto* exit = qobject_cast<kit::ButtonWidget*>(live(g.tavola, QStringLiteral("cmdExit")));
    QVERIFY(std::abs(exit->shownPicture().deviceIndependentSize().width() - 32 * factor) <= 0.5);
    QCOMPARE(exit->shownPicture().devicePixelRatio(), w->devicePixelRatioF());
    // The largest such size: at the design's, or filling the available
    // area in one direction but for the room kept for the desktop's frame
    // (a title bar of up to 40 pixels, borders of up to 8).
    const QSize spare = available.size() - w->frameGeometry().size();
    if (factor < 1.0)
        QVERIFY2(spare.width() <= 16 || spare.height() <= 48,
                 qPrintable(QStringLiteral("%1 x %2 to spare").arg(spare.width()).arg(spare.height())));
    else if (atTheDesignsPlace)
        QCOMPARE(client->mapToGlobal(QPoint(0, 0)), QPoint(57, 68));
    // The form's units are the design's: the client area is as many twips
    // and points high as designed, and the repaint's gradient still covers
    // it from its first row to its last.
    g.tavola.setScaleMode(kit::scaleTwips);
    QVERIFY(std::abs(g.tavola.scaleHeight() - 10080) <= g.tavola.fromPixelsY(1));
    g.tavola.setScaleMode(kit::scalePoints);
    QVERIFY(std::abs(g.tavola.scaleHeight() - 504) <= g.tavola.fromPixelsY(1));
    g.t.random.draws({0.35f, 0.5f});
    g.tavola.cmdNext_Click();
    const QImage& image = g.tavola.image();
    const int last = int(client->height() * image.devicePixelRatio()) - 1;
    QCOMPARE(image.pixelColor(0, 0).blue(), 0);
    QCOMPARE(image.pixelColor(0, last).blue(), 255);
    QCOMPARE(image.pixelColor(int(client->width() * image.devicePixelRatio()) - 1, last).blue(), 255);
}

// Run on screens of several sizes and scales (tst_window_fit_*), where the
// design does not fit, as well as in the other runs, where it does.
void TestWindow::formFitsTheScreen()
{
    Gara g;
    g.avvia();
    fitsItsScreen(g, true);
}

void TestWindow::formFitsAgainWhenItsScreenChanges_data()
{
    // The screen moved to, by name; none: the window stays.
    QTest::addColumn<QString>("screen");
    QTest::newRow("its available area shrinks and grows back") << QString();
    QTest::newRow("moved to a smaller screen of twice the ratio and back") << "small";
    // Where the client area's width at the new scale rounds to a pixel more
    // than the drawing's: the drawing fills it still.
    QTest::newRow("moved to a screen where the drawing's width rounds short") << "odd";
}

// The screen's resolution or panels change, or the player moves the window
// to another screen (tst_window_two_screens): the form is drawn again at the
// size that fits there, controls, fonts, pictures and the persistent drawing
// in proportion, a target where the game put it in twips, and at the
// design's size again where that fits once more, its drawing as it was.
void TestWindow::formFitsAgainWhenItsScreenChanges()
{
    QFETCH(QString, screen);
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto named = std::find_if(screens.begin(), screens.end(), [&](QScreen* s) { return s->name() == screen; });
    const bool anotherScreen = !screen.isEmpty();
    if (anotherScreen && named == screens.end())
        QSKIP("no such screen");
    Gara g;
    g.avvia();
    kit::FormWindow* w = g.tavola.window();
    const QSize designed = w->size();
    QScreen* first = w->screen();
    QScreen* other = anotherScreen ? *named : first;
    const QRect whole = first->handle()->geometry(), available = first->handle()->availableGeometry();
    const auto restore = qScopeGuard([&] {
        QWindowSystemInterface::handleScreenGeometryChange(first, whole, available);
        QCoreApplication::processEvents();
    });
    const auto settle = [] {
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::processEvents();
    };
    g.t.random.draws({0.35f, 0.5f});
    g.tavola.cmdNext_Click();
    g.tavola.setScaleMode(kit::scaleTwips);
    g.tavola.paricmd.setVisible(true);
    g.tavola.paricmd.setLeft(3000);
    g.tavola.paricmd.setTop(4500);
    // The persistent drawing down the client area, as a share of its height.
    const auto drawnAt = [&g](double share) {
        const QImage& image = g.tavola.image();
        return image.pixelColor(4, int(g.tavola.clientArea()->height() * share * image.devicePixelRatio()));
    };
    const QColor upper = drawnAt(0.25), lower = drawnAt(0.8);
    const auto away = [&] {
        if (anotherScreen) {
            w->move(other->availableGeometry().topLeft() + QPoint(20, 20));
        } else {
            // 460 pixels of 672 and a menu bar high, a panel 40 pixels high.
            const double native = double(whole.height()) / first->geometry().height();
            QWindowSystemInterface::handleScreenGeometryChange(
                first, QRect(whole.topLeft(), QSize(whole.width(), int(500 * native))),
                QRect(whole.topLeft(), QSize(whole.width(), int(460 * native))));
        }
        settle();
    };
    const auto back = [&] {
        if (anotherScreen)
            w->move(first->availableGeometry().topLeft() + QPoint(40, 60));
        else
            QWindowSystemInterface::handleScreenGeometryChange(first, whole, available);
        settle();
    };

    // A menu open across the change is closed, not left where the window's
    // old size put it.
    QAction* game = w->menuBar()->actions().first();
    w->menuBar()->setActiveAction(game);
    QVERIFY(game->menu()->isVisible());
    away();
    QCOMPARE(w->screen(), anotherScreen ? other : first);
    QVERIFY(!game->menu()->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY2(g.tavola.clientArea()->height() < 672,
             qPrintable(QStringLiteral("client area %1 high").arg(g.tavola.clientArea()->height())));
    QVERIFY(std::abs(g.tavola.paricmd.left() - 3000) <= g.tavola.fromPixelsX(1));
    QVERIFY(std::abs(g.tavola.paricmd.top() - 4500) <= g.tavola.fromPixelsY(1));
    // The drawing kept, in proportion, in the new device pixels; the bands
    // of the gradient blend where they meet.
    QCOMPARE(g.tavola.image().devicePixelRatio(), w->devicePixelRatioF());
    QVERIFY(g.tavola.image().size().height() >= g.tavola.clientArea()->height() * w->devicePixelRatioF());
    for (const auto& [share, was] : {std::pair{0.25, upper}, std::pair{0.8, lower}}) {
        const QColor now = drawnAt(share);
        QVERIFY2(std::abs(now.blue() - was.blue()) <= 4 && std::abs(now.red() - was.red()) <= 4,
                 qPrintable(QStringLiteral("at %1 of the height %2, was %3").arg(share).arg(now.name(), was.name())));
    }
    const kit::FormDesign& design = kit::TavolaForm::tavolaDesign();
    const auto paricmd = std::find_if(design.controls.begin(), design.controls.end(),
                                      [](const kit::ControlDesign& c) { return qstrcmp(c.name, "paricmd") == 0; });
    g.tavola.paricmd.setLeft(kit::Single(paricmd->left));
    g.tavola.paricmd.setTop(kit::Single(paricmd->top));
    g.tavola.paricmd.setVisible(false);
    g.tavola.setScaleMode(kit::scalePoints);
    fitsItsScreen(g, false);
    if (QTest::currentTestFailed())
        return;

    // What is drawn away is the drawing from then on: back, it is there.
    g.tavola.setScaleMode(kit::scaleTwips);
    g.tavola.line(0, 0, 600, 600, kit::rgb(255, 0, 0), kit::lineFilledBox);
    back();
    QCOMPARE(w->size(), designed);
    QCOMPARE(g.tavola.image().pixelColor(20, 20), QColor(Qt::red));
    fitsItsScreen(g, false);
    if (QTest::currentTestFailed())
        return;

    // Away and back again and again, nothing drawn between: back at the
    // design's size the client area shows what it showed, pixel for pixel,
    // and away the drawing reaches its last row and column unblended.
    const auto corners = [&g] {
        const QImage& image = g.tavola.image();
        const QSize client = g.tavola.clientArea()->size() * image.devicePixelRatio();
        return std::pair{image.pixelColor(4, client.height() - 1),
                         image.pixelColor(client.width() - 1, client.height() - 1)};
    };
    const QImage shown = g.tavola.clientArea()->grab().toImage();
    const QColor bottom = corners().first;
    for (int trip = 1; trip <= 5; ++trip) {
        away();
        const auto [left, right] = corners();
        for (const QColor& last : {left, right})
            QVERIFY2(std::abs(last.red() - bottom.red()) <= 3 && std::abs(last.green() - bottom.green()) <= 3
                         && std::abs(last.blue() - bottom.blue()) <= 3,
                     qPrintable(QStringLiteral("trip %1: last row %2 to %3, drawn %4")
                                    .arg(trip).arg(left.name(), right.name(), bottom.name())));
        back();
        QVERIFY2(g.tavola.clientArea()->grab().toImage() == shown, qPrintable(QStringLiteral("trip %1").arg(trip)));
    }
}

void TestWindow::captionsLieOnTheFace_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("cmdExit") << "cmdExit";
    QTest::newRow("cmdNext") << "cmdNext";
}

// A graphical button's caption lies whole on its face, below its picture,
// at whatever size the form is drawn (run in the tst_window_fit_* runs as
// well): the pixels that change with the caption's colour lie inside the
// bevel, under the picture's lowest row, and span the caption's letters.
void TestWindow::captionsLieOnTheFace()
{
    QFETCH(QString, button);
    Gara g;
    g.avvia();
    auto* b = qobject_cast<kit::ButtonWidget*>(live(g.tavola, button));
    const auto painted = [b](QColor caption) {
        QPalette palette = b->palette();
        palette.setColor(QPalette::All, QPalette::ButtonText, caption);
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, caption);
        b->setPalette(palette);
        return b->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QPalette designed = b->palette();
    const QImage black = painted(Qt::black);
    const QImage white = painted(Qt::white);
    // The same painting with a clear picture of the same size.
    const QPixmap shown = b->shownPicture();
    QPixmap clear(shown.size());
    clear.setDevicePixelRatio(shown.devicePixelRatio());
    clear.fill(Qt::transparent);
    b->setPictures(clear, clear, clear);
    const QImage bare = painted(Qt::white);
    b->setPalette(designed);
    // The rows and columns where two paintings differ, in device pixels.
    const auto difference = [](const QImage& one, const QImage& other) {
        QRect r;
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x)
                if (one.pixel(x, y) != other.pixel(x, y))
                    r |= QRect(x, y, 1, 1);
        return r;
    };
    const QRect text = difference(black, white);
    const QRect picture = difference(white, bare);
    const qreal ratio = black.devicePixelRatio();
    // The bevel is two pixels wide on every side.
    const QRect inside = QRect(QPoint(0, 0), black.size()).adjusted(int(2 * ratio), int(2 * ratio),
                                                                     -int(2 * ratio), -int(2 * ratio));
    const QString caption = b->text();
    const QRectF letters = QFontMetricsF(b->font()).tightBoundingRect(QString(caption).remove(u'&'));
    const QString where = QStringLiteral("caption at %1,%2 %3x%4, picture down to %5, face %6x%7, letters %8 high")
                              .arg(text.x()).arg(text.y()).arg(text.width()).arg(text.height())
                              .arg(picture.bottom()).arg(black.width()).arg(black.height())
                              .arg(letters.height() * ratio);
    QVERIFY2(!picture.isEmpty(), qPrintable(where));
    QVERIFY2(inside.contains(text), qPrintable(where));
    QVERIFY2(text.top() > picture.bottom(), qPrintable(where));
    QVERIFY2(text.height() >= letters.height() * ratio - ratio, qPrintable(where));
}

// Every entry of the menu bar shows whole in the bar, "Nuovo gioco" and
// "Help" too, at the design's size and wherever the form is drawn smaller
// (tst_window_fit_*), in a font no smaller than the form's buttons have.
void TestWindow::menuBarShowsEveryEntry()
{
    Gara g;
    g.avvia();
    QMenuBar* bar = g.tavola.window()->menuBar();
    for (QAction* a : bar->actions()) {
        const QRect r = bar->actionGeometry(a);
        QVERIFY2(!r.isEmpty() && bar->rect().contains(r) && r.width() >= bar->fontMetrics().horizontalAdvance(a->text()),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in a bar %6 wide").arg(a->text()).arg(r.x()).arg(r.y())
                                .arg(r.width()).arg(r.height()).arg(bar->width())));
    }
    QVERIFY(QFontInfo(bar->font()).pixelSize() >= QFontInfo(live(g.tavola, QStringLiteral("cmdExit"))->font()).pixelSize());
}

void TestWindow::buttonPicturesArePainted_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("picture");
    QTest::newRow("cmdExit, its picture") << "cmdExit" << int(kit::Picture::ExitPicture);
    QTest::newRow("disabled cmdNext, its disabled picture") << "cmdNext" << int(kit::Picture::NextDisabledPicture);
}

// The picture is on the painted face, drawn for the screen's device pixels
// (run at twice and three times the scale too): every opaque device pixel of
// the picture drawn at the window's device pixel ratio shows, in place,
// somewhere on the button, not a picture of fewer pixels stretched.
void TestWindow::buttonPicturesArePainted()
{
    QFETCH(QString, button);
    QFETCH(int, picture);
    Gara g;
    g.avvia();
    auto* b = qobject_cast<kit::ButtonWidget*>(live(g.tavola, button));
    const QImage face = b->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = b->devicePixelRatioF();
    QCOMPARE(face.size(), (QSizeF(b->size()) * ratio).toSize());
    const int size = b->shownPicture().deviceIndependentSize().toSize().width();
    const QImage want = imageOf(kit::Look::picture(kit::Picture(picture), size, ratio));
    QCOMPARE(want.size(), QSize(std::lround(size * ratio), std::lround(size * ratio)));
    const auto foundAt = [&](int ox, int oy) {
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                if (qAlpha(want.pixel(x, y)) == 255 && (face.pixel(ox + x, oy + y) | 0xFF000000u) != want.pixel(x, y))
                    return false;
        return true;
    };
    bool found = false;
    for (int oy = 0; oy + want.height() <= face.height() && !found; ++oy)
        for (int ox = 0; ox + want.width() <= face.width() && !found; ++ox)
            found = foundAt(ox, oy);
    QVERIFY(found);
}

// Held down, a target's face is drawn sunken: its top-left edge dark where
// the raised face has it light.
void TestWindow::pressedTargetLooksPressed()
{
    Gara g;
    g.avvia();
    g.tavola.paricmd.setVisible(true);
    QWidget* b = live(g.tavola, QStringLiteral("paricmd"));
    const auto edge = [b] {
        const QImage image = b->grab().toImage();
        return image.pixelColor(0, image.height() / 2).lightness();
    };
    const int raised = edge();
    QTest::mousePress(b, Qt::LeftButton);
    const int sunken = edge();
    QTest::mouseRelease(b, Qt::LeftButton);
    QVERIFY2(sunken < raised, qPrintable(QStringLiteral("raised %1, pressed %2").arg(raised).arg(sunken)));
}

// "E&xit" is painted as "Exit" with the x underlined: it differs from a
// plain "Exit" by the underline alone, a line no wider than the x.
void TestWindow::accessKeyIsUnderlinedNotShown()
{
    Gara g;
    g.avvia();
    auto* exit = qobject_cast<kit::ButtonWidget*>(live(g.tavola, QStringLiteral("cmdExit")));
    const QImage withKey = exit->grab().toImage();
    exit->setText(QStringLiteral("Exit"));
    const QImage plain = exit->grab().toImage();
    QCOMPARE(withKey.size(), plain.size());
    int differing = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            differing += withKey.pixel(x, y) != plain.pixel(x, y);
    const qreal dpr = plain.devicePixelRatio();
    const int underline = int(exit->fontMetrics().horizontalAdvance(u'x') * dpr + 2) * int(2 * dpr);
    QVERIFY2(differing > 0 && differing <= underline,
             qPrintable(QStringLiteral("%1 pixels differ, an underline is at most %2").arg(differing).arg(underline)));
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
