#pragma once
// A text box of a form.

#include "control.h"

#include <QLineEdit>
#include <QPointer>

namespace kit {

class TextBox final : public Control {
public:
    TextBox(Form& form, const char* name) : Control(form, name) {}

    QString text() const;
    QLineEdit* widget() const;
    void attach(QObject* live) override;

private:
    QPointer<QLineEdit> m_widget;
};

} // namespace kit
