#pragma once
// The save in place, for a record folder that takes no new file: both files
// rewritten where they are, with the save's journal kept in the player's
// state folder; and that folder, what it must be to be trusted, and how the
// journal there is completed.

#include "cartella.h"
#include "diario.h"
#include "esito.h"

#include <QByteArray>
#include <QList>

namespace game {

class SalvataggioAlPosto {
public:
    // record: the record folder's files; chiave: the record folder as the
    // journal names it (its path resolved); cartellaDiStato: the player's
    // state folder (empty: none, and no in-place save). chiavePrima: the
    // record folder as earlier versions named it (the path as given, cleaned),
    // whose journal is still completed when it differs.
    SalvataggioAlPosto(const Cartella& record, const QByteArray& chiave, const QByteArray& cartellaDiStato,
                       const QByteArray& chiavePrima = {});

    // The player's state folder from the environment: an absolute
    // XDG_STATE_HOME, else the home's .local/state, then "/quorvia". Empty
    // when neither is absolute. Nothing is made here.
    static QByteArray cartellaDiStatoPredefinita();

    // Where the journal of this record folder lies, and its new text before
    // its rename; both empty without a state folder. One journal a record
    // folder, named after it: another folder's never comes in its place.
    const QByteArray& diario() const { return percorsoDiario; }
    Voce voceDiarioNuovo() const { return stato.voce(nomeDi(chiave) + ".nuovo"); }
    // The journals a load looks for, each with the key it must name: this
    // folder's, then the one an earlier version named after another
    // spelling of it. Empty without a state folder.
    struct DiarioDiStato {
        Voce voce;
        QByteArray chiave;
    };
    QList<DiarioDiStato> diari() const;

    // The state folder is the player's and nobody else can write it (see
    // Cartella::Uso::CartellaDiStato); a journal in any other is neither
    // read nor removed.
    bool cartellaFidata() const;

    // A committed journal d found there: each file rewritten to its new text
    // where it does not hold it already.
    bool completa(const Diario& d, const FileRecord& punteggio, const FileRecord& nome) const;

    // Replaces the pair by rewriting both files (they exist), the journal
    // written first: a stop in the middle leaves each file with its old text,
    // its new one or the start of either, and the next load completes the
    // new pair from the journal. Without a trusted state folder, or where a
    // file may not be rewritten (Cartella::riscrivibile), nothing is
    // written. A rewrite that fails is undone only where the files still
    // hold this save's texts (see annulla); an undo that fails too leaves
    // Incerto with the rewrite's cause. senzaBlocco: the pair's lock
    // could not be had, so another copy may work beside this save.
    Salvataggio salva(const Diario& nuovo, const FileRecord& punteggio, const FileRecord& nome,
                      bool senzaBlocco = false) const;

private:
    static QByteArray nomeDi(const QByteArray& chiave);
    Causa prepara() const;
    Salvataggio annulla(const Diario& d, const FileRecord& punteggio, const FileRecord& nome, Causa causa) const;

    Cartella record;
    Cartella stato;
    QByteArray chiave;
    QByteArray chiavePrima;
    QByteArray percorsoDiario;
};

} // namespace game
