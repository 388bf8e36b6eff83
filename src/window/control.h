#pragma once
// The base of the controls of a form as its handlers see them. A control
// object lives as long as its form object; the live widget behind it exists
// only while the form is loaded, and touching the control of an unloaded form
// loads the form first.

#include <QString>

class QObject;

namespace kit {

class Form;

class Control {
public:
    Control(Form& form, const char* name);
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const QString& name() const { return m_name; }
    // Takes the live object a load made for this control; null at unload.
    virtual void attach(QObject* live) = 0;

protected:
    // Loads the form when it is not loaded.
    void touch() const;
    Form& m_form;

private:
    QString m_name;
};

} // namespace kit
