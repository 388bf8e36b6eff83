#include "dialogs.h"

#include "dialogtype.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBoundaryFinder>

namespace kit {

namespace {

// Shows nothing and lets a line break where it stands.
constexpr char16_t zeroWidthSpace = 0x200B;

// Half the width of the screen a box shows on: the widest a run of text
// without blanks may be before it breaks. With the icon and the margins the
// box then stays well inside the screen.
int widestRun(QWidget* box)
{
    const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().width() / 2 : 400;
}

// text, with a break allowed between any two characters of each run without
// blanks wider than limit in metrics. A label that wraps at blanks keeps such
// a run whole and grows to its width, past the edge of the screen (a long
// name typed without blanks): the run now wraps anywhere instead. Every other
// run is left as it is, and characters that make up one letter (a base and
// its accents) stay together.
QString breakLongRuns(const QString& text, const QFontMetrics& metrics, int limit, bool* changed)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype end = i;
        const bool blank = text[i].isSpace();
        while (end < text.size() && text[end].isSpace() == blank)
            ++end;
        const QString run = text.mid(i, end - i);
        if (blank || metrics.horizontalAdvance(run) <= limit) {
            out += run;
        } else {
            *changed = true;
            QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, run);
            qsizetype from = 0;
            for (qsizetype to = letters.toNextBoundary(); to > 0; to = letters.toNextBoundary()) {
                if (from > 0)
                    out += QChar(zeroWidthSpace);
                out += run.mid(from, to - from);
                from = to;
            }
        }
        i = end;
    }
    return out;
}

// Shows text in label, plain, wrapping a run that would make the box wider
// than half its screen.
void setPrompt(QLabel* label, QWidget* box, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    const int limit = widestRun(box);
    bool changed = false;
    const QString shown = breakLongRuns(text, label->fontMetrics(), limit, &changed);
    label->setText(shown);
    if (changed)
        label->setWordWrap(true);
}

} // namespace

int QtDialogs::msgBox(const QString& prompt, int buttons, const QString& title)
{
    // The box belongs to the owner the form names, not to whatever window is
    // active at this instant: right after another box closes no window is
    // active until the desktop hands the keyboard back, and a box without a
    // parent would open in the middle of the screen.
    QMessageBox box(owner());
    markAsDialog(box);
    box.setWindowTitle(title);
    // The prompt may carry the player's name: never read it as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(prompt);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        setPrompt(label, &box, prompt);
    if (buttons & mbQuestion)
        box.setIcon(QMessageBox::Question);
    else if ((buttons & 0x70) == mbCritical)
        box.setIcon(QMessageBox::Critical);
    if ((buttons & 0x7) == mbYesNo) {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        box.setDefaultButton((buttons & mbDefaultButton2) ? no : yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? mbResultYes : mbResultNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return mbResultOk;
}

QString QtDialogs::inputBox(const QString& prompt, const QString& title)
{
    QInputDialog dialog(owner());
    markAsDialog(dialog);
    dialog.setWindowTitle(title);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(prompt);
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == prompt)
            setPrompt(label, &dialog, prompt);
        else
            label->setTextFormat(Qt::PlainText);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue();
}

} // namespace kit
