#pragma once
// What a save of the record pair ends in, by either way it takes.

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
};

} // namespace game
