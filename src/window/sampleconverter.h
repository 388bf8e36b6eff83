#pragma once
// The one format the sound player's streams take, and any sound the wave
// reader gives turned into it.

#include "wavedecoder.h"

#include <QByteArray>

#include <cstdint>

namespace kit {

class SampleConverter {
public:
    // 16-bit signed little-endian mono at this rate: the shipped files' own
    // format, in which they pass unchanged.
    static constexpr std::uint32_t rate = 44100;
    static constexpr int bytesPerFrame = 2;

    // The sound's samples in that format: its channels mixed down to one
    // (their mean), its rate changed by band-limited interpolation, each
    // sample rounded to the nearest 16-bit value and held within full scale.
    // A 16-bit sample (and an 8-bit, A-law or mu-law one) comes out exactly
    // as the server itself would turn it into 16 bits.
    static QByteArray convert(const WaveSound& sound);
};

} // namespace kit
