/*
 * Converts between numbers, text and path bytes with free functions that share no state. Input
 * that cannot be converted is met in different ways: cint and cdbl throw a RuntimeError, val falls
 * back to 0, and decodePath keeps the byte in an escaped form. encodePath turns those escapes back
 * into bytes, so the two must change together.
 */
#include "runtime.h"

#include <cmath>

namespace kit {

double Int(double x)
{
    return std::floor(x);
}

Integer cint(double x)
{
    // nearbyint rounds half to even in the default rounding mode.
    const double r = std::nearbyint(x);
    // The negated test also catches NaN, which fails both comparisons. It follows the rounding:
    // 32767.4 passes as 32767, while 32767.5 becomes 32768 and throws.
    if (!(r >= integerMin && r <= integerMax))
        throw RuntimeError{6, QStringLiteral("Overflow")};
    return Integer(r);
}

QString str(Integer v)
{
    return QString::number(v);
}

QString format00(double v)
{
    // Ties go away from zero here, unlike in cint: 2.5 gives "03". The sign is tested after
    // rounding, so -0.4 gives "00" and -5 gives "-05".
    const long long whole = std::llround(v);
    if (whole < 0)
        return QStringLiteral("-") + QString::number(-whole).rightJustified(2, u'0');
    return QString::number(whole).rightJustified(2, u'0');
}

double val(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const qsizetype digitsStart = i;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128)
        ++i;
    qsizetype digits = i - digitsStart;
    if (i < n && text[i] == u'.') {
        ++i;
        const qsizetype fractionStart = i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128)
            ++i;
        digits += i - fractionStart;
    }
    // Digits on either side of the point are enough, so "5." and ".5" count; a lone sign or point
    // gives 0.
    if (digits == 0)
        return 0.0;
    qsizetype end = i;
    if (i < n && (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        const qsizetype expStart = j;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128)
            ++j;
        // An exponent is taken only with a digit of its own: "12e+" reads as 12.
        if (j > expStart)
            end = j;
    }
    QString number = text.mid(start, end - start);
    number.replace(u'd', u'e').replace(u'D', u'e');
    bool ok = false;
    const double v = number.toDouble(&ok);
    // A number too large for a double, such as "1e999", gives 0 rather than infinity.
    return ok && std::isfinite(v) ? v : 0.0;
}

double cdbl(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || t.isEmpty())
        throw RuntimeError{13, QStringLiteral("Tipo non corrispondente")};
    return v;
}

QString nativePath(const QString& path)
{
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        if (c == u'\\')
            c = u'/';
        // Looking at the output, not the input, also merges mixed separators such as "\/".
        if (c == u'/' && out.endsWith(u'/'))
            continue;
        out.append(c);
    }
    return out;
}

QString decodePath(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar b = byte(i);
        // The sequence's length and the least code point it may give, so
        // that an overlong form is not taken.
        const int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = n > 0 && i + n <= bytes.size();
        for (int k = 1; ok && k < n; ++k) {
            ok = (byte(i + k) & 0xC0) == 0x80;
            c = (c << 6) | (byte(i + k) & 0x3F);
        }
        ok = ok && c >= least[n] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (!ok) {
            // Only this byte is escaped and the next is tried as a new start: E2 41 gives U+DCE2,
            // then "A".
            out.append(QChar(char16_t(0xDC00 + b)));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out.append(QChar::highSurrogate(c));
            out.append(QChar::lowSurrogate(c));
        } else {
            out.append(QChar(char16_t(c)));
        }
        i += n;
    }
    return out;
}

QByteArray encodePath(const QString& path)
{
    QByteArray out;
    out.reserve(path.size());
    qsizetype from = 0;
    // The extra round at the end of the path writes out the text after the last escape.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        // A low surrogate after a high one is half of a real character, not an escaped byte.
        const bool escaped = i < path.size() && path[i].unicode() >= 0xDC80 && path[i].unicode() <= 0xDCFF
            && (i == 0 || !path[i - 1].isHighSurrogate());
        if (i < path.size() && !escaped)
            continue;
        out += QStringView(path).mid(from, i - from).toUtf8();
        if (escaped)
            out += char(path[i].unicode() - 0xDC00);
        from = i + 1;
    }
    return out;
}

} // namespace kit
