// Turning the wave reader's samples into the stream format (sampleconverter.h).
//
// Why one format and not the file's own: a spare stream made ahead is of use
// only to a sound in its format, and under PipeWire with the machine busy a
// sound that finds no spare waits 30-200 ms for a new stream; a teacher's file
// in another format among the shipped ones would lose the spare for every
// sound after it. Mixing down to mono costs nothing the game needs: its
// sounds are effects, not music.
#include "sampleconverter.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>
#include <vector>

namespace kit {

namespace {

// G.711, as libpulse decodes it, in 16-bit steps.
int fromALaw(std::uint8_t a)
{
    a ^= 0x55;
    int t = (a & 0x0f) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else
        t = (t + 0x108) << (segment - 1);
    return (a & 0x80) ? t : -t;
}

int fromMuLaw(std::uint8_t u)
{
    u = std::uint8_t(~u);
    const int t = (((u & 0x0f) << 3) + 0x84) << ((u & 0x70) >> 4);
    return (u & 0x80) ? 0x84 - t : t - 0x84;
}

// One sample of the file as a share of full scale.
double sampleAt(const WaveSound& sound, const char* at)
{
    const bool big = sound.bigEndian;
    const auto u8 = reinterpret_cast<const std::uint8_t*>(at);
    switch (sound.coding) {
    case WaveSound::Coding::U8:
        return (int(u8[0]) - 128) / 128.0;
    case WaveSound::Coding::S16:
        return (big ? qFromBigEndian<qint16>(at) : qFromLittleEndian<qint16>(at)) / 32768.0;
    case WaveSound::Coding::S24: {
        const std::uint32_t bits = big ? (std::uint32_t(u8[0]) << 24) | (u8[1] << 16) | (u8[2] << 8)
                                       : (std::uint32_t(u8[2]) << 24) | (u8[1] << 16) | (u8[0] << 8);
        return std::int32_t(bits) / 2147483648.0;
    }
    case WaveSound::Coding::S32:
        return (big ? qFromBigEndian<qint32>(at) : qFromLittleEndian<qint32>(at)) / 2147483648.0;
    case WaveSound::Coding::Float32: {
        // No number, or no end to it, is silence: the filter would spread
        // it over its reach, and a cast of it to a sample is undefined.
        const float value = big ? qFromBigEndian<float>(at) : qFromLittleEndian<float>(at);
        return std::isfinite(value) ? value : 0.0;
    }
    case WaveSound::Coding::ALaw:
        return fromALaw(u8[0]) / 32768.0;
    case WaveSound::Coding::MuLaw:
        return fromMuLaw(u8[0]) / 32768.0;
    }
    return 0;
}

// Taps on each side of an output sample, in periods of the lower of the two
// rates: enough for a stop band 70 dB down with a Blackman window.
constexpr int halfTaps = 16;
// The kernel is kept for each moment between two input samples that an
// output sample falls on: where the two rates have few in common (147 from
// 48000 Hz, 441 from 8000 Hz) one row for each; else this many rows, and
// between two rows a tap is drawn on the straight line from one to the next
// (the sound comes out within one 16-bit step of the exact filter's).
constexpr std::int64_t mostPhases = 2048;
// A tenth of a second of the converted sound: what is converted between two
// looks for a newer call.
constexpr qsizetype pieceFrames = SampleConverter::rate / 10;

std::atomic<long> piecesDone{0};

double sinc(double x)
{
    return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

// The mean of one frame's channels.
double monoAt(const WaveSound& sound, qsizetype frame)
{
    const int frameBytes = sound.bytesPerFrame();
    const int sampleBytes = frameBytes / sound.channels;
    const char* const at = sound.samples.constData() + frame * frameBytes;
    double sum = 0;
    for (int c = 0; c < sound.channels; ++c)
        sum += sampleAt(sound, at + c * sampleBytes);
    return sum / sound.channels;
}

// The mono samples at the stream's rate: each output sample is the input
// through a windowed sinc low-pass at the lower rate's half, read at the
// output sample's moment. The filter's taps are worked out once, for each
// moment an output sample can fall on between two input samples, so that
// an output sample costs only its taps' products.
class Resampler {
public:
    explicit Resampler(std::uint32_t from)
    {
        const auto common = std::int64_t(std::gcd(from, SampleConverter::rate));
        m_up = SampleConverter::rate / common;
        m_down = from / common;
        m_phases = std::min(m_up, mostPhases);
        const double step = double(from) / SampleConverter::rate;  // input samples per output sample
        const double cutoff = std::min(1.0, 1.0 / step);           // of the input's half rate
        const double reach = halfTaps / cutoff;                    // in input samples
        m_left = std::int64_t(std::floor(reach));
        m_width = 2 * m_left + 2;
        // One row more, a whole period on, for the line from the last row.
        m_kernel.resize(std::size_t((m_phases + 1) * m_width));
        for (std::int64_t p = 0; p <= m_phases; ++p)
            for (std::int64_t j = 0; j < m_width; ++j) {
                // From the output sample's moment back to the tap's input sample.
                const double x = double(p) / double(m_phases) - double(j - m_left);
                if (std::abs(x) > reach)
                    continue;
                const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * x / reach)
                                 + 0.08 * std::cos(2 * std::numbers::pi * x / reach);
                m_kernel[std::size_t(p * m_width + j)] = cutoff * sinc(cutoff * x) * w;
            }
    }

    static qsizetype length(qsizetype in, std::uint32_t from)
    {
        const double step = double(from) / SampleConverter::rate;
        return std::max<qsizetype>(qsizetype(std::llround(double(in) / step)), 1);
    }

    // Output samples first to first + count - 1 of the sound, into out.
    void run(const WaveSound& sound, qsizetype first, qsizetype count, double* out)
    {
        const qsizetype frames = sound.samples.size() / sound.bytesPerFrame();
        // The input these output samples reach, zero outside the sound.
        const std::int64_t base = moment(first).sample - m_left;
        const std::int64_t end = moment(first + count - 1).sample - m_left + m_width;
        m_input.assign(std::size_t(end - base), 0.0);
        for (std::int64_t k = std::max<std::int64_t>(base, 0); k < std::min<std::int64_t>(end, frames); ++k)
            m_input[std::size_t(k - base)] = monoAt(sound, k);
        for (qsizetype n = 0; n < count; ++n) {
            const Moment at = moment(first + n);
            const double* in = m_input.data() + (at.sample - m_left - base);
            const double* taps = m_kernel.data() + at.phase * m_width;
            double sum = 0;
            if (at.between == 0) {
                for (std::int64_t j = 0; j < m_width; ++j)
                    sum += in[j] * taps[j];
            } else {
                const double* next = taps + m_width;
                for (std::int64_t j = 0; j < m_width; ++j)
                    sum += in[j] * (taps[j] + at.between * (next[j] - taps[j]));
            }
            out[n] = sum;
        }
    }

private:
    // Where output sample n falls: on or after input sample `sample`, by
    // (phase + between) / phases of an input period.
    struct Moment {
        std::int64_t sample;
        std::int64_t phase;
        double between = 0;
    };
    Moment moment(std::int64_t n) const
    {
        const std::int64_t at = n * m_down;
        Moment m{at / m_up, at % m_up};
        if (m_phases < m_up) {
            const std::int64_t scaled = m.phase * m_phases;
            m.phase = scaled / m_up;
            m.between = double(scaled % m_up) / double(m_up);
        }
        return m;
    }

    // m_up output samples take the time of m_down input samples.
    std::int64_t m_up = 1;
    std::int64_t m_down = 1;
    std::int64_t m_phases = 1;
    // Taps before the output sample's moment, and taps in all.
    std::int64_t m_left = 0;
    std::int64_t m_width = 0;
    std::vector<double> m_kernel;
    std::vector<double> m_input;
};

} // namespace

bool SampleConverter::inStreamFormat(const WaveSound& sound)
{
    return sound.coding == WaveSound::Coding::S16 && !sound.bigEndian && sound.channels == 1 && sound.rate == rate;
}

QByteArray SampleConverter::convert(const WaveSound& sound, const std::function<bool()>& overtaken)
{
    if (inStreamFormat(sound))
        return sound.samples;
    // Refused before anything is made for them: a rate of a few hertz would
    // make gigabytes of a small file.
    if (sound.rate < WaveDecoder::lowestRate || sound.rate > WaveDecoder::highestRate)
        return {};
    const qsizetype frames = sound.samples.size() / sound.bytesPerFrame();
    const bool resampled = sound.rate != rate;
    const qsizetype length = resampled ? Resampler::length(frames, sound.rate) : frames;
    if (length > largest / bytesPerFrame)
        return {};
    std::optional<Resampler> resampler;
    if (resampled)
        resampler.emplace(sound.rate);
    QByteArray out(length * bytesPerFrame, Qt::Uninitialized);
    std::vector<double> piece(static_cast<std::size_t>(pieceFrames));
    for (qsizetype first = 0; first < length; first += pieceFrames) {
        if (overtaken && overtaken())
            return {};
        const qsizetype count = std::min(pieceFrames, length - first);
        if (resampler)
            resampler->run(sound, first, count, piece.data());
        else
            for (qsizetype n = 0; n < count; ++n)
                piece[std::size_t(n)] = monoAt(sound, first + n);
        for (qsizetype n = 0; n < count; ++n) {
            const double scaled = std::nearbyint(piece[std::size_t(n)] * 32768.0);
            const auto value = qint16(std::clamp(scaled, -32768.0, 32767.0));
            qToLittleEndian(value, out.data() + (first + n) * bytesPerFrame);
        }
        ++piecesDone;
    }
    return out;
}

long SampleConverter::piecesConverted()
{
    return piecesDone;
}

} // namespace kit
