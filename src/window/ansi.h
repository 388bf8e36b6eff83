#pragma once
// The 8-bit text of the program's files: Windows-1252, the Italian ANSI code
// page. Text is composed (Unicode NFC) before it is written, and a character
// outside the code page is then written as "?".

#include <QByteArray>
#include <QString>

namespace kit {

class Ansi {
public:
    static QByteArray encode(const QString& text);
    static QString decode(const QByteArray& bytes);
};

} // namespace kit
