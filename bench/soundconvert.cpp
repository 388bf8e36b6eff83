// What a sound in another format than the streams' costs the player: the
// conversion of 48 kHz stereo into the streams' format, per second of sound,
// and the time from a call to the sound handed to the server, at its first
// play and at the next, for a 0.4 s and a 4 s file.
//
// Usage: quorvia_soundconvert [--runs N] [LIBPULSE]
//   --runs N   conversions and plays per figure (default 5); the median is shown
//   LIBPULSE   the libpulse the player opens (default libpulse.so.0: the
//              desktop's server; the test suite's stand-in answers at once)
// It asserts nothing: it prints numbers.

#include "pulsesoundplayer.h"
#include "sampleconverter.h"
#include "wavedecoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A 48 kHz stereo 16-bit wave file of the given length: a tone on each side.
QByteArray stereo48k(double seconds)
{
    const int frames = int(seconds * 48000);
    QByteArray body(qsizetype(frames) * 4, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / 48000;
        qToLittleEndian(qint16(std::lround(12000 * std::sin(2 * std::numbers::pi * 440 * t))), body.data() + 4 * i);
        qToLittleEndian(qint16(std::lround(12000 * std::sin(2 * std::numbers::pi * 660 * t))), body.data() + 4 * i + 2);
    }
    const auto u16 = [](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        return QByteArray(b, 2);
    };
    const auto u32 = [](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        return QByteArray(b, 4);
    };
    const QByteArray format = u16(1) + u16(2) + u32(48000) + u32(48000 * 4) + u16(4) + u16(16);
    const QByteArray rest = "WAVEfmt " + u32(16) + format + "data" + u32(quint32(body.size())) + body;
    return "RIFF" + u32(quint32(rest.size())) + rest;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    std::string library = "libpulse.so.0";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            library = argv[i];
    }

    std::printf("conversion of 48 kHz stereo (median of %d)\n", runs);
    for (const double seconds : {1.0, 4.0, 60.0}) {
        const auto sound = kit::WaveDecoder::decode(stereo48k(seconds));
        if (!sound)
            return 1;
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            const auto start = Clock::now();
            const QByteArray out = kit::SampleConverter::convert(*sound);
            times.push_back(msSince(start));
            if (out.isEmpty())
                return 1;
        }
        const double ms = median(times);
        std::printf("  %5.1f s of sound: %9.2f ms, %7.2f ms per second\n", seconds, ms, ms / seconds);
    }

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("call to the sound handed to the server, %s (median of %d)\n", library.c_str(), runs);
    for (const double seconds : {0.4, 4.0}) {
        const QString path = dir.filePath(QStringLiteral("sound%1.wav").arg(seconds));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(stereo48k(seconds)) < 0)
            return 1;
        file.close();
        std::vector<double> first, next;
        for (int r = 0; r < runs; ++r) {
            kit::PulseSoundPlayer player(library);
            player.warmUp();
            player.waitUntilIdle();
            for (std::vector<double>* times : {&first, &next}) {
                const auto start = Clock::now();
                player.play(path);
                player.waitUntilIdle();
                times->push_back(msSince(start));
            }
        }
        std::printf("  %5.1f s file: first play %8.2f ms, next play %8.2f ms\n", seconds, median(first), median(next));
    }
    return 0;
}
