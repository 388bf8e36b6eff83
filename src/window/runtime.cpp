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
    // Tested after rounding, so 32767.4 passes as 32767 but 32767.5 rounds to 32768 and throws.
    // The negated form also rejects NaN, which fails both comparisons.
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
    const long long whole = std::llround(v);
    // The sign stays outside the padding: -5 gives "-05".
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
        // Digits on both sides of the point count together, so ".5" and "5." are numbers but "-."
        // is not.
        digits += i - fractionStart;
    }
    if (digits == 0)
        return 0.0;
    // The exponent is taken only if a digit follows it: "12e+" reads as 12.
    qsizetype end = i;
    if (i < n && (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        const qsizetype expStart = j;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128)
            ++j;
        if (j > expStart)
            end = j;
    }
    QString number = text.mid(start, end - start);
    number.replace(u'd', u'e').replace(u'D', u'e');
    bool ok = false;
    const double v = number.toDouble(&ok);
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
        // Looks at the output, so mixed runs such as "\/" collapse too.
        if (c == u'/' && out.endsWith(u'/'))
            continue;
        out.append(c);
    }
    return out;
}

} // namespace kit
