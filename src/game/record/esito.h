#pragma once
// What a save of the record pair ends in, by either way it takes, and why a
// save that wrote nothing wrote nothing.

#include <cerrno>

namespace game {

enum class Esito {
    Scritto,         // both files hold the new texts
    NonPiuBattuto,   // the record now stored is not beaten: nothing written
    NonScritto,      // both files hold the old texts, and no journal
                     // names the new pair
    Occupato,        // another copy held the lock for the whole wait:
                     // nothing was written
    Incerto,         // a journal names the new pair and the next load
                     // completes it; until then the files may hold
                     // either text, or in place a part of one
    Cambiato,        // without a lock, another copy changed the files,
                     // or took this save's new texts away, while this save
                     // wrote them: the files hold what that copy left, and
                     // this save left them as they are
};

// Why a save ended in NonScritto; Nessuna for every other Esito.
enum class Causa {
    Nessuna,
    FileNonScrivibili,  // a record file cannot be written, or the files
                        // cannot be replaced there
    FileNonLeggibili,   // the stored record cannot be read to be beaten
    FileCambiati,       // since the load, the files or the journals beside
                        // them turned into what the game does not use
    DiscoPieno,         // the disk, or the player's share of it, is full
    ErroreDelDisco,     // the disk failed a write
    CartellaChiusa,     // the folder takes no new file, and one of the
                        // files is missing, so none can be rewritten
    NomiOccupati,       // a name the save needs is taken by an entry the
                        // player cannot remove, and a file is missing
    StatoMancante,      // the in-place save has no state folder, or it
                        // cannot be made
    StatoNonFidato,     // the state folder is another user's, or others
                        // can write it
    StatoNonApribile,   // the state folder is there, but cannot be opened
                        // (a folder on its path the player cannot enter,
                        // links that loop, a path too long, a disk error)
    StatoNonCartella,   // a file stands at the state folder's name, or at
                        // a name on its path
    StatoOccupato,      // a folder stands at the journal's name in the
                        // state folder
    AltriNomi,          // a record file has other names (hard links)
                        // while its folder is not the player's alone: it
                        // is neither read into a journal nor written
    PadroneNegato,      // a record file reached through another user's
                        // link must stay that user's, which a new file of
                        // the player's cannot be, and it cannot be
                        // rewritten in place
    NomePreso,          // an entry came, during the save, at a name the
                        // save was making (EEXIST)
    StatoNonScrivibile, // the state folder refuses the save's journal
};

// A save's end and, for NonScritto, its cause.
struct Salvataggio {
    Esito esito;
    Causa causa = Causa::Nessuna;

    bool operator==(const Salvataggio&) const = default;
};

// The cause a failed file call's errno gives: a full disk, a refused
// write, a name taken, a file with other names not rewritten, or else a
// disk error.
inline Causa causaDi(int errore)
{
    if (errore == ENOSPC || errore == EDQUOT || errore == EFBIG)
        return Causa::DiscoPieno;
    if (errore == EEXIST)
        return Causa::NomePreso;
    if (errore == EMLINK)
        return Causa::AltriNomi;
    if (errore == EACCES || errore == EPERM || errore == EROFS || errore == ETXTBSY)
        return Causa::FileNonScrivibili;
    return Causa::ErroreDelDisco;
}

// A save that failed before its commit, at a call that set errore. Without
// a lock, a new file of this save that is gone (ENOENT) was taken away by
// another copy's start, which clears what a save cut short leaves: that copy
// may have saved since, so nothing is said of the files but that.
inline Salvataggio nonScritto(int errore, bool senzaBlocco)
{
    if (senzaBlocco && errore == ENOENT)
        return {Esito::Cambiato};
    return {Esito::NonScritto, causaDi(errore)};
}

} // namespace game
