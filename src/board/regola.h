#pragma once
// A numbering rule: how a target's new number follows from one draw.

#include "runtime.h"

namespace board {

// The number is Int(x * scala + scarto) * 3 + resto for a draw x in [0, 1).
// A rule with scala 0 draws nothing and always gives fisso.
struct Regola {
    double scala;
    double scarto;
    int resto;
    kit::Integer fisso = 0;

    constexpr bool estrae() const { return scala != 0; }
    // The number for the draw x; the rules stay far inside the Integer range.
    kit::Integer valore(kit::Single x) const;
};

} // namespace board
