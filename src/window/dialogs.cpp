#include "dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace kit {

int QtDialogs::msgBox(const QString& prompt, int buttons, const QString& title)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    // The prompt may carry the player's name: never read it as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(prompt);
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
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(prompt);
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue();
}

} // namespace kit
