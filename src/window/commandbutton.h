#pragma once
// A command button of a form.

#include "buttonwidget.h"
#include "control.h"
#include "runtime.h"

#include <QPointer>

#include <functional>

namespace kit {

class CommandButton final : public Control {
public:
    CommandButton(Form& form, const char* name) : Control(form, name) {}

    void onClick(std::function<void()> handler) { m_handler = std::move(handler); }

    void setCaption(const QString& caption);
    QString caption() const;
    void setVisible(bool visible);
    bool visible() const;
    // Left and Top are in the form's current scale.
    void setLeft(Single left);
    Single left() const;
    void setTop(Single top);
    Single top() const;
    void setBackColor(Colour colour);
    Colour backColor() const;
    bool enabled() const;

    // Presses the button as the player does: its Click runs if it is enabled.
    void click();

    ButtonWidget* widget() const;
    void attach(QObject* live) override;

private:
    QPointer<ButtonWidget> m_widget;
    std::function<void()> m_handler;
    Colour m_backColor = 0;
};

} // namespace kit
