#pragma once
// The modal boxes of the toolkit. The form reaches them only through this
// interface, so a test can answer them from a script.

#include <QPointer>
#include <QString>
#include <QWidget>

namespace kit {

// Button flags of a message box; the buttons value is a sum of them.
inline constexpr int mbOkOnly = 0;
inline constexpr int mbYesNo = 4;
inline constexpr int mbCritical = 16;
inline constexpr int mbQuestion = 32;
inline constexpr int mbDefaultButton2 = 256;
// Results of a message box.
inline constexpr int mbResultOk = 1;
inline constexpr int mbResultYes = 6;
inline constexpr int mbResultNo = 7;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows prompt in a modal box titled title, with the buttons the flags
    // ask for, and returns the result code of the button pressed. Texts are
    // plain: nothing in them is read as markup.
    virtual int msgBox(const QString& prompt, int buttons, const QString& title) = 0;
    // Shows a modal box with prompt, an empty text field, OK and Cancel; returns
    // the text typed, or empty text on Cancel.
    virtual QString inputBox(const QString& prompt, const QString& title) = 0;

    // The window the next boxes belong to: they are centred on it and stay
    // above it. Null (or a window since destroyed): they stand alone in the
    // middle of the screen.
    void setOwner(QWidget* owner) { m_owner = owner; }
    QWidget* owner() const { return m_owner; }

private:
    QPointer<QWidget> m_owner;
};

// The desktop's boxes, built on QMessageBox and QInputDialog. No box grows
// wider than its screen: a run of text without blanks that would not fit is
// allowed to break between any two characters.
class QtDialogs final : public Dialogs {
public:
    int msgBox(const QString& prompt, int buttons, const QString& title) override;
    QString inputBox(const QString& prompt, const QString& title) override;
};

} // namespace kit
