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
// player: Nessuna when it is, else what it lacks. Only a missing one is
// made: one that is there but cannot be opened is told as such, not as
// missing, nor as another's.
Causa SalvataggioAlPosto::prepara() const
{
    const QByteArray& cartella = stato.percorso();
    if (cartella.isEmpty())
        return Causa::StatoMancante;
    struct stat info {};
    if (stato.fstat(stato.aperta(), &info) != 0 && errno == ENOENT) {
        for (qsizetype i = 1; i <= cartella.size(); ++i) {
            if (i < cartella.size() && cartella[i] != '/')
                continue;
            if (stato.mkdir(cartella.left(i), 0700) != 0 && errno != EEXIST)
                return Causa::StatoMancante;
        }
    }
    if (stato.fstat(stato.aperta(), &info) != 0)
        return errno == ENOTDIR ? Causa::StatoNonCartella : Causa::StatoNonApribile;
    return cartellaFidata() ? Causa::Nessuna : Causa::StatoNonFidato;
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

Salvataggio SalvataggioAlPosto::salva(const Diario& nuovo, const FileRecord& punteggio, const FileRecord& nome,
                                      bool senzaBlocco) const
{
    Diario d = nuovo;
    d.cartella = chiave;
    if (const Causa manca = prepara(); manca != Causa::Nessuna)
        return {Esito::NonScritto, manca};
    // Refused before anything is written; the rewrite checks again on the
    // file it opens.
    if (!record.riscrivibile(punteggio) || !record.riscrivibile(nome))
        return {Esito::NonScritto, Causa::AltriNomi};
    const Voce diario = stato.voce(nomeDi(chiave));
    const Voce nuovoDiario = voceDiarioNuovo();
    // One left by a stop before its rename; a load completing a journal in
    // place comes here before the leftovers are cleared.
    stato.unlink(nuovoDiario);
    if (!stato.scriviDiario(nuovoDiario, d.testo(), punteggio, nome) || !stato.rename(nuovoDiario, diario)) {
        const int errore = errno;
        stato.unlink(nuovoDiario);
        // The state folder made read-only since it was made, or a folder
        // at the journal's name or its new name (which no unlink removes,
        // so the new journal is refused as taken), is its own cause: the
        // record files were not touched.
        if (errore == EACCES || errore == EPERM)
            return {Esito::NonScritto, Causa::StatoNonScrivibile};
        struct stat info {};
        if (errore == EISDIR
            || (errore == EEXIST && stato.lstat(nuovoDiario, &info) == 0 && S_ISDIR(info.st_mode)))
            return {Esito::NonScritto, Causa::StatoOccupato};
        return nonScritto(errore, senzaBlocco);
    }
    if (!stato.fsync(stato.aperta())) {
        const Causa causa = causaDi(errno);
        return stato.unlink(diario) ? Salvataggio{Esito::NonScritto, causa} : Salvataggio{Esito::Incerto};
    }
    if (!record.sovrascrivi(punteggio, d.nuovo[0]) || !record.sovrascrivi(nome, d.nuovo[1]))
        return annulla(d, punteggio, nome, causaDi(errno));
    // A journal left behind names the pair the files hold.
    stato.unlink(diario);
    return {Esito::Scritto};
}

// A rewrite failed. What the files hold is read back first: without a lock
// another copy's load may have completed the journal meanwhile, and then the
// save is done. A file holding its old text is left as it is, one holding
// this save's new text or the start of it gets its old text back, and then
// the journal goes; a file holding anything else is another copy's, and
// nothing is touched. What cannot be put back the next load completes to
// the new pair; that Incerto keeps causa, the failure that began it, which
// a load completing in place tells.
Salvataggio SalvataggioAlPosto::annulla(const Diario& d, const FileRecord& punteggio, const FileRecord& nome,
                                        Causa causa) const
{
    const FileRecord* coppia[2] = {&punteggio, &nome};
    std::optional<QByteArray> testi[2];
    for (int i = 0; i < 2; ++i) {
        testi[i] = record.leggi(coppia[i]->reale, Diario::limiteTesto);
        if (!testi[i])
            return {Esito::Incerto, causa};
    }
    const Voce diario = stato.voce(nomeDi(chiave));
    if (*testi[0] == d.nuovo[0] && *testi[1] == d.nuovo[1]) {
        stato.unlink(diario);
        return {Esito::Scritto};
    }
    for (int i = 0; i < 2; ++i) {
        if (*testi[i] != d.vecchio[i] && !d.nuovo[i].startsWith(*testi[i]))
            return {Esito::Cambiato};
    }
    for (int i = 0; i < 2; ++i) {
        if (*testi[i] != d.vecchio[i] && !record.sovrascrivi(*coppia[i], d.vecchio[i]))
            return {Esito::Incerto, causa};
    }
    if (!stato.unlink(diario))
        return {Esito::Incerto, causa};
    return {Esito::NonScritto, causa};
}

} // namespace game
