// The pair's transaction: the load's recovery (riordina), the save by rename
// and its undo; the in-place way is SalvataggioAlPosto's.

#include "coppiarecord.h"

#include "runtime.h"

#include <QDir>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace game {

namespace {

// The record folder as the state journal names it: its path resolved, so
// that every spelling of it (a linked parent, a path with "..") finds the
// one journal; the cleaned path where it cannot be resolved.
QByteArray chiaveDi(kit::FileSystem& files, const QString& cartella)
{
    char risolto[PATH_MAX + 1];
    if (files.realpath(kit::encodePath(cartella).constData(), risolto))
        return risolto;
    return kit::encodePath(QDir::cleanPath(cartella));
}

} // namespace

CoppiaRecord::CoppiaRecord(const QString& cartellaRecord, const QString& filePunteggio, const QString& fileNome,
                           kit::FileSystem& calls, const QByteArray& cartellaDiStato)
    : record(kit::encodePath(cartellaRecord), calls)
    , punteggio(kit::encodePath(filePunteggio), record.voceDi(filePunteggio))
    , nome(kit::encodePath(fileNome), record.voceDi(fileNome))
    , diario(record.voce("record.diario"))
    , diarioNuovo(record.voce("record.diario.nuovo"))
    , alPosto(record, chiaveDi(calls, cartellaRecord), cartellaDiStato,
              kit::encodePath(QDir::cleanPath(cartellaRecord)))
{
}

Blocco CoppiaRecord::blocca(int attesa) const
{
    return Blocco::prendi(record.chiamate(), record.aperta(), attesa);
}

std::optional<QByteArray> CoppiaRecord::leggi(const QString& percorso) const
{
    const QByteArray path = kit::encodePath(percorso);
    for (const FileRecord* file : {&punteggio, &nome}) {
        if (file->percorso == path)
            return record.leggi(file->reale, Diario::limiteTesto);
    }
    return record.leggi(record.voceDi(percorso), Diario::limiteTesto);
}

// The committed journal at voceDiario, when it names the pair the files
// hold; nothing for a foreign one. chiaveInPosto: a journal of the state
// folder, which must name that key, and where a file may hold the start of
// either text, as a rewrite cut short leaves it. comeLetto gets the fstat
// of the journal read; interi, whether each file holds one of its texts
// whole. illeggibile: whether nothing came of a read that failed (the
// journal's, or a file's that may be missing only by rename), with errno
// its call's: such a journal may still be this pair's.
std::optional<Diario> CoppiaRecord::esamina(const Voce& voceDiario, const QByteArray* chiaveInPosto,
                                            struct stat* comeLetto, bool* interi, bool* illeggibile) const
{
    const bool inPosto = chiaveInPosto != nullptr;
    const auto fallita = [illeggibile](bool permessoMancare) {
        if (illeggibile && errno != 0 && (errno != ENOENT || !permessoMancare))
            *illeggibile = true;
        return std::nullopt;
    };
    if (illeggibile)
        *illeggibile = false;
    const auto bytes = record.leggi(voceDiario, Diario::limite, comeLetto);
    if (!bytes)
        return fallita(true);
    const auto d = bytes ? Diario::daTesto(*bytes) : std::nullopt;
    // The state folder's journals are named after their folder, and say it.
    if (!d || (inPosto ? d->versione1 || d->cartella != *chiaveInPosto : !d->cartella.isEmpty()))
        return std::nullopt;
    const FileRecord* coppia[2] = {&punteggio, &nome};
    bool tuttiInteri = true;
    for (int i = 0; i < 2; ++i) {
        // In place both files existed: one missing now was deleted since,
        // and the journal is no longer this pair's.
        const auto testo = inPosto ? record.leggi(coppia[i]->reale, Diario::limiteTesto)
                                   : record.leggiOVuoto(coppia[i]->reale);
        if (!testo)
            return fallita(inPosto);
        bool suo = false;
        if (d->versione1) {
            // That form names the new pair only: it is trusted only as that
            // version leaves it between its commit and its last rename,
            // with each new text in its file or still beside it.
            suo = *testo == d->nuovo[i] || record.leggi(coppia[i]->nuovo, Diario::limiteTesto) == d->nuovo[i];
        } else {
            // A rewrite in place cut short leaves the start of a text; so
            // may a file behind a link completed in place (see
            // completaPerRinomina), with the start of its new text.
            const bool intero = *testo == d->vecchio[i] || *testo == d->nuovo[i];
            tuttiInteri = tuttiInteri && intero;
            suo = intero || (inPosto && (d->nuovo[i].startsWith(*testo) || d->vecchio[i].startsWith(*testo)))
                || (!inPosto && !(coppia[i]->reale == coppia[i]->voce) && d->nuovo[i].startsWith(*testo));
        }
        if (!suo)
            return std::nullopt;
    }
    if (interi)
        *interi = tuttiInteri;
    return d;
}

// An entry the save by rename needs to make is there after riordina: one
// the player cannot remove (another user's, in a shared sticky folder),
// which the save must neither write into nor rename over.
bool CoppiaRecord::nomiOccupati() const
{
    struct stat info {};
    for (const Voce* voce : {&diario, &diarioNuovo, &punteggio.nuovo, &nome.nuovo}) {
        if (record.lstat(*voce, &info) == 0 || errno != ENOENT)
            return true;
    }
    return false;
}

// Each file gets the journal's new text: by renaming its new text when that
// was written out whole, or by writing the journal's copy. A file that must
// stay another user's whom the player cannot give a new one is rewritten
// in place instead: a file of the player's behind that user's link would
// make every later start refuse the pair.
bool CoppiaRecord::completaPerRinomina(const Diario& d)
{
    const FileRecord* coppia[2] = {&punteggio, &nome};
    for (int i = 0; i < 2; ++i) {
        const FileRecord& file = *coppia[i];
        if (record.leggiOVuoto(file.reale) == d.nuovo[i])
            continue;
        if (!file.perAltri && record.leggi(file.nuovo, Diario::limiteTesto) == d.nuovo[i]
            && record.rename(file.nuovo, file.reale))
            continue;
        Cartella::Rifiuto rifiuto = Cartella::Rifiuto::Nessuno;
        if (!record.sostituisci(file, d.nuovo[i], &rifiuto)
            && (rifiuto != Cartella::Rifiuto::Padrone || !record.sovrascrivi(file, d.nuovo[i])))
            return false;
    }
    return fsyncCartelleDeiFile();
}

// A folder made read-only since the commit takes none of the new texts, and
// a new text's name there may be taken by a leftover it keeps (EEXIST): both
// files are then rewritten in place, under a journal of the state folder,
// which a stop on the way leaves to be completed. errno is as completing by
// rename left it. Where it fails, the disk or a record file that refused the
// rewrite is its cause; else it is the folder's, which takes no new file.
bool CoppiaRecord::completaAlPosto(const Diario& d)
{
    incompiuto = Causa::CartellaChiusa;
    if ((errno != EACCES && errno != EEXIST) || punteggio.modo == 0 || nome.modo == 0)
        return false;
    const Salvataggio salvato = alPosto.salva(d, punteggio, nome);
    if (salvato.causa == Causa::DiscoPieno || salvato.causa == Causa::ErroreDelDisco
        || salvato.causa == Causa::FileNonScrivibili)
        incompiuto = salvato.causa;
    return salvato.esito == Esito::Scritto;
}

CoppiaRecord::Riordino CoppiaRecord::riordina()
{
    statoErrore = 0;
    incompiuto = Causa::Nessuna;
    for (FileRecord* file : {&punteggio, &nome}) {
        const Cartella::Seguito seguito = record.segui(*file);
        if (seguito == Cartella::Seguito::Altrui)
            return Riordino::Altrui;
        if (seguito == Cartella::Seguito::Inadatto)
            return Riordino::Inadatto;
    }
    struct stat info {};
    bool cambiata = false;
    if (record.lstat(diario, &info) == 0) {
        // An untrusted journal (see Cartella::Uso::Diario) that names the
        // pair the files hold may be that user's save cut short: it is left
        // to that user's next start, and the pair is not used meanwhile. Any
        // other is dropped, and one that cannot be removed (a sticky folder)
        // is a leftover that does not count.
        // One whose owner could have replaced neither file it names (in a
        // sticky folder, files of others) is no save of that user's at all:
        // the files hold the pair they held before it.
        const bool fidato = record.fidato(Cartella::Uso::Diario, info.st_uid, record.aperta());
        bool illeggibile = false;
        auto d = esamina(diario, nullptr, nullptr, nullptr, &illeggibile);
        // A trusted journal, or a file it names, that cannot be read now may
        // be this pair's save: it stays for a start that can read them.
        if (illeggibile && fidato)
            return Riordino::ForseMista;
        if (d && !fidato && !record.sostituibileDa(info.st_uid, punteggio)
            && !record.sostituibileDa(info.st_uid, nome))
            d.reset();
        if (d && !fidato) {
            errno = EPERM;
            return Riordino::ForseMista;
        }
        if (d && !completaPerRinomina(*d)) {
            const bool chiusa = errno == EACCES || errno == EEXIST;
            if (!completaAlPosto(*d))
                return chiusa ? Riordino::Incompiuto : Riordino::ForseMista;
        }
        // Such a folder keeps the journal too, then naming the pair held, or
        // (after a stop in that rewrite) none.
        if (!record.unlink(diario) && fidato && errno != EACCES && errno != EPERM)
            return Riordino::ForseMista;
        cambiata = true;
    } else if (errno != ENOENT) {
        return Riordino::ForseMista;
    }
    // A journal of the state folder is completed only when it is the
    // player's own file (by the file read), of one name only: in any state
    // folder, even the player's alone now, another user may have put one
    // there while it was open to others, or given a file of the player's
    // that name by a hard link. One that another user could have written,
    // in a folder that is not the player's alone, must also find each file
    // holding one of its texts whole: such a journal is the one the
    // player's save left, and could not have been made by anyone else. Any
    // other there is left; one naming the pair held, its texts whole or the
    // start of one as a rewrite cut short leaves it, is told of. So is a
    // state folder, or a journal's entry, that cannot be looked at (made
    // 000, a file in its place, a folder at the journal's name, a disk
    // error), which may hold such a journal; and one that keeps a journal
    // the pair no longer needs (made 0500), which would otherwise be blamed
    // on the record folder at every start. None of these keeps the pair
    // from being shown and saved.
    Riordino detto = Riordino::Quieta;
    const auto dico = [this, &detto](Riordino r, int errore = 0) {
        if (detto == Riordino::Quieta || (detto == Riordino::DiarioRimasto && r != Riordino::DiarioRimasto)) {
            detto = r;
            statoErrore = errore;
        }
    };
    for (const auto& diarioDiStato : alPosto.diari()) {
        // A missing state folder (a moved or unset XDG_STATE_HOME) holds
        // nothing to tell.
        if (record.lstat(diarioDiStato.voce, &info) != 0) {
            if (errno != ENOENT)
                dico(Riordino::StatoChiuso, errno);
            continue;
        }
        const bool fidata = alPosto.cartellaFidata();
        struct stat letto {};
        bool interi = false;
        bool illeggibile = false;
        const auto d = esamina(diarioDiStato.voce, &diarioDiStato.chiave, &letto, &interi, &illeggibile);
        if (illeggibile && fidata)
            return Riordino::ForseMista;
        const bool proprio = letto.st_uid == ::geteuid() && letto.st_nlink == 1;
        if (d && (!proprio || (!fidata && !interi))) {
            dico(fidata ? Riordino::DiarioAltrui : Riordino::DiarioNonFidato);
            continue;
        }
        if (!d && !fidata)
            continue;
        if (d && !alPosto.completa(*d, punteggio, nome)) {
            incompiuto = causaDi(errno);
            return Riordino::Incompiuto;
        }
        if (!record.unlink(diarioDiStato.voce)) {
            if (errno == EACCES || errno == EPERM)
                dico(Riordino::DiarioRimasto);
            else
                dico(Riordino::StatoChiuso, errno);
        }
    }
    QList<Voce> avanzi{diarioNuovo, punteggio.nuovo, nome.nuovo};
    if (!alPosto.diario().isEmpty())
        avanzi.append(alPosto.voceDiarioNuovo());
    for (const Voce& avanzo : avanzi) {
        if (record.lstat(avanzo, &info) == 0) {
            record.unlink(avanzo);
            cambiata = true;
        }
    }
    // Only a folder that changed is brought to disk: every start comes here,
    // nearly always to find nothing to do.
    if (cambiata)
        record.fsync(record.aperta());
    return detto;
}

Salvataggio CoppiaRecord::scrivi(const QByteArray& testoPunteggio, const QByteArray& testoNome,
                                 const std::function<bool(const QByteArray&)>& battuto)
{
    const auto lock = blocca();
    if (!lock)
        return {Esito::Occupato};
    // A journal not trusted to complete leaves a pair that a save replaces
    // whole all the same.
    // A pair left mixed is told by the call that failed; a record file that
    // turned into what the game does not use, as such.
    const Riordino riordino = riordina();
    if (riordino == Riordino::ForseMista)
        return {Esito::NonScritto, causaDi(errno)};
    if (!usabile(riordino))
        return {Esito::NonScritto, Causa::FileCambiati};
    const bool senzaBlocco = lock.come() == Blocco::Presa::Impossibile;
    // A file with other names outside the player's own folder may be a
    // private file another user gave a record name: its text goes into no
    // journal, and it is not written.
    if (!record.riscrivibile(punteggio) || !record.riscrivibile(nome))
        return {Esito::NonScritto, Causa::AltriNomi};
    // Another copy of the game may have kept a record since this one read
    // its own: the record stored now is the one to beat, read from the
    // files just checked.
    bool cambiatoPunteggio = false;
    bool cambiatoNome = false;
    const auto vecchioPunteggio = record.leggiIlSeguito(punteggio, &cambiatoPunteggio);
    const auto vecchioNome = record.leggiIlSeguito(nome, &cambiatoNome);
    if (cambiatoPunteggio || cambiatoNome)
        return {Esito::NonScritto, Causa::FileCambiati};
    if (!vecchioPunteggio || !vecchioNome)
        return {Esito::NonScritto, Causa::FileNonLeggibili};
    if (!battuto(*vecchioPunteggio))
        return {Esito::NonPiuBattuto};
    // Neither file is written that the next load would not read.
    if (testoPunteggio.size() > Diario::limiteTesto || testoNome.size() > Diario::limiteTesto)
        return {Esito::NonScritto, Causa::FileNonScrivibili};
    // A record file that cannot be written is not replaced either, though
    // the folder would let a rename do it; nor are two names of one file.
    if (!record.scrivibile(punteggio) || !record.scrivibile(nome) || punteggio.reale == nome.reale
        || (punteggio.modo != 0 && nome.modo != 0 && punteggio.dispositivo == nome.dispositivo
            && punteggio.inode == nome.inode))
        return {Esito::NonScritto, Causa::FileNonScrivibili};

    Diario d;
    d.vecchio[0] = *vecchioPunteggio;
    d.vecchio[1] = *vecchioNome;
    d.nuovo[0] = testoPunteggio;
    d.nuovo[1] = testoNome;
    // A name the save by rename needs that is taken by an entry the player
    // cannot remove, as a folder that takes no new file, leaves the way in
    // place, when both files are there to be rewritten.
    const bool ambedue = punteggio.modo != 0 && nome.modo != 0;
    if (nomiOccupati())
        return ambedue ? alPosto.salva(d, punteggio, nome, senzaBlocco)
                       : Salvataggio{Esito::NonScritto, Causa::NomiOccupati};
    // So does a file that must stay its owner's, whom the player cannot
    // give a new one, and an entry come at a new file's name meanwhile (a
    // user watching a shared folder may make one each time).
    Cartella::Rifiuto rifiuto = Cartella::Rifiuto::Nessuno;
    const Salvataggio esito = salvaPerRinomina(d, senzaBlocco, &rifiuto);
    if (rifiuto == Cartella::Rifiuto::Nessuno || (rifiuto == Cartella::Rifiuto::Preso && !ambedue))
        return esito;
    return ambedue ? alPosto.salva(d, punteggio, nome, senzaBlocco)
                   : Salvataggio{Esito::NonScritto, rifiuto == Cartella::Rifiuto::Cartella
                                                        ? Causa::CartellaChiusa
                                                        : Causa::PadroneNegato};
}

void CoppiaRecord::togliNuovi() const
{
    record.unlink(punteggio.nuovo);
    record.unlink(nome.nuovo);
    record.unlink(diarioNuovo);
}

Salvataggio CoppiaRecord::salvaPerRinomina(const Diario& d, bool senzaBlocco, Cartella::Rifiuto* rifiuto)
{
    const auto fallito = [this, senzaBlocco] {
        const Salvataggio esito = nonScritto(errno, senzaBlocco);
        togliNuovi();
        return esito;
    };
    if (!record.scriviNuovo(punteggio.nuovo, d.nuovo[0], &punteggio, rifiuto)
        || !record.scriviNuovo(nome.nuovo, d.nuovo[1], &nome, rifiuto)
        || !record.scriviDiario(diarioNuovo, d.testo(), punteggio, nome, rifiuto))
        return fallito();
    // The commit: from this rename on, the next load completes the new pair.
    // An entry come at the journal's name meanwhile refuses the rename as
    // the kind of entry it is: another user's file in a sticky folder
    // (EPERM), a folder (EISDIR, ENOTEMPTY, EEXIST); the name is taken.
    if (!record.rename(diarioNuovo, diario)) {
        if (errno == EPERM || errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) {
            errno = EEXIST;
            if (rifiuto)
                *rifiuto = Cartella::Rifiuto::Preso;
        }
        return fallito();
    }
    // The journal must be on the disk before the first file is replaced;
    // until then, taking it away undoes the commit.
    if (!record.fsync(record.aperta()) || !record.rename(punteggio.nuovo, punteggio.reale)
        || !record.rename(nome.nuovo, nome.reale))
        return dopoIlCommit(d, nonScritto(errno, senzaBlocco));
    // The pair is whole whatever follows. The journal goes once the renames
    // are on the disk; one left behind names the pair the files hold, and
    // the next load only removes it.
    if (fsyncCartelleDeiFile() && record.unlink(diario))
        record.fsync(record.aperta());
    return {Esito::Scritto};
}

// A step after the commit failed. Where there is no lock, another copy's
// load may have completed this journal meanwhile (its new texts renamed by
// that copy, so this one's renames find nothing): what the files hold is read
// back first. Only the state this save's own steps leave, the old name
// beside the old or the new score, is undone: the old score goes back by the
// same safe replacement, then the journal. A stop on the way leaves each
// file with one of the journal's texts, which the next load completes.
// annullato: what the save ends in once undone.
Salvataggio CoppiaRecord::dopoIlCommit(const Diario& d, Salvataggio annullato)
{
    const auto testoPunteggio = record.leggiOVuoto(punteggio.reale);
    const auto testoNome = record.leggiOVuoto(nome.reale);
    if (!testoPunteggio || !testoNome)
        return {Esito::Incerto};
    if (*testoPunteggio == d.nuovo[0] && *testoNome == d.nuovo[1]) {
        if (record.unlink(diario))
            togliNuovi();
        record.fsync(record.aperta());
        return {Esito::Scritto};
    }
    if (*testoNome != d.vecchio[1] || (*testoPunteggio != d.vecchio[0] && *testoPunteggio != d.nuovo[0]))
        return {Esito::Cambiato};
    record.unlink(nome.nuovo);
    if (*testoPunteggio != d.vecchio[0]
        && (!record.sostituisci(punteggio, d.vecchio[0]) || !fsyncCartelleDeiFile()))
        return {Esito::Incerto};
    if (!record.unlink(diario))
        return {Esito::Incerto};
    togliNuovi();
    record.fsync(record.aperta());
    return annullato;
}

// The folders the renames of a save changed, when they are not the record
// folder itself, which is brought to disk with the journal's removal.
bool CoppiaRecord::fsyncCartelleDeiFile() const
{
    const Aperta& qui = record.aperta();
    bool ok = punteggio.reale.cartella == qui || record.fsync(punteggio.reale.cartella);
    if (nome.reale.cartella != qui && nome.reale.cartella != punteggio.reale.cartella)
        ok = record.fsync(nome.reale.cartella) && ok;
    return ok;
}

} // namespace game
