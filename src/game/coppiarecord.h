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
// Everything that touches the files runs under a lock, so that two copies of
// the game never mix their pairs: record.lock beside the files, or, when the
// folder takes no new file, a lock of the same folder in the temporary folder.

#include "filesystem.h"

#include <QByteArray>
#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace game {

class CoppiaRecord {
public:
    // cartella: the folder of the pair; punteggio and nome: the paths of the
    // score file and of the name file in it. All native paths.
    CoppiaRecord(const QString& cartella, const QString& punteggio, const QString& nome, kit::FileSystem& files);

    // The largest record file read; a larger one counts as unreadable. The
    // game writes a few bytes.
    static constexpr qint64 limite = 64 * 1024;
    // How long the lock is waited for. It is held for milliseconds only.
    static constexpr int attesaBlocco = 5000;

    // Takes the lock of the pair; null when it cannot be had within attesa
    // milliseconds.
    std::unique_ptr<QLockFile> blocca(int attesa = attesaBlocco) const;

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
