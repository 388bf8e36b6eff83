// The in-place save with its journal in the state folder, its undo, and the
// completion of a journal found there.

#include "salvataggioalposto.h"

#include <QCryptographicHash>

#include <cerrno>
#include <sys/stat.h>

namespace game {

SalvataggioAlPosto::SalvataggioAlPosto(const Cartella& record, const QByteArray& chiave,
                                       const QByteArray& cartellaDiStato, const QByteArray& chiavePrima)
    : record(record)
    , stato(cartellaDiStato, record.chiamate())
    , chiave(chiave)
    , chiavePrima(chiavePrima == chiave ? QByteArray() : chiavePrima)
{
    if (!cartellaDiStato.isEmpty())
        percorsoDiario = cartellaDiStato + '/' + nomeDi(chiave);
}

QByteArray SalvataggioAlPosto::nomeDi(const QByteArray& chiave)
{
    return "record-" + QCryptographicHash::hash(chiave, QCryptographicHash::Sha1).toHex() + ".diario";
}

QList<SalvataggioAlPosto::DiarioDiStato> SalvataggioAlPosto::diari() const
{
    QList<DiarioDiStato> tutti;
    if (percorsoDiario.isEmpty())
        return tutti;
    tutti.append({stato.voce(nomeDi(chiave)), chiave});
    if (!chiavePrima.isEmpty())
        tutti.append({stato.voce(nomeDi(chiavePrima)), chiavePrima});
    return tutti;
}

QByteArray SalvataggioAlPosto::cartellaDiStatoPredefinita()
{
    QByteArray base = qgetenv("XDG_STATE_HOME");
    if (!base.startsWith('/')) {
        const QByteArray casa = qgetenv("HOME");
        if (!casa.startsWith('/'))
            return {};
        base = casa + "/.local/state";
    }
    return base + "/quorvia";
}

bool SalvataggioAlPosto::cartellaFidata() const
{
    // By the descriptor every later call in it uses.
    struct stat info {};
    return stato.fstat(stato.aperta(), &info) == 0 && S_ISDIR(info.st_mode)
        && stato.fidato(Cartella::Uso::CartellaDiStato, info.st_uid, stato.aperta())
        && (info.st_mode & 022) == 0;
}

// The state folder, made with its parents when missing, private to the
// player.
bool SalvataggioAlPosto::prepara() const
{
    const QByteArray& cartella = stato.percorso();
    if (cartella.isEmpty())
        return false;
    struct stat info {};
    if (stato.fstat(stato.aperta(), &info) != 0) {
        for (qsizetype i = 1; i <= cartella.size(); ++i) {
            if (i < cartella.size() && cartella[i] != '/')
                continue;
            if (stato.mkdir(cartella.left(i), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return cartellaFidata();
}

bool SalvataggioAlPosto::completa(const Diario& d, const FileRecord& punteggio, const FileRecord& nome) const
{
    const FileRecord* coppia[2] = {&punteggio, &nome};
    for (int i = 0; i < 2; ++i) {
        if (record.leggi(coppia[i]->reale, Diario::limiteTesto) != d.nuovo[i]
            && !record.sovrascrivi(*coppia[i], d.nuovo[i]))
            return false;
    }
    return true;
}

Esito SalvataggioAlPosto::salva(const Diario& nuovo, const FileRecord& punteggio, const FileRecord& nome) const
{
    Diario d = nuovo;
    d.cartella = chiave;
    if (!prepara())
        return Esito::NonScritto;
    const Voce diario = stato.voce(nomeDi(chiave));
    const Voce nuovoDiario = voceDiarioNuovo();
    if (!stato.scriviNuovo(nuovoDiario, d.testo(), nullptr) || !stato.rename(nuovoDiario, diario)) {
        stato.unlink(nuovoDiario);
        return Esito::NonScritto;
    }
    if (!stato.fsync(stato.aperta()))
        return stato.unlink(diario) ? Esito::NonScritto : Esito::Incerto;
    if (!record.sovrascrivi(punteggio, d.nuovo[0]))
        return annulla(d, punteggio, nome, false);
    if (!record.sovrascrivi(nome, d.nuovo[1]))
        return annulla(d, punteggio, nome, true);
    // A journal left behind names the pair the files hold.
    stato.unlink(diario);
    return Esito::Scritto;
}

// A rewrite failed: the old texts go back where they are, and then the
// journal; what cannot be put back the next load completes to the new pair.
Esito SalvataggioAlPosto::annulla(const Diario& d, const FileRecord& punteggio, const FileRecord& nome,
                                  bool nomeToccato) const
{
    if ((nomeToccato && !record.sovrascrivi(nome, d.vecchio[1])) || !record.sovrascrivi(punteggio, d.vecchio[0])
        || !stato.unlink(stato.voce(nomeDi(chiave))))
        return Esito::Incerto;
    return Esito::NonScritto;
}

} // namespace game
