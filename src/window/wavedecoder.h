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
    // Reads a RIFF (little-endian) or RIFX (big-endian) wave file: PCM of 8,
    // 16, 24 or 32 bits, 32-bit float, A-law, mu-law, also in the extensible
    // format chunk; 1 to 32 channels, 1 Hz to the server's highest rate. A
    // data chunk that claims more than the file holds is cut at the end of
    // the file, as a recording stopped short leaves it. Anything else, and a
    // file with no sample at all, gives nothing.
    static std::optional<WaveSound> decode(const QByteArray& file);
    // The same for a file on disk; nothing for a file that cannot be read or
    // is larger than a sound effect can sensibly be (64 MiB).
    static std::optional<WaveSound> readFile(const QString& path);
};

} // namespace kit
