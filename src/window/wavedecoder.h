#pragma once
// Wave files read into the samples a sound server takes.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kit {

// The samples of a wave file, as the sound server takes them.
struct WaveSound {
    enum class Coding : std::uint8_t { U8, S16, S24, S32, Float32, ALaw, MuLaw };
    Coding coding = Coding::S16;
    bool bigEndian = false;
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    // Whole frames only: a partial frame at the end of the data is dropped.
    QByteArray samples;

    int bytesPerFrame() const;
};

// Reads wave files into the samples of their data chunk, unconverted, with
// the format the server is to play them in.
class WaveDecoder {
public:
    // The rates taken. Wave files are made from 8000 Hz (the telephone's) to
    // 192000 Hz, a few older ones at 4000-6000 Hz, a few studio ones at
    // 352800 or 384000 Hz, the server's own highest; below 4000 Hz a sound
    // holds nothing above 2 kHz, and such a rate in a header is a broken or
    // hostile file: at 1 Hz a 20 KB file would come out as 1.7 GB of
    // samples at the streams' rate.
    static constexpr std::uint32_t lowestRate = 4000;
    static constexpr std::uint32_t highestRate = 384000;

    // Reads a RIFF (little-endian) or RIFX (big-endian) wave file: PCM of 8,
    // 16, 24 or 32 bits, 32-bit float, A-law, mu-law, also in the extensible
    // format chunk; 1 to 32 channels, at a rate from lowestRate to highestRate. A
    // data chunk that claims more than the file holds is cut at the end of
    // the file, as a recording stopped short leaves it. Anything else, and a
    // file with no sample at all, gives nothing.
    static std::optional<WaveSound> decode(const QByteArray& file);
    // The same for a file on disk; nothing for a file that cannot be read or
    // is larger than a sound effect can sensibly be (64 MiB).
    static std::optional<WaveSound> readFile(const QString& path);
};

} // namespace kit
