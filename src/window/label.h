/*
 * Holds a guarded pointer to the live widget, which turns null when Qt destroys it; the caption
 * itself is kept in the widget.
 */
#pragma once
// A label of a form.

#include "control.h"
#include "labelwidget.h"

#include <QPointer>

namespace kit {

class Label final : public Control {
public:
    Label(Form& form, const char* name) : Control(form, name) {}

    void setCaption(const QString& caption);
    QString caption() const;
    bool visible() const;

    LabelWidget* widget() const;
    void attach(QObject* live) override;

private:
    QPointer<LabelWidget> m_widget;
};

} // namespace kit
