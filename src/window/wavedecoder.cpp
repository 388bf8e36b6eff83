/*
 * Turns the bytes of a wave file into a WaveSound by walking its chunks: the format chunk fills in
 * coding, channels and rate, and the first data chunk after it supplies the samples and ends the
 * walk. The byte order found in the file's first four bytes governs every number read later.
 * Whatever does not fit yields an empty optional, with no reason given.
 */
#include "wavedecoder.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <pulse/sample.h>

#include <algorithm>
#include <cstring>

namespace kit {

namespace {

// 67,108,864 bytes; a file of exactly this size is still taken.
constexpr qint64 largestFile = 64 << 20;
// Ties the header's own figure to the library's limit, so the header need not include
// PulseAudio's.
static_assert(WaveDecoder::highestRate == PA_RATE_MAX);

// Checks no bounds: the caller makes sure that sizeof(T) bytes are there. The address may be
// unaligned. Bytes 80 3E 00 00 read as little-endian give 16000.
template <typename T>
T readNumber(const char* at, bool bigEndian)
{
    return bigEndian ? qFromBigEndian<T>(at) : qFromLittleEndian<T>(at);
}

} // namespace

// One sample for each channel: S24 in stereo gives 3 * 2 = 6. It is 0 while channels is unset.
int WaveSound::bytesPerFrame() const
{
    int bytes = 1;
    switch (coding) {
    case Coding::U8:
    case Coding::ALaw:
    case Coding::MuLaw:
        bytes = 1;
        break;
    case Coding::S16:
        bytes = 2;
        break;
    case Coding::S24:
        bytes = 3;
        break;
    case Coding::S32:
    case Coding::Float32:
        bytes = 4;
        break;
    }
    return bytes * channels;
}

std::optional<WaveSound> WaveDecoder::decode(const QByteArray& file)
{
    const char* const data = file.constData();
    const qint64 size = file.size();
    // The size test comes first, since the comparisons read up to byte 11.
    if (size < 12 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return std::nullopt;
    bool bigEndian = false;
    if (std::memcmp(data, "RIFX", 4) == 0)
        bigEndian = true;
    else if (std::memcmp(data, "RIFF", 4) != 0)
        return std::nullopt;

    WaveSound sound;
    sound.bigEndian = bigEndian;
    bool haveFormat = false;
    // Eight bytes must remain for a chunk's id and length. The 64-bit position cannot overflow on
    // a 32-bit length.
    for (qint64 at = 12; at + 8 <= size;) {
        const char* const id = data + at;
        const qint64 length = readNumber<quint32>(data + at + 4, bigEndian);
        const qint64 body = at + 8;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            // Sixteen bytes cover every field read below, up to the bit count at offset 14.
            if (length < 16 || body + length > size)
                return std::nullopt;
            quint16 tag = readNumber<quint16>(data + body, bigEndian);
            const quint16 channels = readNumber<quint16>(data + body + 2, bigEndian);
            const quint32 rate = readNumber<quint32>(data + body + 4, bigEndian);
            const quint16 align = readNumber<quint16>(data + body + 12, bigEndian);
            const quint16 bits = readNumber<quint16>(data + body + 14, bigEndian);
            if (tag == 0xFFFE) {
                // The extensible format: the coding is the first two bytes of
                // the sub-format's GUID.
                if (length < 40)
                    return std::nullopt;
                // Replaces the tag alone; the bit count read above still applies.
                tag = readNumber<quint16>(data + body + 24, bigEndian);
            }
            using Coding = WaveSound::Coding;
            if (tag == 1 && bits == 8)
                sound.coding = Coding::U8;
            else if (tag == 1 && bits == 16)
                sound.coding = Coding::S16;
            else if (tag == 1 && bits == 24)
                sound.coding = Coding::S24;
            else if (tag == 1 && bits == 32)
                sound.coding = Coding::S32;
            else if (tag == 3 && bits == 32)
                sound.coding = Coding::Float32;
            else if (tag == 6 && bits == 8)
                sound.coding = Coding::ALaw;
            else if (tag == 7 && bits == 8)
                sound.coding = Coding::MuLaw;
            else
                return std::nullopt;
            // Must precede the narrowing to 8 bits, where 258 channels would turn into 2.
            if (channels < 1 || channels > PA_CHANNELS_MAX || rate < lowestRate || rate > highestRate)
                return std::nullopt;
            sound.channels = std::uint8_t(channels);
            sound.rate = rate;
            // Needs coding and channels already set. 24-bit mono stored in 4-byte frames is
            // refused here, as 3 is expected.
            if (align != sound.bytesPerFrame())
                return std::nullopt;
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!haveFormat)
                return std::nullopt;
            const qint64 frame = sound.bytesPerFrame();
            const qint64 held = std::min(length, size - body);
            // With 4-byte frames, 1003 bytes held leave 1000 usable. The frame is at least 1, as
            // channels was checked.
            const qint64 usable = held - held % frame;
            if (usable <= 0)
                return std::nullopt;
            sound.samples = file.mid(body, usable);
            return sound;
        }
        // Chunks are padded to an even length: one of 5 bytes takes 6 after its header.
        at = body + length + (length & 1);
    }
    return std::nullopt;
}

std::optional<WaveSound> WaveDecoder::readFile(const QString& path)
{
    QFile file(path);
    // isFile rules out folders and pipes before opening, and the size is checked before anything
    // is read into memory.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > largestFile)
        return std::nullopt;
    return decode(file.readAll());
}

} // namespace kit
