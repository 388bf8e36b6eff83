#pragma once
// The accessible interface of one of the toolkit's widgets, handed to Qt's
// accessibility as a factory: Interface (a QAccessibleInterface taking a
// Widget* in its constructor) serves every object of class Widget, and
// nothing else.

#include <QAccessible>
#include <QObject>
#include <QString>

namespace kit {

template <class Widget, class Interface>
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    // Qt asks with the name of each class of the object, its own first.
    if (className == QLatin1String(Widget::staticMetaObject.className()) && object && object->isWidgetType())
        return new Interface(static_cast<Widget*>(object));
    return nullptr;
}

// Installs the factory once, however often it is called.
template <class Widget, class Interface>
void installAccessibleFactory()
{
    static const bool installed = (QAccessible::installFactory(accessibleFactory<Widget, Interface>), true);
    (void)installed;
}

} // namespace kit
