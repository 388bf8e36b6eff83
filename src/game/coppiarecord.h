#pragma once
// The two record files, the score and its holder's name, read and replaced
// as one pair.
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
//
// From a quiet pair a save takes one of two ways:
//   by rename  (the folder takes new files): each new text out to disk
//              beside its file, the journal record.diario by one rename (the
//              commit), the two renames, the journal removed;
//   in place   (the folder takes no new file, both files exist and can be
//              written): the journal in the player's state folder (see
//              diarioDiStato), each file rewritten where it is, the journal
//              removed.
// A save that fails after its commit puts the old texts back and removes its
// journal (NonScritto); when that fails too, the journal stays (Incerto) and
// the next load completes the new pair. So a process stopped at any moment
// leaves the old pair or the new one once the next load has run.
//
// A record file that is a symbolic link is followed to the regular file it
// names, and that file is replaced, in its own folder; only links of the
// player, or of the owner of the folder they lie in to a file of that owner,
// are followed, and any other makes the pair unusable (riordina fails). A hard link is not
// followed: a save by rename gives the record folder's name a new file, and
// the other names keep the old text.
//
// The caller holds the pair's lock (blocca) around riordina and leggi; scrivi
// takes it itself.
//
// Every load and save runs under the pair's lock, so that two copies of the
// game, of any user, never mix their pairs: flock(2) on the record folder
// itself. The kernel drops it when its holder's descriptor closes or the
// process dies, so it is never stale; it needs no file, so it works in a
// folder that takes no new file, and nothing of it lies anywhere else. A
// folder that cannot be opened for reading, or whose file system has no such
// locks, has no lock at all: every copy there works without one, at once.
// A record.lock file left by an older version is not used.

#include "filesystem.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace game {

class CoppiaRecord {
public:
    // cartella: the folder of the pair; punteggio and nome: the paths of the
    // score file and of the name file in it. All native paths. statoCartella:
    // the player's state folder for the in-place save's journal; by default
    // $XDG_STATE_HOME/quorvia, or ~/.local/state/quorvia (see cartellaDiStato).
    CoppiaRecord(const QString& cartella, const QString& punteggio, const QString& nome, kit::FileSystem& files,
                 const QByteArray& statoCartella = cartellaDiStato());

    // The largest record file read; a larger one counts as unreadable. The
    // game writes a few bytes.
    static constexpr qint64 limite = 64 * 1024;
    // How long a lock held by another copy is waited for: by a save, with
    // the window on screen, and at the start, before the window shows. A copy
    // holds it for milliseconds only. The wait is made of pauses of
    // intervalloBlocco milliseconds (kit::FileSystem::lockRetryPause).
    static constexpr int attesaBlocco = 5000;
    static constexpr int attesaAvvio = 250;
    static constexpr int intervalloBlocco = 10;

    // The player's state folder from the environment: an absolute
    // XDG_STATE_HOME, else the home's .local/state, then "/quorvia". Empty
    // when neither is absolute. Nothing is made here.
    static QByteArray cartellaDiStato();


    // The pair's lock, held for the life of the object.
    class Blocco {
    public:
        enum class Stato {
            Preso,        // held by this object
            Occupato,     // another copy held it for the whole wait
            Impossibile,  // it cannot be had here: the pair is used without
        };
        Blocco(kit::FileSystem& files, int fd, Stato stato) : files(&files), fd(fd), stato(stato) {}
        Blocco(Blocco&& altro) noexcept
            : files(altro.files), fd(std::exchange(altro.fd, -1)), stato(altro.stato) {}
        Blocco& operator=(Blocco&&) = delete;
        ~Blocco();
        // True when the pair may be worked on: the lock is held, or there is
        // none to have.
        explicit operator bool() const { return stato != Stato::Occupato; }
        Stato come() const { return stato; }

    private:
        kit::FileSystem* files;
        int fd;
        Stato stato;
    };

    // Takes the lock of the pair, waiting up to about attesa milliseconds
    // while another copy holds it.
    Blocco blocca(int attesa = attesaBlocco) const;

    // Under the lock: brings the folder back to a quiet pair (see the table
    // above). False when a committed save could not be completed, so that
    // the files may not hold one pair; a journal that stays is tried again
    // at the next call. Leftovers that cannot be removed do not count.
    bool riordina();

    // The whole bytes of a regular file of at most limite bytes; nothing for
    // a missing file, a pipe, a device, a socket, a folder or a larger file.
    // A pipe is never opened for writing, so nothing here can block.
    std::optional<QByteArray> leggi(const QString& percorso) const;

    // Creates a missing file empty and leaves any existing entry as it is;
    // creato tells whether it was made here. Made by root in another user's
    // folder, it is that user's, as a save's new file is. True when the file
    // exists afterwards (of whatever kind).
    bool creaSeManca(const QString& percorso, bool* creato) const;
    // Removes the file when it is an empty regular file: a load that fails
    // takes back what it made.
    void rimuoviSeVuoto(const QString& percorso) const;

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
    };
    // Under the lock: reads the stored score again and, when battuto says it
    // is still beaten, replaces the pair with the two texts.
    Esito scrivi(const QByteArray& testoPunteggio, const QByteArray& testoNome,
                 const std::function<bool(const QByteArray& punteggioSalvato)>& battuto);

    // Where the in-place save of this folder keeps its journal; empty
    // without a state folder.
    const QByteArray& percorsoDiarioDiStato() const { return diarioDiStato; }

    // The old pair and the new one, as a journal names them.
    struct Diario {
        QByteArray vecchio[2];  // score, name
        QByteArray nuovo[2];
        QByteArray cartella;    // in the state folder: the record folder it is for
        bool versione1 = false; // the earlier form, which named the new pair only
    };
    // The journal's bytes, and back: nothing for bytes that are not one
    // journal exactly (every length bound, no byte before or after).
    static QByteArray testoDiario(const Diario& diario);
    static std::optional<Diario> leggiDiario(const QByteArray& bytes);

private:
    struct File {
        QByteArray percorso;   // its name in the record folder
        QByteArray bersaglio;  // the file it names, links followed; percorso when missing
        QByteArray cartella;   // the folder of bersaglio
        QByteArray nuovo;      // the new text beside bersaglio, before its rename
        mode_t modo = 0;       // the mode of bersaglio; 0 when missing
        uid_t proprietario = 0;
        gid_t gruppo = 0;
        dev_t disco = 0;
        ino_t nodo = 0;
    };
    enum class Stato { Quieta, Impegnata, Estranea };

    std::optional<QByteArray> leggi(const QByteArray& percorso, qint64 massimo) const;
    std::optional<QByteArray> leggiOVuoto(const QByteArray& percorso) const;
    bool risolvi(File& file) const;
    bool scrivibile(const File& file) const;
    Stato esamina(const QByteArray& percorsoDiario, bool alPosto, Diario* diario) const;
    bool completaPerRinomina(const Diario& diario);
    bool completaAlPosto(const Diario& diario);
    Esito salvaPerRinomina(const Diario& diario, bool* cartellaChiusa);
    Esito salvaAlPosto(const Diario& diario);
    bool annullaPerRinomina(const Diario& diario);
    Esito annullaAlPosto(const Diario& diario, bool nomeToccato);
    bool scriviNuovo(const QByteArray& percorso, const QByteArray& testo, const File* sostituito,
                     bool* cartellaChiusa = nullptr) const;
    bool sostituisci(const File& file, const QByteArray& testo) const;
    bool sovrascrivi(const File& file, const QByteArray& testo) const;
    bool daiAllaCartella(int fd, const QByteArray& percorso) const;
    bool sincronizza(const QByteArray& cartella) const;
    bool sincronizzaCartelleDeiFile() const;
    bool rimuovi(const QByteArray& percorso) const;
    bool preparaCartellaDiStato() const;
    bool cartellaDiStatoFidata() const;

    QByteArray cartella;
    QByteArray chiave;  // the record folder as the state journal names it
    File punteggio;
    File nome;
    QByteArray diario;
    QByteArray diarioNuovo;
    QByteArray statoCartella;
    QByteArray diarioDiStato;       // the in-place save's journal; empty without a state folder
    QByteArray diarioDiStatoNuovo;
    kit::FileSystem& files;
};

} // namespace game
