#pragma once
// A folder the record pair works in, and every file call made there: the
// bounded read, the new file written out to disk, the rewrite in place, the
// removal, a file made or handed to the folder's owner, the following of a
// record file's links, and the one table of whose entries are trusted for
// what.
//
// The folder is opened once, at its first use, and every later call names
// its file relative to that descriptor, so that nobody who can rename a
// folder on the way to it can put another folder in its place between a
// check and the work the check allows. Its path is followed as it is, links
// and all (a linked ~/.local is common, and it is the player's own); the
// folder a record file's link leads to is opened step by step, refusing a
// link on the way (see segui). Callers make no file call of their own.

#include "filesystem.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace game {

// The folder a path lies in: "." for a bare name, "/" for the root.
QByteArray cartellaDi(const QByteArray& percorso);

// An open folder, shared by whatever works in it; closed with its last
// holder. fd is -1 for a folder that could not be opened, and errore tells
// why: every call in it fails with that errno.
struct CartellaAperta {
    CartellaAperta(kit::FileSystem& files, int fd) : files(files), fd(fd), errore(fd < 0 ? errno : 0) {}
    ~CartellaAperta();
    CartellaAperta(const CartellaAperta&) = delete;
    CartellaAperta& operator=(const CartellaAperta&) = delete;

    kit::FileSystem& files;
    const int fd;
    const int errore;
};
using Aperta = std::shared_ptr<const CartellaAperta>;

// An entry: one name in an open folder.
struct Voce {
    Aperta cartella;
    QByteArray nome;

    int fd() const { return cartella ? cartella->fd : -1; }
    bool operator==(const Voce& altra) const { return cartella == altra.cartella && nome == altra.nome; }
};

// One file of the pair: its name in the record folder and the regular file
// that name leads to.
struct FileRecord {
    QByteArray percorso;   // its path, as the caller names it
    Voce voce;             // its name in the record folder
    Voce reale;            // the file it names, links followed; voce when missing
    Voce nuovo;            // the new text beside reale, before its rename
    mode_t modo = 0;       // the mode of reale; 0 when missing
    uid_t proprietario = 0;
    gid_t gruppo = 0;
    dev_t dispositivo = 0; // st_dev and st_ino of reale: two names of one file
    ino_t inode = 0;
    nlink_t nomi = 0;      // how many names reale has
    bool perAltri = false; // reached through a link of another user than the
                           // player: the file must stay that user's
                           // (proprietario), or segui refuses it

    FileRecord(const QByteArray& percorso, const Voce& voce);
};

class Cartella {
public:
    // percorso: the folder, a native path.
    Cartella(const QByteArray& percorso, kit::FileSystem& files);

    const QByteArray& percorso() const { return radice; }
    kit::FileSystem& chiamate() const { return files; }

    // The folder, opened (links on its path followed) at the first call and
    // the same for every later one, and for every copy of this object; a
    // folder that could not be opened is tried again at the next call.
    const Aperta& aperta() const;
    // The entry nome of the folder, and the entry a path in it names (its
    // last name).
    Voce voce(const QByteArray& nome) const { return {aperta(), nome}; }
    Voce voceDi(const QString& percorso) const;

    // Whose entries are trusted, for what. An entry is trusted when a column
    // its owner fits says yes: the player (the effective user), root, the
    // owner of the folder the entry lies in (root may be that too), anyone
    // else.
    //
    //   for                  player  root  folder's owner  anyone else
    //   Diario               yes     yes   yes             no
    //   Collegamento         yes     no    yes             no
    //   CartellaDiStato      yes     no    no              no
    //
    // Diario: a journal that may be completed: in a shared folder another
    // user's would have the player's game rewrite files that user cannot
    // write. Collegamento: a link that is followed, as the kernel's rule for
    // shared temporary folders has it: in a folder others can write, another
    // user's link would have the game write any file the player can; a link
    // of the folder's owner leads only to a file of that owner (see segui).
    // CartellaDiStato: the folder that holds the in-place save's journal,
    // which nobody else may write either.
    enum class Uso { Diario, Collegamento, CartellaDiStato };
    // Whether an entry of proprietario in the open folder suaCartella may be
    // used so; suaCartella is looked at (fstat) only when the player's column
    // or root's does not already decide.
    bool fidato(Uso uso, uid_t proprietario, const Aperta& suaCartella) const;

    // The whole bytes of a regular file of at most massimo bytes; nothing for
    // a missing file, a link, a pipe, a device, a socket, a folder or a
    // larger file. A pipe is never opened for writing, so nothing here can
    // block. comeAperto, when given, gets the fstat of the file read. On
    // nothing errno is the failed call's, or 0 for a file refused for its
    // kind or size, which was looked at and is not one to read.
    std::optional<QByteArray> leggi(const Voce& voce, qint64 massimo, struct stat* comeAperto = nullptr) const;
    // The same, with a missing file read as empty.
    std::optional<QByteArray> leggiOVuoto(const Voce& voce) const;

    // Creates a missing file empty and leaves any existing entry as it is;
    // creato tells whether it was made here. Made by root in another user's
    // folder, it is that user's, as a save's new file is. True when the file
    // exists afterwards (of whatever kind).
    bool creaSeManca(const QString& percorso, bool* creato) const;
    // Removes the file when it is an empty regular file: a load that fails
    // takes back what it made.
    void rimuoviSeVuoto(const QString& percorso) const;

    // What following a record file's links found.
    enum class Seguito {
        Fatto,     // file names a regular file, or nothing
        Altrui,    // a link, or the file a link leads to, of a user the
                   // table above does not trust
        Inadatto,  // no regular file, or a path that cannot be followed:
                   // a link, or a folder that cannot be opened, on the way
                   // to the folder a link leads to
    };
    // Follows file's links to the file they name, opening each folder on the
    // way, and takes that file's folder, kind, mode, owner and identity into
    // file.
    Seguito segui(FileRecord& file) const;
    // Whether the file may be rewritten in place: it has no other name, or
    // it lies in a folder of the player's that nobody else can write, where
    // no other user can have given one of the player's files that name.
    bool riscrivibile(const FileRecord& file) const;
    // The old text of the file segui found, read through the descriptor it
    // is checked on: nothing when it cannot be read. cambiato tells a name
    // that leads elsewhere now: to another file than segui found, to one
    // given another name since outside the player's own folder (see
    // riscrivibile), or to a regular file where there was none.
    std::optional<QByteArray> leggiIlSeguito(const FileRecord& file, bool* cambiato) const;
    // Whether user chi could have replaced the file by a rename: chi may
    // make and rename entries in the folder the file lies in (by that
    // folder's owner, group and others' bits, chi's groups counted; root
    // always), and, where that folder is sticky and not chi's, the file is
    // chi's.
    bool sostituibileDa(uid_t chi, const FileRecord& file) const;
    // The same test as opening the file for writing would be, for root too
    // when root works with the rights of another user; it changes nothing. A
    // missing file counts as writable: a rename makes it.
    bool scrivibile(const FileRecord& file) const;

    // Why a new file could not be made, where another way may still serve.
    enum class Rifiuto {
        Nessuno,
        Cartella,  // the folder refused a new file (EACCES)
        Padrone,   // the file replaced must stay its owner's (perAltri),
                   // and that owner cannot be given the new one (EPERM)
        Preso,     // an entry is already at the new file's name (EEXIST)
    };
    // A new file at voce holding testo, on the disk when this returns true;
    // an entry already there is never written into. When it is to replace
    // an existing file (sostituito), it takes that file's permissions, and
    // its owner where the owner differs; a missing one's new file is handed
    // to the folder's owner. rifiuto, when given, tells a refusal of those
    // kinds. The file is its owner's alone until it has its owner and mode,
    // which it has before any byte is written. A false return leaves errno
    // as the call that failed set it.
    bool scriviNuovo(const Voce& voce, const QByteArray& testo, const FileRecord* sostituito,
                     Rifiuto* rifiuto = nullptr) const;
    // A new journal at voce holding the texts of the files a and b, made as
    // scriviNuovo makes a new file, and readable by nobody who cannot read
    // both files: its group's and others' bits are those both files give
    // (the group's only where the journal has the files' group). Root's in
    // another user's folder whose files are both that user's is given to
    // that user, whose own start must read it to complete the save.
    bool scriviDiario(const Voce& voce, const QByteArray& testo, const FileRecord& a, const FileRecord& b,
                      Rifiuto* rifiuto = nullptr) const;
    // The file's new text beside it, then renamed over it; false leaves the
    // file as it was, and no new text of this call beside it, with errno as
    // the call that failed set it.
    bool sostituisci(const FileRecord& file, const QByteArray& testo, Rifiuto* rifiuto = nullptr) const;
    // Rewrites the file where it is, out to the disk: only the file segui
    // found (the same device and inode), and only while riscrivibile holds
    // for it as opened (else false, with errno EMLINK).
    bool sovrascrivi(const FileRecord& file, const QByteArray& testo) const;

    // As kit::FileSystem's calls, true on success; unlink counts a missing
    // entry as removed, and fsync brings the entries of the folder to the
    // disk (a file system that syncs no folder, or a folder the player
    // cannot open for reading, counts as done: nothing more can be done).
    bool rename(const Voce& da, const Voce& a) const;
    bool unlink(const Voce& voce) const;
    bool fsync(const Aperta& cartella) const;
    // 0, or -1 and errno: the entry itself (a link is not followed), and the
    // open folder.
    int lstat(const Voce& voce, struct stat* info) const;
    int fstat(const Aperta& cartella, struct stat* info) const;
    // A folder by its whole path, as mkdir(2).
    int mkdir(const QByteArray& percorso, mode_t modo) const;

private:
    bool soloDelGiocatore(const Aperta& cartella) const;
    int creaNuovo(const Voce& voce, mode_t modo, Rifiuto* rifiuto) const;
    bool daiAllaCartella(int fd, const Aperta& cartella) const;
    bool scriviEChiudi(int fd, const QByteArray& testo, bool ok) const;
    std::optional<Voce> apriCammino(const Aperta& da, const QByteArray& dove) const;

    QByteArray radice;
    kit::FileSystem& files;
    std::shared_ptr<Aperta> cella;
};

} // namespace game
