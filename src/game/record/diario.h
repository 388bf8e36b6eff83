#pragma once
// The journal of a save of the record pair: the old pair and the new one,
// and its text on disk in both forms the game has written. Pure byte
// functions: nothing here touches a file.
//
// The text's first line gives its form, then the lengths of the texts that
// follow it:
//   "quorvia-record 2 <old score> <old name> <new score> <new name> <folder>"
//   "quorvia-record <new score> <new name>"   (the earlier form, version 1)
// then the texts themselves in that order, with nothing after them.

#include <QByteArray>

#include <climits>
#include <optional>

namespace game {

struct Diario {
    // The largest record text: a larger record file counts as unreadable, and
    // the journal bounds each of its texts by it. The game writes a few bytes.
    static constexpr qint64 limiteTesto = 64 * 1024;
    // The largest folder it names, and its first line.
    static constexpr qint64 limiteCartella = PATH_MAX;
    static constexpr qsizetype limiteRiga = 128;
    // The largest journal.
    static constexpr qint64 limite = 4 * limiteTesto + limiteCartella + limiteRiga;

    QByteArray vecchio[2];  // score, name
    QByteArray nuovo[2];
    QByteArray cartella;    // in the state folder: the record folder it is for
    bool versione1 = false; // the earlier form, which named the new pair only

    // The journal's bytes, in the current form.
    QByteArray testo() const;
    // And back: nothing for bytes that are not one journal exactly (every
    // length bound, no byte before or after).
    static std::optional<Diario> daTesto(const QByteArray& bytes);

    bool operator==(const Diario&) const = default;
};

} // namespace game
