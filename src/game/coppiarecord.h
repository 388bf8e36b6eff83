#pragma once
// The two record files, the score and its holder's name, read and replaced
// as one pair in their folder.
//
// A save writes both new texts out to disk before either file is replaced,
// then replaces the two back to back. A journal beside them, itself put in
// place by one rename, names the pair that must stand until both renames are
// done, so that a process killed at any moment leaves either the old pair or
// the new one once the next load (or save) has finished the work:
//   avelmor.txt.nuovo, velmor.txt.nuovo   the new texts, before their rename
//   record.diario                         the journal: the pair to complete
//   record.diario.nuovo                   the journal, before its rename
// Files of these names found without a journal are the remains of a save cut
// short before its commit and are removed.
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
    // score file and of the name file in it. All native paths.
    CoppiaRecord(const QString& cartella, const QString& punteggio, const QString& nome, kit::FileSystem& files);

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

    // Under the lock: finishes a replacement that a stopped process had
    // committed, or removes the files of one that it had not. False when
    // the folder could not be brought back to a pair.
    bool completa();

    // The whole bytes of a regular file of at most limite bytes; nothing for
    // a missing file, a pipe, a device, a socket, a folder or a larger file.
    // A pipe is never opened for writing, so nothing here can block.
    std::optional<QByteArray> leggi(const QString& percorso) const;

    // Creates a missing file empty and leaves any existing entry as it is;
    // creato tells whether it was made here. True when the file exists
    // afterwards (of whatever kind).
    bool creaSeManca(const QString& percorso, bool* creato) const;

    enum class Esito {
        Scritto,         // both files hold the new texts
        NonPiuBattuto,   // the record now stored is not beaten: nothing written
        NonScritto,      // nothing replaced: both files are as they were
        Incerto,         // the old pair could not be put back: the next
                         // load completes the new pair or the old one (in
                         // place, a file may be left as the failure left it)
    };
    // Under the lock: reads the stored score again and, when battuto says it
    // is still beaten, replaces the pair with the two texts.
    Esito scrivi(const QByteArray& testoPunteggio, const QByteArray& testoNome,
                 const std::function<bool(const QByteArray& punteggioSalvato)>& battuto);

private:
    struct File {
        QByteArray percorso;
        QByteArray nuovo;  // the new text before its rename
        mode_t modo = 0;   // the mode of the file replaced; 0 when there was none
    };
    std::optional<QByteArray> leggi(const QByteArray& percorso, qint64 massimo) const;
    std::optional<QByteArray> leggiOVuoto(const QByteArray& percorso) const;
    bool scriviFile(const QByteArray& percorso, const QByteArray& testo, mode_t modo,
                    bool* cartellaChiusa = nullptr) const;
    bool scriviDiario(const QByteArray& testoPunteggio, const QByteArray& testoNome,
                      bool* cartellaChiusa = nullptr) const;
    bool sostituisci(const File& file, const QByteArray& testo) const;
    bool porta(const File& file, const QByteArray& testo) const;
    bool ripristina(const QByteArray& vecchioPunteggio, const QByteArray& vecchioNome) const;
    Esito scriviAlPosto(const QByteArray& testoPunteggio, const QByteArray& testoNome,
                       const QByteArray& vecchioPunteggio, const QByteArray& vecchioNome) const;
    bool riscrivi(const QByteArray& percorso, const QByteArray& testo) const;
    bool scrivibile(File& file) const;
    bool sincronizzaCartella() const;
    bool rimuovi(const QByteArray& percorso) const;

    QString cartellaTesto;
    QByteArray cartella;
    File punteggio;
    File nome;
    QByteArray diario;
    QByteArray diarioNuovo;
    kit::FileSystem& files;
};

} // namespace game
