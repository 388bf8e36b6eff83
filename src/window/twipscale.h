#pragma once
// How many twips a logical pixel takes: the one figure by which the design's
// places and sizes, and a drawing's scale in twips, become pixels on the
// screen. Both the form's builder and its canvas read it from the form's one
// TwipScale, so a form drawn at another size changes it here alone.

#include "design.h"

#include <cmath>

namespace kit {

class TwipScale {
public:
    double twipsPerPixel() const { return m_twipsPerPixel; }
    // A place or size of the design in whole pixels.
    int pixels(int twips) const { return int(std::lround(double(twips) / m_twipsPerPixel)); }

private:
    double m_twipsPerPixel = kit::twipsPerPixel;
};

} // namespace kit
