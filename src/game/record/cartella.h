#pragma once
// A folder the record pair works in, and every file call made there: the
// bounded read, the new file written out to disk, the rewrite in place, the
// removal, a file made or handed to the folder's owner, the following of a
// record file's links, and the one table of whose entries are trusted for
// what. Today every call names its file by its whole path; the callers hand
// it the paths it gives them back (FileRecord), and make no file call of
// their own.

#include "filesystem.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace game {

// The folder a path lies in: "." for a bare name, "/" for the root.
QByteArray cartellaDi(const QByteArray& percorso);

// One file of the pair: its name in the record folder and the regular file
// that name leads to.
struct FileRecord {
    QByteArray percorso;   // its name in the record folder
    QByteArray reale;      // the file it names, links followed; percorso when missing
    QByteArray cartella;   // the folder of reale
    QByteArray nuovo;      // the new text beside reale, before its rename
    mode_t modo = 0;       // the mode of reale; 0 when missing
    uid_t proprietario = 0;
    gid_t gruppo = 0;
    dev_t dispositivo = 0; // st_dev and st_ino of reale: two names of one file
    ino_t inode = 0;

    explicit FileRecord(const QByteArray& percorso = {});
};

class Cartella {
public:
    // percorso: the folder, a native path.
    Cartella(const QByteArray& percorso, kit::FileSystem& files) : radice(percorso), files(files) {}

    const QByteArray& percorso() const { return radice; }
    kit::FileSystem& chiamate() const { return files; }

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
    // Whether an entry of proprietario in the folder suaCartella may be used
    // so; suaCartella is looked at only when the player's column or root's
    // does not already decide.
    bool fidato(Uso uso, uid_t proprietario, const QByteArray& suaCartella) const;

    // The whole bytes of a regular file of at most massimo bytes; nothing for
    // a missing file, a pipe, a device, a socket, a folder or a larger file.
    // A pipe is never opened for writing, so nothing here can block.
    std::optional<QByteArray> leggi(const QByteArray& percorso, qint64 massimo) const;
    // The same at the record's bound (Diario::limiteTesto).
    std::optional<QByteArray> leggi(const QString& percorso) const;
    // The same, with a missing file read as empty.
    std::optional<QByteArray> leggiOVuoto(const QByteArray& percorso) const;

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
        Inadatto,  // no regular file, or a path that cannot be followed
    };
    // Follows file's links to the file they name and takes that file's kind,
    // mode, owner and identity into file.
    Seguito segui(FileRecord& file) const;
    // The same test as opening the file for writing would be, for root too
    // when root works with the rights of another user; it changes nothing. A
    // missing file counts as writable: a rename makes it.
    bool scrivibile(const FileRecord& file) const;

    // A new file at percorso holding testo, on the disk when this returns
    // true. When it is to replace an existing file (sostituito), it takes
    // that file's permissions, and its owner where the owner differs; a
    // missing one's new file is handed to the folder's owner. cartellaChiusa,
    // when given, tells a failed open that the folder refused (EACCES).
    bool scriviNuovo(const QByteArray& percorso, const QByteArray& testo, const FileRecord* sostituito,
                     bool* cartellaChiusa = nullptr) const;
    // The file's new text beside it, then renamed over it; false leaves the
    // file as it was, and no new text beside it.
    bool sostituisci(const FileRecord& file, const QByteArray& testo) const;
    // Rewrites the file where it is (it must exist), out to the disk.
    bool sovrascrivi(const FileRecord& file, const QByteArray& testo) const;

    // As kit::FileSystem's calls of the same names, true on success; unlink
    // counts a missing entry as removed, and fsync brings the entries of
    // the folder cartella to the disk (a file system that syncs no folder
    // counts as done).
    bool rename(const QByteArray& da, const QByteArray& a) const;
    bool unlink(const QByteArray& percorso) const;
    bool fsync(const QByteArray& cartella) const;
    // As kit::FileSystem's: 0, or -1 and errno.
    int stat(const QByteArray& percorso, struct stat* info) const;
    int lstat(const QByteArray& percorso, struct stat* info) const;
    int mkdir(const QByteArray& percorso, mode_t modo) const;

private:
    bool daiAllaCartella(int fd, const QByteArray& percorso) const;
    bool scriviEChiudi(int fd, const QByteArray& testo, bool ok) const;

    QByteArray radice;
    kit::FileSystem& files;
};

} // namespace game
