#pragma once
// The 8-bit text of the program's files: Windows-1252, the Italian ANSI code
// page. A character outside it is written as "?".

#include <QByteArray>
#include <QString>

namespace kit {

class Ansi {
public:
    static QByteArray encode(const QString& text);
    static QString decode(const QByteArray& bytes);
};

} // namespace kit
