#pragma once
// The small runtime the form code is written against: the numeric types of
// the form's variables, colours, and the conversions between text and
// numbers that the game relies on.

#include <QColor>
#include <QString>

#include <cstdint>

namespace kit {

// A 16-bit signed whole number; every counter and number of the game is one.
using Integer = std::int16_t;
// A 32-bit float, as the draws of the random source and the clock's seconds.
using Single = float;
// A 24-bit colour packed as 0x00BBGGRR, red in the low byte.
using Colour = std::uint32_t;

inline constexpr Integer integerMin = -32768;
inline constexpr Integer integerMax = 32767;

// A run-time error of the program: shown by the error report, which then ends
// the program with a failure status (see Form::raise).
struct RuntimeError {
    int number;
    QString description;
};

// Thrown by the End seam of a test platform in place of leaving the process.
struct ProgramEnded {
    int status;
};

constexpr QColor toQColor(Colour c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

constexpr Colour rgb(int red, int green, int blue)
{
    return Colour(red & 0xFF) | (Colour(green & 0xFF) << 8) | (Colour(blue & 0xFF) << 16);
}

// The largest whole number not above x.
double Int(double x);

// Stores a value into an Integer: rounds to the nearest whole number, ties to
// the even one. Throws RuntimeError 6 (overflow) outside -32768..32767.
Integer cint(double x);

// Integer text: decimal digits, a leading "-" when negative, no blank.
QString str(Integer v);

// A whole number formatted with the format text "00": at least two digits.
QString format00(double v);

// Reads the number a text begins with. Leading blanks and tabs are skipped, an
// optional sign, digits, a decimal part and an exponent are read, and reading
// stops at the first character that cannot continue the number. Text that does
// not begin with a number gives 0. Never fails.
double val(const QString& text);

// Converts a text that is a number (a leading or trailing blank allowed) to a
// double. Throws RuntimeError 13 (type mismatch) for any other text.
double cdbl(const QString& text);

// Turns a path written with backslashes into a native one: a backslash is a
// separator, and two or more separators in a row read as one.
QString nativePath(const QString& path);

// A path's bytes as the system names it, as text, and back, byte for byte:
// UTF-8 is decoded, and each byte that is not part of valid UTF-8 stands as
// the lone surrogate U+DC80..U+DCFF (which valid UTF-8 never gives), so that
// two names that differ in such a byte stay two names. QFile::decodeName
// would make both U+FFFD. A lone surrogate outside that range is encoded as
// QString::toUtf8 does.
QString decodePath(const QByteArray& bytes);
QByteArray encodePath(const QString& path);

} // namespace kit
