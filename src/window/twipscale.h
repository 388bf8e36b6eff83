#pragma once
// How many twips a logical pixel takes: the one figure by which the design's
// places and sizes, the form's width and a drawing's scale in twips become
// pixels on the screen. A form holds one; its builder chooses it for the
// screen (fitting) as it builds the window, and reads it, as the canvas does.
//
// The design's figure is 15. Where a window of the design's size would not
// fit the screen's available area at that, a pixel takes more twips: the
// whole form comes out smaller in proportion, and its units stay the
// design's.

#include "design.h"

#include <QSize>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kit {

class TwipScale {
public:
    double twipsPerPixel() const { return m_twipsPerPixel; }
    void setTwipsPerPixel(double twips) { m_twipsPerPixel = twips; }
    // A place or size of the design in whole pixels.
    int pixels(int twips) const { return int(std::lround(double(twips) / m_twipsPerPixel)); }
    // How large a length given in pixels at the design's scale (a font, a
    // picture) comes out: 1 at the design's scale, less when made to fit.
    double factor() const { return kit::twipsPerPixel / m_twipsPerPixel; }

    // The twips a pixel takes for a window whose client area is client
    // (twips) and whose frame and menu bar take chrome (pixels, the same at
    // any scale) across and down, on an available area of available pixels:
    // the design's figure where the window fits at it, else the least figure
    // at which it fits, so that it fills the area in the tighter direction.
    // Nothing fits an area no larger than the chrome: the design's figure.
    static double fitting(QSize client, QSize chrome, QSize available)
    {
        const int across = available.width() - chrome.width();
        const int down = available.height() - chrome.height();
        if (across <= 0 || down <= 0)
            return kit::twipsPerPixel;
        return std::max({double(kit::twipsPerPixel), double(client.width()) / across,
                         double(client.height()) / down});
    }

    // As fitting above, where the chrome's height is chromeHeight(twips) at
    // the figure the window is drawn at (a menu bar whose font follows the
    // form's), never more at a larger figure: the least figure at which the
    // window and its chrome at that figure fit. It lies between the figure
    // for the chrome at the design's figure and the figure for the chrome at
    // that one; each height between is tried, the least first.
    static double fitting(QSize client, const std::function<int(double)>& chromeHeight, QSize available)
    {
        const int most = chromeHeight(kit::twipsPerPixel);
        const double surely = fitting(client, {0, most}, available);
        for (int height = chromeHeight(surely); height < most; ++height) {
            const double twips = fitting(client, {0, height}, available);
            if (chromeHeight(twips) <= height)
                return twips;
        }
        return surely;
    }

private:
    double m_twipsPerPixel = kit::twipsPerPixel;
};

} // namespace kit
