#pragma once
// How many twips a logical pixel takes: the one figure by which the design's
// places and sizes, the form's width and a drawing's scale in twips become
// pixels on the screen. A form holds one; its builder and its canvas read it
// from there.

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
