// Fuzzes what the game reads from outside, one input at a time:
//   - the bytes of a record file, read as Windows-1252 text and turned into
//     the record by val, then the record test against a score caption;
//   - the player's name, written into the name file and read back;
//   - a path with backslashes, as the sound and record paths are written;
//   - the bytes of a save's journal, which another user may plant in a
//     shared record folder, and a journal made of the input's bytes.
// Every property that fails aborts with a message, so libFuzzer keeps the
// input that shows it.

#include "ansi.h"
#include "diario.h"
#include "runtime.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "property broken: %s [%s]\n", what, qPrintable(detail));
    std::abort();
}

void check(bool ok, const char* what, const QString& detail = {})
{
    if (!ok)
        fail(what, detail);
}

// The characters Windows-1252 puts at bytes 0x80 to 0x9F, from the code
// page's published table; 0 marks the five bytes it leaves undefined, which
// the program reads and writes as the C1 control of the same value.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool inWindows1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    for (std::size_t i = 0; i < std::size(windows1252High); ++i) {
        const char16_t mapped = windows1252High[i] ? windows1252High[i] : char16_t(0x80 + i);
        if (mapped == c)
            return true;
    }
    return false;
}

// What a name must read back as: composed (NFC), then each character outside
// the code page (a pair of surrogates counting as one character) becomes "?".
QString expectedRoundTrip(const QString& typed)
{
    const QString name = typed.normalized(QString::NormalizationForm_C);
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            out += u'?';
            ++i;
            continue;
        }
        out += inWindows1252(c) ? QChar(c) : QChar(u'?');
    }
    return out;
}

void recordFile(const QByteArray& bytes, kit::Integer score, bool hitLast)
{
    const QString text = kit::Ansi::decode(bytes);
    check(text.size() == bytes.size(), "one character per byte", text);
    // Reading a record file and writing the text back leaves it byte for byte.
    check(kit::Ansi::encode(text) == bytes, "record bytes survive a read and a write", text);

    const double record = kit::val(text);
    check(std::isfinite(record), "val is finite", text);
    check(kit::val(QStringLiteral(" ") + text) == record, "val skips a leading blank", text);

    // The score caption is Integer text, with a blank in front after a hit.
    const QString caption = (hitLast ? QStringLiteral(" ") : QString()) + kit::str(score);
    double shown = 0;
    try {
        shown = kit::cdbl(caption);
    } catch (const kit::RuntimeError&) {
        fail("cdbl reads every score caption", caption);
    }
    check(shown == double(score), "cdbl gives the score back", caption);
    const bool beaten = record < shown;
    (void)beaten;

    // A record the game wrote, whatever follows its line end, reads back as
    // the score it stored, so an equal score never beats it.
    const QByteArray written = kit::Ansi::encode(caption) + "\r\n";
    const double stored = kit::val(kit::Ansi::decode(written + bytes));
    check(stored == double(score), "a written record reads back", caption);
    check(!(stored < shown), "an equal score does not beat the record", caption);

    // Conversion of arbitrary text either reads a number or is error 13.
    try {
        (void)kit::cdbl(text);
    } catch (const kit::RuntimeError& e) {
        check(e.number == 13, "cdbl fails only with a type mismatch", text);
    }
}

void nameRoundTrip(const QString& name)
{
    const QByteArray file = kit::Ansi::encode(name) + "\r\n";
    const QString back = kit::Ansi::decode(file);
    check(back == expectedRoundTrip(name) + QStringLiteral("\r\n"), "a name reads back as written", name);
}

void path(const QString& p)
{
    const QString native = kit::nativePath(p);
    check(!native.contains(u'\\'), "no backslash left", native);
    check(!native.contains(QStringLiteral("//")), "no two separators in a row", native);
    check(kit::nativePath(native) == native, "nativePath is idempotent", native);
    QString withoutSeparators = p;
    withoutSeparators.remove(u'\\').remove(u'/');
    QString nativeWithout = native;
    nativeWithout.remove(u'/');
    check(nativeWithout == withoutSeparators, "every other character kept in order", native);
    check(native.startsWith(u'/') == (p.startsWith(u'\\') || p.startsWith(u'/')), "a rooted path stays rooted",
          native);
}

// Any bytes: the parser ends, and what it takes is a journal exactly, so
// writing it again gives the same bytes (the earlier form, which the game no
// longer writes, as that form).
void journalBytes(const QByteArray& bytes)
{
    const auto d = game::Diario::daTesto(bytes);
    if (!d)
        return;
    const QString shown = QString::fromLatin1(bytes.toHex());
    if (d->versione1) {
        check(d->vecchio[0].isEmpty() && d->vecchio[1].isEmpty() && d->cartella.isEmpty(),
              "an earlier journal names the new pair only", shown);
        const QByteArray again = "quorvia-record " + QByteArray::number(d->nuovo[0].size()) + ' '
            + QByteArray::number(d->nuovo[1].size()) + '\n' + d->nuovo[0] + d->nuovo[1];
        check(again == bytes, "an earlier journal is read exactly", shown);
        return;
    }
    check(d->testo() == bytes, "a journal read and written again gives its bytes", shown);
    for (const QByteArray* t : {&d->vecchio[0], &d->vecchio[1], &d->nuovo[0], &d->nuovo[1]})
        check(t->size() <= game::Diario::limiteTesto, "a journal's texts are bounded", shown);
    check(d->cartella.size() <= game::Diario::limiteCartella, "a journal's folder is bounded", shown);
}

// A journal made of the input, cut in five texts at points the input's
// first bytes choose: what the game writes, it reads back equal.
void journalMade(const QByteArray& bytes)
{
    // Each text within its bound, as the game's are.
    if (bytes.size() > game::Diario::limiteCartella)
        return;
    game::Diario d;
    QByteArray* testi[] = {&d.vecchio[0], &d.vecchio[1], &d.nuovo[0], &d.nuovo[1], &d.cartella};
    qsizetype inizio = qMin<qsizetype>(bytes.size(), 4);
    for (qsizetype i = 0; i < 5; ++i) {
        const qsizetype resto = bytes.size() - inizio;
        const qsizetype n = i == 4 || i >= qMin<qsizetype>(bytes.size(), 4) || resto == 0
            ? resto
            : qsizetype(std::uint8_t(bytes[i])) % (resto + 1);
        *testi[i] = bytes.mid(inizio, n);
        inizio += n;
    }
    const QByteArray testo = d.testo();
    const auto back = game::Diario::daTesto(testo);
    check(back.has_value() && *back == d, "a written journal reads back equal",
          QString::fromLatin1(testo.toHex()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::int16_t raw = 0;
    if (size >= 2)
        std::memcpy(&raw, data, sizeof raw);
    recordFile(bytes, kit::Integer(raw), size > 0 && (data[0] & 1));

    // A name as typed: the input read as UTF-8, and as UTF-16 code units,
    // which also gives lone surrogates.
    nameRoundTrip(QString::fromUtf8(bytes));
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, std::size_t(units.size()) * sizeof(char16_t));
    nameRoundTrip(units);

    path(QString::fromUtf8(bytes));

    journalBytes(bytes);
    journalMade(bytes);
    return 0;
}
