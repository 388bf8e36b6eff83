#pragma once
// The sound service of the toolkit: asynchronous playback of a wave file.

#include <QString>

namespace kit {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing the wave file at the native path and returns at once.
    // One sound at a time: a sound still playing stops, also when the new
    // one turns out to be silent. A file that is missing or cannot be played
    // gives silence and no report.
    virtual void play(const QString& nativePath) = 0;
};

} // namespace kit
