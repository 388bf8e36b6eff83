// The journal's two text forms: writing the current one, and the bounded
// parser of both.

#include "diario.h"

#include <QList>

namespace game {

namespace {

const QByteArray intestazione = QByteArrayLiteral("quorvia-record 2");
const QByteArray intestazione1 = QByteArrayLiteral("quorvia-record");

// A length as the journal writes it: decimal digits, no sign, no leading
// zero, at most massimo. Nothing for anything else.
std::optional<qint64> lunghezza(const QByteArray& campo, qint64 massimo)
{
    if (campo.isEmpty() || campo.size() > 6 || (campo.size() > 1 && campo[0] == '0'))
        return std::nullopt;
    qint64 n = 0;
    for (const char c : campo) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > massimo)
        return std::nullopt;
    return n;
}

} // namespace

QByteArray Diario::testo() const
{
    QByteArray testo = intestazione;
    for (const QByteArray* t : {&vecchio[0], &vecchio[1], &nuovo[0], &nuovo[1], &cartella})
        testo += ' ' + QByteArray::number(t->size());
    return testo + '\n' + vecchio[0] + vecchio[1] + nuovo[0] + nuovo[1] + cartella;
}

std::optional<Diario> Diario::daTesto(const QByteArray& bytes)
{
    const qsizetype aCapo = bytes.indexOf('\n');
    if (aCapo < 0 || aCapo > limiteRiga)
        return std::nullopt;
    const QList<QByteArray> campi = bytes.left(aCapo).split(' ');
    Diario d;
    QList<QByteArray*> testi;
    if (campi.size() == 7 && campi[0] + ' ' + campi[1] == intestazione) {
        testi = {&d.vecchio[0], &d.vecchio[1], &d.nuovo[0], &d.nuovo[1], &d.cartella};
    } else if (campi.size() == 3 && campi[0] == intestazione1) {
        d.versione1 = true;
        testi = {&d.nuovo[0], &d.nuovo[1]};
    } else {
        return std::nullopt;
    }
    const qsizetype primo = campi.size() - testi.size();
    // Each length is bounded before any is added, so the sum cannot overflow.
    qint64 inizio = aCapo + 1;
    for (qsizetype i = 0; i < testi.size(); ++i) {
        const bool ultimo = !d.versione1 && i == testi.size() - 1;
        const auto n = lunghezza(campi[primo + i], ultimo ? limiteCartella : limiteTesto);
        if (!n || *n > bytes.size() - inizio)
            return std::nullopt;
        *testi[i] = bytes.mid(inizio, *n);
        inizio += *n;
    }
    if (inizio != bytes.size())
        return std::nullopt;
    return d;
}

} // namespace game
