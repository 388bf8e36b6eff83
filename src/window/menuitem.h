#pragma once
// An entry of the menu bar or an item of one of its menus.

#include "control.h"

#include <QAction>
#include <QPointer>

#include <functional>

namespace kit {

class MenuItem final : public Control {
public:
    MenuItem(Form& form, const char* name) : Control(form, name) {}

    void onClick(std::function<void()> handler) { m_handler = std::move(handler); }
    QString caption() const;
    // Chooses the entry as the player does.
    void click();

    QAction* action() const;
    void attach(QObject* live) override;

private:
    QPointer<QAction> m_action;
    std::function<void()> m_handler;
};

} // namespace kit
