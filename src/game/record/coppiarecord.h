#pragma once
// The two record files, the score and its holder's name, read and replaced
// as one pair: the load's recovery and the save by rename with its undo.
//
// The states a record folder can be found in, and what brings it back to a
// quiet pair. Every load and every save starts with riordina, under the
// pair's lock:
//
//   state      the folders hold                           riordina does
//   quiet      the two files (a missing one reads as      nothing
//              empty), nothing else of ours
//   prepared   new texts of a save that never committed:  removes them
//              *.nuovo beside a file, record.diario.nuovo,
//              or the state folder's journal before its
//              rename; no journal
//   committed  a journal naming the old and the new pair  completes it: brings each file
//              of this folder, each file holding its old  to its new text, then removes
//              or its new text (in place: or a part of    the journal
//              either, as a rewrite cut short leaves it)
//   foreign    a journal that names no pair of this        drops it: removes the journal,
//              folder (unreadable, of another folder or    the files stay as they are
//              version, or a file holding neither text)   (one that cannot be removed
//                                                         is left)
//   another's  a journal of another user than the player, fails, when it names the pair
//              root or the folder's owner                 held (that user's next start
//                                                         completes it); else as foreign
//   untrusted  a journal in a state folder that is not    completes it when it is the
//              the player's alone (see                    player's own file and each file
//              SalvataggioAlPosto::cartellaFidata)         holds one of its texts whole;
//                                                         else, when it names the pair
//                                                         held (or the start of either
//                                                         text), says so (the pair may be
//                                                         mixed); else leaves it
//   not own    a journal of the state folder that is      leaves it, and says so when it
//              another user's file, or has other names    names the pair held
//              (anyone may have made such a name once)
//   unseen     a state folder, or a journal's entry       says so, and why (a journal
//              there, that cannot be looked at: EACCES,   there may leave the pair mixed)
//              no folder (ENOTDIR), a folder at the
//              journal's name, ELOOP, EIO ...
//   unwritable a committed journal of the state folder    fails, saying why
//              whose files cannot be rewritten
//   stuck      a journal of the state folder, completed   says so, naming that folder;
//              or foreign, that cannot be removed         the pair is whole
//
// A committed journal in a record folder that no longer takes new files
// (made read-only after the save was cut) is completed in place, as an
// in-place save would write the pair, when both files exist; a journal
// there that cannot be removed once its pair is whole, or that names no
// pair held, is a leftover that does not count.
//
// From a quiet pair a save takes one of two ways:
//   by rename  (the folder takes new files): each new text out to disk
//              beside its file, the journal record.diario by one rename (the
//              commit), the two renames, the journal removed;
//   in place   (the folder takes no new file, both files exist and can be
//              written): see SalvataggioAlPosto.
// A save that fails after its commit puts the old texts back and removes its
// journal (NonScritto); when that fails too, the journal stays (Incerto) and
// the next load completes the new pair. So a process stopped at any moment
// leaves the old pair or the new one once the next load has run. Before it
// puts anything back it reads the files again: where there is no lock,
// another copy's load may have completed the journal meanwhile, and then the
// save is done (Scritto); a file found holding neither of its texts is
// another copy's and is left alone (Cambiato); and a save whose new texts
// are gone (that copy's load cleared them) ends in Cambiato too, once undone.
//
// A record file that is a symbolic link is followed to the regular file it
// names, and that file is replaced, in its own folder; only links the
// trust table of Cartella allows are followed, and any other makes the pair
// unusable (riordina says Altrui). A hard link is not followed: a save by
// rename gives the record folder's name a new file, and the other names keep
// the old text; a file with other names outside a folder of the player's
// alone (see Cartella::riscrivibile) is not saved over at all, by either
// way, since its old text would go into the journal.
//
// The caller holds the pair's lock (blocca) around riordina and the reads;
// scrivi takes it itself.

#include "blocco.h"
#include "cartella.h"
#include "diario.h"
#include "esito.h"
#include "salvataggioalposto.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace game {

class CoppiaRecord {
public:
    // cartella: the folder of the pair; punteggio and nome: the paths of the
    // score file and of the name file in it. All native paths.
    // cartellaDiStato: the player's state folder for the in-place save's
    // journal (see SalvataggioAlPosto::cartellaDiStatoPredefinita).
    CoppiaRecord(const QString& cartella, const QString& punteggio, const QString& nome, kit::FileSystem& files,
                 const QByteArray& cartellaDiStato = SalvataggioAlPosto::cartellaDiStatoPredefinita());

    // Takes the lock of the pair (see Blocco).
    Blocco blocca(int attesa = Blocco::attesaSalvataggio) const;

    // What riordina found.
    enum class Riordino {
        Quieta,     // the folders hold a quiet pair
        ForseMista, // a journal could not be completed, or the folders not
                    // be read: the files may not hold one pair; a journal
                    // that stays is tried again at the next call
        Altrui,     // a record file leads through a link, or to a file, of
                    // a user not trusted for it: the pair is not used
        Inadatto,   // a record file is no regular file, or its path cannot
                    // be followed
        DiarioNonFidato, // as Quieta, but a journal in a state folder that
                    // is not the player's alone names the pair held (its
                    // texts whole, or a rewrite's start of one) and was not
                    // completed: the files may hold a mixed pair
        DiarioAltrui, // the same, in a state folder that is the player's
                    // alone, for a journal that is another user's file or
                    // has other names
        StatoChiuso, // as Quieta, but the state folder, or the entry at a
                    // journal's name there, cannot be looked at
                    // (erroreDiStato says why): a journal there may name
                    // the pair held, which may then be mixed
        Incompiuto, // as ForseMista, for a committed journal that cannot
                    // be completed (percheIncompiuto says why): in a record
                    // folder that takes no new file, and not in place
                    // either (a file missing, or no trusted state folder),
                    // or in place, a record file refusing its rewrite
        DiarioRimasto, // a quiet pair, but a journal in the state folder,
                    // completed or naming no pair held, cannot be removed
                    // from it
    };
    // Whether the files may be shown and replaced after riordina found r:
    // every value but the four that leave the pair unusable.
    static bool usabile(Riordino r)
    {
        return r != Riordino::ForseMista && r != Riordino::Altrui && r != Riordino::Inadatto
            && r != Riordino::Incompiuto;
    }
    // Under the lock: brings the folder back to a quiet pair (see the table
    // above). Leftovers that cannot be removed do not count.
    Riordino riordina();
    // After riordina: the errno that kept StatoChiuso's state folder or
    // entry from being looked at, and the cause that left Incompiuto's
    // journal uncompleted (CartellaChiusa, where the folder takes no new
    // file and nothing else failed).
    int erroreDiStato() const { return statoErrore; }
    Causa percheIncompiuto() const { return incompiuto; }

    // The record folder's files: the reads and the files a load makes.
    const Cartella& cartella() const { return record; }
    // The whole text of the record file at percorso (the score's or the
    // name's), read where riordina found it, links followed; nothing as
    // Cartella::leggi gives nothing.
    std::optional<QByteArray> leggi(const QString& percorso) const;

    // Under the lock: reads the stored score again and, when battuto says it
    // is still beaten, replaces the pair with the two texts.
    Salvataggio scrivi(const QByteArray& testoPunteggio, const QByteArray& testoNome,
                       const std::function<bool(const QByteArray& punteggioSalvato)>& battuto);

    // Where the in-place save of this folder keeps its journal; empty
    // without a state folder.
    const QByteArray& diarioDiStato() const { return alPosto.diario(); }

private:
    std::optional<Diario> esamina(const Voce& voceDiario, const QByteArray* chiaveInPosto,
                                  struct stat* comeLetto = nullptr, bool* interi = nullptr,
                                  bool* illeggibile = nullptr) const;
    bool nomiOccupati() const;
    bool completaPerRinomina(const Diario& diario);
    bool completaAlPosto(const Diario& diario);
    Salvataggio salvaPerRinomina(const Diario& diario, bool senzaBlocco, Cartella::Rifiuto* rifiuto);
    Salvataggio dopoIlCommit(const Diario& diario, Salvataggio annullato);
    void togliNuovi() const;
    bool fsyncCartelleDeiFile() const;

    Cartella record;
    FileRecord punteggio;
    FileRecord nome;
    Voce diario;
    Voce diarioNuovo;
    SalvataggioAlPosto alPosto;
    int statoErrore = 0;
    Causa incompiuto = Causa::Nessuna;
};

} // namespace game
