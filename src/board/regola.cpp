#include "regola.h"

namespace board {

kit::Integer Regola::valore(kit::Single x) const
{
    if (!estrae())
        return fisso;
    // Worked in double, so that a draw just below 1 never rounds up to the
    // next whole number.
    return kit::cint(kit::Int(double(x) * scala + scarto) * 3 + resto);
}

} // namespace board
