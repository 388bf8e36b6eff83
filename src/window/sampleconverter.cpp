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
#include <cmath>
#include <numbers>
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
    case WaveSound::Coding::Float32:
        return big ? qFromBigEndian<float>(at) : qFromLittleEndian<float>(at);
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

double sinc(double x)
{
    return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

// The mono samples at the stream's rate: each output sample is the input
// through a windowed sinc low-pass at the lower rate's half, read at the
// output sample's moment.
std::vector<double> resample(const std::vector<double>& in, std::uint32_t from)
{
    const double step = double(from) / SampleConverter::rate;  // input samples per output sample
    const double cutoff = std::min(1.0, 1.0 / step);           // of the input's half rate
    const double reach = halfTaps / cutoff;                    // in input samples
    const auto frames = std::size_t(std::llround(double(in.size()) / step));
    std::vector<double> out(std::max<std::size_t>(frames, 1));
    const auto last = std::ptrdiff_t(in.size()) - 1;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = double(n) * step;
        const auto lo = std::max<std::ptrdiff_t>(0, std::ptrdiff_t(std::ceil(t - reach)));
        const auto hi = std::min(last, std::ptrdiff_t(std::floor(t + reach)));
        double sum = 0;
        for (std::ptrdiff_t k = lo; k <= hi; ++k) {
            const double x = t - double(k);
            const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * x / reach)
                             + 0.08 * std::cos(2 * std::numbers::pi * x / reach);
            sum += in[std::size_t(k)] * cutoff * sinc(cutoff * x) * w;
        }
        out[n] = sum;
    }
    return out;
}

} // namespace

QByteArray SampleConverter::convert(const WaveSound& sound)
{
    if (sound.coding == WaveSound::Coding::S16 && !sound.bigEndian && sound.channels == 1 && sound.rate == rate)
        return sound.samples;
    const int frameBytes = sound.bytesPerFrame();
    const int sampleBytes = frameBytes / sound.channels;
    const qsizetype frames = sound.samples.size() / frameBytes;
    std::vector<double> mono(std::size_t(frames), 0.0);
    for (qsizetype f = 0; f < frames; ++f) {
        const char* frame = sound.samples.constData() + f * frameBytes;
        double sum = 0;
        for (int c = 0; c < sound.channels; ++c)
            sum += sampleAt(sound, frame + c * sampleBytes);
        mono[std::size_t(f)] = sum / sound.channels;
    }
    if (sound.rate != rate)
        mono = resample(mono, sound.rate);
    QByteArray out(qsizetype(mono.size()) * bytesPerFrame, Qt::Uninitialized);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        const double scaled = std::nearbyint(mono[i] * 32768.0);
        const auto value = qint16(std::clamp(scaled, -32768.0, 32767.0));
        qToLittleEndian(value, out.data() + qsizetype(i) * bytesPerFrame);
    }
    return out;
}

} // namespace kit
