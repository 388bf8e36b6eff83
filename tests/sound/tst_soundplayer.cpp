// The sound player's wave reader, what it hands to a server (a stand-in for
// libpulse that keeps it), its silent failures with no sound server or a
// server that never answers, and the wave files shipped beside the program.

#include "platform.h"
#include "pulsesoundplayer.h"
#include "sampleconverter.h"
#include "soundcache.h"
#include "wavedecoder.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>


#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString soundsDir = QStringLiteral(QUORVIA_SOUNDS_DIR);
constexpr int sampleRate = 44100;

// What a test needs from a wave file: its format and its samples.
struct Wave {
    QString error;
    quint16 format = 0, channels = 0, bits = 0;
    quint32 rate = 0;
    QList<qint16> samples;
};

Wave readWave(const QString& path)
{
    Wave wave;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        wave.error = QStringLiteral("cannot be opened");
        return wave;
    }
    const QByteArray bytes = file.readAll();
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        wave.error = QStringLiteral("not RIFF/WAVE");
        return wave;
    }
    if (u32(4) != quint32(bytes.size() - 8)) {
        wave.error = QStringLiteral("RIFF size %1 for a file of %2 bytes").arg(u32(4)).arg(bytes.size());
        return wave;
    }
    bool haveFormat = false, haveData = false;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = u32(at + 4);
        const qsizetype body = at + 8;
        if (body + size > bytes.size()) {
            wave.error = QStringLiteral("chunk %1 runs past the end").arg(QString::fromLatin1(id));
            return wave;
        }
        if (id == "fmt " && size >= 16) {
            wave.format = u16(body);
            wave.channels = u16(body + 2);
            wave.rate = u32(body + 4);
            wave.bits = u16(body + 14);
            haveFormat = true;
        } else if (id == "data") {
            for (qsizetype i = body; i + 1 < body + size; i += 2)
                wave.samples.append(qint16(u16(i)));
            haveData = true;
        }
        at = body + size + (size & 1);
    }
    if (!haveFormat || !haveData)
        wave.error = QStringLiteral("no fmt or no data chunk");
    return wave;
}

// A wave file: RIFF (or RIFX) header, a format chunk, then the given chunks.
QByteArray waveFile(quint16 tag, quint16 channels, quint32 rate, quint16 bits, const QByteArray& chunks,
                    bool bigEndian = false, quint16 align = 0, quint16 subFormat = 1)
{
    const auto u16 = [&](quint16 v) {
        char b[2];
        bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        return QByteArray(b, 2);
    };
    const auto u32 = [&](quint32 v) {
        char b[4];
        bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        return QByteArray(b, 4);
    };
    if (!align)
        align = quint16(channels * bits / 8);
    QByteArray format = u16(tag) + u16(channels) + u32(rate) + u32(rate * align) + u16(align) + u16(bits);
    if (tag == 0xFFFE)  // extensible: size, valid bits, channel mask, GUID of the coding
        format += u16(22) + u16(bits) + u32(0) + u16(subFormat) + QByteArray(14, '\x01');
    const QByteArray body = "WAVE" + QByteArray("fmt ") + u32(quint32(format.size())) + format + chunks;
    return (bigEndian ? "RIFX" : "RIFF") + u32(quint32(body.size())) + body;
}

QByteArray chunk(const char* id, const QByteArray& body, quint32 claimed = 0, bool bigEndian = false)
{
    char b[4];
    const quint32 size = claimed ? claimed : quint32(body.size());
    bigEndian ? qToBigEndian(size, b) : qToLittleEndian(size, b);
    return QByteArray(id, 4) + QByteArray(b, 4) + body + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// Everything written on file descriptor 2 while it lives, libraries' own
// output included, which Qt's message handler never sees.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 2);
    }
    ~StderrCapture() { release(); }
    QByteArray release()
    {
        if (m_saved < 0)
            return {};
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        QByteArray text;
        char buffer[512];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, m_file))
            text.append(buffer, qsizetype(got));
        std::fclose(m_file);
        return text;
    }

private:
    int m_saved = -1;
    std::FILE* m_file = nullptr;
};

} // namespace

class TestSoundPlayer final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Nothing the player does may reach the console.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void decodeWave_data();
    void decodeWave();
    void failureIsSilence_data();
    void failureIsSilence();
    void serverThatNeverAnswers();
    void convertSamples_data();
    void convertSamples();
    void resampled_data();
    void resampled();
    void notConverted_data();
    void notConverted();
    void handedToTheServer_data();
    void handedToTheServer();
    void newestWins();
    void newerCallDuringAConversion();
    void convertedOnce();
    void keptSoundsBounded();
    void lostServerFoundAgain();
    void soundWaitsForTheSpare_data();
    void soundWaitsForTheSpare();
    void endedWhileTheSpareIsMade();
    void endedWhileConnecting();
    void warmUpAndIdleLatency_data();
    void warmUpAndIdleLatency();
    void warmedUpAtTheWindowsFirstPaint();
    void spareFollowsMixer();
    void lateAnswerDropped_data();
    void lateAnswerDropped();
    void shippedFile_data();
    void shippedFile();
    void shippedFilesLevelled();
    // Last: it leaves the stand-in's functions in the process's global scope.
    void missingLibraryIsSilence();

private:
    QTemporaryDir m_temp;
};

using Coding = kit::WaveSound::Coding;

void TestSoundPlayer::decodeWave_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("plays");
    QTest::addColumn<int>("coding");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<int>("rate");

    const QByteArray four(16, '\x11');
    // The rate is read back from the file, so a row's rate is its file's.
    const auto row = [](const char* name, const QByteArray& file, Coding coding, int channels, int frames,
                        bool bigEndian = false) {
        const char* at = file.constData() + 24;
        const int rate = int(bigEndian ? qFromBigEndian<quint32>(at) : qFromLittleEndian<quint32>(at));
        QTest::newRow(name) << file << true << int(coding) << channels << frames << bigEndian << rate;
    };
    const auto bad = [](const char* name, const QByteArray& file) {
        QTest::newRow(name) << file << false << 0 << 0 << 0 << false << 0;
    };
    row("16-bit mono", waveFile(1, 1, 44100, 16, chunk("data", four)), Coding::S16, 1, 8);
    row("8-bit stereo", waveFile(1, 2, 8000, 8, chunk("data", four)), Coding::U8, 2, 8);
    row("24-bit mono", waveFile(1, 1, 48000, 24, chunk("data", four.left(15))), Coding::S24, 1, 5);
    row("float stereo", waveFile(3, 2, 48000, 32, chunk("data", four)), Coding::Float32, 2, 2);
    row("A-law", waveFile(6, 1, 8000, 8, chunk("data", four)), Coding::ALaw, 1, 16);
    row("mu-law", waveFile(7, 1, 8000, 8, chunk("data", four)), Coding::MuLaw, 1, 16);
    row("32-bit PCM", waveFile(1, 1, 96000, 32, chunk("data", four)), Coding::S32, 1, 4);
    row("float big-endian", waveFile(3, 1, 44100, 32, chunk("data", four, 0, true), true), Coding::Float32, 1, 4,
        true);
    // The limits: 32 channels (the server's), 384000 Hz (the server's), 4000 Hz.
    row("32 channels", waveFile(1, 32, 8000, 8, chunk("data", QByteArray(64, '\x11'))), Coding::U8, 32, 2);
    row("highest rate", waveFile(1, 1, 384000, 16, chunk("data", four)), Coding::S16, 1, 8);
    row("lowest rate", waveFile(1, 1, 4000, 16, chunk("data", four)), Coding::S16, 1, 8);
    row("extensible PCM", waveFile(0xFFFE, 2, 44100, 16, chunk("data", four)), Coding::S16, 2, 4);
    row("extensible float", waveFile(0xFFFE, 1, 48000, 32, chunk("data", four), false, 0, 3), Coding::Float32, 1, 4);
    row("big-endian RIFX", waveFile(1, 1, 22050, 16, chunk("data", four, 0, true), true), Coding::S16, 1, 8, true);
    // An odd-sized chunk before the data is padded to an even length.
    row("odd chunk before data", waveFile(1, 1, 44100, 16, chunk("LIST", "abc") + chunk("data", four)), Coding::S16,
        1, 8);
    // A recording stopped short: the data chunk claims more than is there,
    // and the last frame is cut in half.
    row("data cut short", waveFile(1, 2, 44100, 16, chunk("data", four.left(14), 4096)), Coding::S16, 2, 3);

    bad("empty file", QByteArray());
    bad("text", "These are not the sounds you are looking for.\n");
    bad("header cut short", QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16));
    bad("MPEG coding", waveFile(0x55, 1, 44100, 16, chunk("data", four)));
    bad("ADPCM coding", waveFile(2, 1, 44100, 4, chunk("data", four), false, 256));
    bad("64-bit float in 4-byte frames", waveFile(3, 1, 44100, 64, chunk("data", four), false, 4));
    bad("12-bit PCM", waveFile(1, 1, 44100, 12, chunk("data", four), false, 2));
    // Its frames would be of no bytes at all.
    bad("no channels", waveFile(1, 0, 44100, 16, chunk("data", four)));
    bad("block align wrong", waveFile(1, 2, 44100, 16, chunk("data", four), false, 2));
    bad("rate zero", waveFile(1, 1, 0, 16, chunk("data", four)));
    bad("33 channels", waveFile(1, 33, 8000, 8, chunk("data", QByteArray(66, '\x11'))));
    bad("rate above the highest", waveFile(1, 1, 384001, 16, chunk("data", four)));
    bad("rate below the lowest", waveFile(1, 1, 3999, 16, chunk("data", four)));
    // 44100 samples at the streams' rate for each of the file's.
    bad("1 Hz", waveFile(1, 1, 1, 8, chunk("data", QByteArray(20000, '\x11'))));
    // A format chunk of 14 bytes, without the bits per sample; the next
    // chunk's first bytes would read as 16 bits.
    bad("format chunk short", QByteArray("RIFF\x38\x00\x00\x00WAVEfmt \x0e\x00\x00\x00", 20)
                                  + QByteArray("\x01\x00\x01\x00\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00", 14)
                                  + chunk("\x10\x00" "ab", QByteArray()) + chunk("data", four));
    bad("format chunk past the end", QByteArray("RIFF\x1c\x00\x00\x00WAVEfmt \x20\x00\x00\x00", 20)
                                         + QByteArray(16, '\x01'));
    // The extensible format chunk without the last 4 bytes of its GUID.
    bad("extensible cut short", waveFile(0xFFFE, 1, 44100, 16, chunk("data", four)).remove(56, 4).replace(16, 1, "\x24"));
    bad("RIFF spelt wrong", waveFile(1, 1, 44100, 16, chunk("data", four)).replace(0, 4, "RIFY"));
    bad("WAVE spelt wrong", waveFile(1, 1, 44100, 16, chunk("data", four)).replace(8, 4, "WAVF"));
    bad("no data chunk", waveFile(1, 1, 44100, 16, chunk("LIST", four)));
    bad("data chunk empty", waveFile(1, 1, 44100, 16, chunk("data", QByteArray())));
    bad("less than a frame", waveFile(1, 2, 44100, 16, chunk("data", "abc")));
    bad("data before format", QByteArray("RIFF\x14\x00\x00\x00WAVE", 12) + chunk("data", four));
}

// The reader gives the server the samples as they are in the file, with the
// file's own format, and nothing for what it cannot hand over.
void TestSoundPlayer::decodeWave()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, plays);
    const std::optional<kit::WaveSound> sound = kit::WaveDecoder::decode(file);
    QCOMPARE(sound.has_value(), plays);
    if (!plays)
        return;
    QFETCH(int, coding);
    QFETCH(int, channels);
    QFETCH(int, frames);
    QFETCH(bool, bigEndian);
    QCOMPARE(int(sound->coding), coding);
    QCOMPARE(int(sound->channels), channels);
    QCOMPARE(sound->bigEndian, bigEndian);
    QFETCH(int, rate);
    QCOMPARE(int(sound->rate), rate);
    QCOMPARE(sound->samples.size(), qsizetype(frames) * sound->bytesPerFrame());
    // The samples are the data chunk's body, from its first byte.
    QCOMPARE(sound->samples, file.mid(file.lastIndexOf("data") + 8, sound->samples.size()));
}

void TestSoundPlayer::failureIsSilence_data()
{
    QVERIFY(m_temp.isValid());
    QDir(m_temp.path()).mkpath(QStringLiteral("suoni"));
    const QString folder = m_temp.filePath(QStringLiteral("suoni"));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(folder + QStringLiteral("/testo.wav"), "These are not the sounds you are looking for.\n");
    write(folder + QStringLiteral("/mpeg.wav"), waveFile(0x55, 1, 44100, 16, chunk("data", QByteArray(8, '\x7f'))));

    QTest::addColumn<QString>("path");
    QTest::newRow("missing folder") << m_temp.filePath(QStringLiteral("nessuna/suoni/sparo.wav"));
    QTest::newRow("missing file") << folder + QStringLiteral("/sparo.wav");
    QTest::newRow("a folder, not a file") << folder;
    QTest::newRow("empty path") << QString();
    QTest::newRow("text, not a wave") << folder + QStringLiteral("/testo.wav");
    QTest::newRow("coding not decoded") << folder + QStringLiteral("/mpeg.wav");
    QTest::newRow("good file") << soundsDir + QStringLiteral("/sparo.wav");
}

// There is no sound server here at all. Whatever the file, and before or
// after a good one, play() returns, nothing is shown, nothing is written on
// the console (libpulse's own output included), and nothing is thrown.
void TestSoundPlayer::failureIsSilence()
{
    QFETCH(QString, path);
    const QString good = soundsDir + QStringLiteral("/sparo.wav");
    StderrCapture console;
    {
        kit::PulseSoundPlayer player;
        try {
            player.warmUp();
            player.play(good);
            player.play(path);
            player.waitUntilIdle();
            player.play(path);
            player.waitUntilIdle();
            player.play(good);
            player.waitUntilIdle();
        } catch (...) {
            QFAIL("play() threw");
        }
    }
    const QByteArray said = console.release();
    QVERIFY2(said.isEmpty(), said.constData());
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// A server that takes the connection and never answers: play() still returns
// at every call, and the player can be destroyed while it waits.
void TestSoundPlayer::serverThatNeverAnswers()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray socketPath = QFile::encodeName(dir.filePath(QStringLiteral("native")));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QVERIFY(std::size_t(socketPath.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 8), 0);
    const QByteArray before = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + socketPath);

    StderrCapture console;
    {
        kit::PulseSoundPlayer player;
        player.warmUp();
        for (int i = 0; i < 5; ++i)
            player.play(soundsDir + QStringLiteral("/laser.wav"));
    }
    const QByteArray said = console.release();
    qputenv("PULSE_SERVER", before);
    ::close(listener);
    QVERIFY2(said.isEmpty(), said.constData());
}

namespace {

// The stand-in for libpulse (the library the player opens, so one server for
// both), with the calls that steer it. Holds are let go when it goes, after
// the player: the tests after a failed one need sounds to end.
struct FakeServer {
    void* library = ::dlopen(QUORVIA_FAKE_PULSE, RTLD_NOW | RTLD_LOCAL);
    template <typename F>
    F find(const char* name) const
    {
        return library ? reinterpret_cast<F>(::dlsym(library, name)) : nullptr;
    }
    const char* (*log)() = find<const char* (*)()>("quorvia_fake_pulse_log");
    void (*hold)(int) = find<void (*)(int)>("quorvia_fake_pulse_hold");
    void (*stall)(int) = find<void (*)(int)>("quorvia_fake_pulse_stall");
    void (*holdSpares)(int) = find<void (*)(int)>("quorvia_fake_pulse_hold_spares");
    void (*mixer)(int, int) = find<void (*)(int, int)>("quorvia_fake_pulse_mixer");
    void (*settle)() = find<void (*)()>("quorvia_fake_pulse_settle");
    int (*streams)() = find<int (*)()>("quorvia_fake_pulse_streams");
    long (*sinkLatency)() = find<long (*)()>("quorvia_fake_pulse_sink_latency");
    void (*pipeWire)(int) = find<void (*)(int)>("quorvia_fake_pulse_pipewire");
    void (*block)(int) = find<void (*)(int)>("quorvia_fake_pulse_block");
    int (*connecting)() = find<int (*)()>("quorvia_fake_pulse_connecting");
    void (*loseServer)() = find<void (*)()>("quorvia_fake_pulse_lose_server");
    long (*written)() = find<long (*)()>("quorvia_fake_pulse_written");

    FakeServer()
    {
        if (ready())
            log();
    }
    ~FakeServer()
    {
        if (!ready())
            return;
        hold(0);
        stall(0);
        holdSpares(0);
        if (pipeWire)
            pipeWire(0);
        log();
        ::dlclose(library);
    }
    bool ready() const
    {
        return log && hold && stall && holdSpares && mixer && settle && streams && sinkLatency && block && loseServer
               && written;
    }
    // Adds what the player hands over to said until it holds text.
    bool waitFor(QByteArray& said, const QByteArray& text) const
    {
        return QTest::qWaitFor([&] { return (said += log()).contains(text); }, 10000);
    }
};

QByteArray s16(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int value : values) {
        char b[2];
        qToLittleEndian(qint16(value), b);
        bytes.append(b, 2);
    }
    return bytes;
}

// The samples the player hands over for a shipped file (the stream's format).
QByteArray shipped(const char* name)
{
    const std::optional<kit::WaveSound> sound
        = kit::WaveDecoder::readFile(soundsDir + QLatin1Char('/') + QLatin1String(name));
    return sound ? sound->samples : QByteArray();
}

} // namespace

void TestSoundPlayer::convertSamples_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");
    const auto bytes = [](std::initializer_list<int> values) {
        QByteArray out;
        for (const int value : values)
            out.append(char(value));
        return out;
    };
    const auto big = [](quint16 tag, quint16 bits, const QByteArray& body) {
        return waveFile(tag, 1, 44100, bits, chunk("data", body, 0, true), true);
    };
    const auto s24 = [](std::initializer_list<int> values) {
        QByteArray out;
        for (const int value : values)
            out.append(char(value & 0xff)).append(char((value >> 8) & 0xff)).append(char((value >> 16) & 0xff));
        return out;
    };
    const auto s32 = [](std::initializer_list<qint32> values) {
        QByteArray out;
        for (const qint32 value : values) {
            char b[4];
            qToLittleEndian(value, b);
            out.append(b, 4);
        }
        return out;
    };
    const auto f32 = [](std::initializer_list<float> values, bool bigEndian = false) {
        QByteArray out;
        for (const float value : values) {
            char b[4];
            bigEndian ? qToBigEndian(value, b) : qToLittleEndian(value, b);
            out.append(b, 4);
        }
        return out;
    };
    const QByteArray same = s16({0, 1000, -1000, 32767, -32768});
    QTest::newRow("16-bit mono, as it is") << waveFile(1, 1, 44100, 16, chunk("data", same)) << same;
    QTest::newRow("8-bit") << waveFile(1, 1, 44100, 8, chunk("data", bytes({128, 129, 0, 255})))
                           << s16({0, 256, -32768, 32512});
    QTest::newRow("16-bit big-endian") << big(1, 16, bytes({0x03, 0xe8, 0xfc, 0x18})) << s16({1000, -1000});
    // Halves go to the even neighbour; the top is held at full scale.
    QTest::newRow("24-bit, rounded")
        << waveFile(1, 1, 44100, 24, chunk("data", s24({256, 0x7fffff, -0x800000, 128, 384, -384})))
        << s16({1, 32767, -32768, 0, 2, -2});
    QTest::newRow("24-bit big-endian") << big(1, 24, bytes({0, 1, 0, 0xff, 0xff, 0})) << s16({1, -1});
    QTest::newRow("32-bit")
        << waveFile(1, 1, 44100, 32, chunk("data", s32({65536, 2147483647, -2147483647 - 1, 32768, 98304})))
        << s16({1, 32767, -32768, 0, 2});
    QTest::newRow("32-bit big-endian") << big(1, 32, bytes({0, 1, 0, 0, 0xff, 0xff, 0, 0})) << s16({1, -1});
    QTest::newRow("float, held within full scale")
        << waveFile(3, 1, 44100, 32, chunk("data", f32({0.5f, -1.0f, 1.0f, 2.0f, -3.0f})))
        << s16({16384, -32768, 32767, 32767, -32768});
    QTest::newRow("float big-endian") << big(3, 32, f32({0.25f, -0.25f}, true)) << s16({8192, -8192});
    // A sample that is no number is silence, not whatever the cast makes of it.
    QTest::newRow("float, not a number")
        << waveFile(3, 1, 44100, 32,
                    chunk("data", f32({0.5f, std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(), 0.25f})))
        << s16({16384, 0, 0, 0, 8192});
    // G.711's own values, as libpulse and Python's audioop decode them.
    QTest::newRow("A-law") << waveFile(6, 1, 44100, 8, chunk("data", bytes({0xd5, 0x55, 0xaa, 0x2a, 0x80})))
                           << s16({8, -8, 32256, -32256, 5504});
    QTest::newRow("mu-law") << waveFile(7, 1, 44100, 8, chunk("data", bytes({0xff, 0x7f, 0x00, 0x80, 0x9f})))
                            << s16({0, 0, -32124, 32124, 8316});
    QTest::newRow("stereo, the mean")
        << waveFile(1, 2, 44100, 16, chunk("data", s16({1000, 3000, 1, 2, -32768, 32767, -5, -6})))
        << s16({2000, 2, 0, -6});
    QTest::newRow("three channels") << waveFile(1, 3, 44100, 16, chunk("data", s16({3, 3, 3, 1, 1, 2})))
                                    << s16({3, 1});
}

// Every coding comes out as 16-bit mono samples with the values the server
// would have made of them itself.
void TestSoundPlayer::convertSamples()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    const std::optional<kit::WaveSound> sound = kit::WaveDecoder::decode(file);
    QVERIFY(sound);
    QCOMPARE(kit::SampleConverter::convert(*sound).toHex(' '), expected.toHex(' '));
}

void TestSoundPlayer::resampled_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<bool>("heard");
    QTest::newRow("8000 Hz") << 8000 << 1 << 1000.0 << true;
    // No rate in common with the stream's: the filter between its kept phases.
    QTest::newRow("5512 Hz") << 5512 << 1 << 1000.0 << true;
    QTest::newRow("47999 Hz stereo") << 47999 << 2 << 3000.0 << true;
    QTest::newRow("22050 Hz") << 22050 << 1 << 3000.0 << true;
    QTest::newRow("48000 Hz stereo") << 48000 << 2 << 1000.0 << true;
    QTest::newRow("96000 Hz") << 96000 << 1 << 5000.0 << true;
    // Above half the stream's rate: filtered out, not folded down.
    QTest::newRow("30 kHz at 96000 Hz") << 96000 << 1 << 30000.0 << false;
}

// A sound at another rate keeps its length and its pitch: a tone comes out as
// the same tone at 44100 Hz, within three 16-bit steps (the filter itself
// is within one and a half); one the stream's rate cannot hold comes out as
// (near) silence.
void TestSoundPlayer::resampled()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, frequency);
    QFETCH(bool, heard);
    const int frames = rate / 5;
    QByteArray body;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            body += s16({int(std::lround(16384 * std::sin(2 * M_PI * frequency * i / rate)))});
    const std::optional<kit::WaveSound> sound
        = kit::WaveDecoder::decode(waveFile(1, quint16(channels), quint32(rate), 16, chunk("data", body)));
    QVERIFY(sound);
    const QByteArray out = kit::SampleConverter::convert(*sound);
    const qsizetype length = out.size() / 2;
    QVERIFY2(std::abs(length - qsizetype(std::lround(frames * 44100.0 / rate))) <= 1, qPrintable(QString::number(length)));
    double worst = 0;
    // The first and last 3 ms see only half the filter.
    for (qsizetype i = 132; i < length - 132; ++i) {
        const double got = qFromLittleEndian<qint16>(out.constData() + 2 * i) / 32768.0;
        const double want = heard ? 0.5 * std::sin(2 * M_PI * frequency * double(i) / 44100) : 0.0;
        worst = std::max(worst, std::abs(got - want));
    }
    QVERIFY2(worst < 3.0 / 32768, qPrintable(QString::number(worst)));
}

void TestSoundPlayer::notConverted_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<qsizetype>("frames");
    QTest::addColumn<bool>("converted");
    const qsizetype longest = kit::SampleConverter::largest / kit::SampleConverter::bytesPerFrame;
    // A small file that would come out as 1.7 GB of samples.
    QTest::newRow("20000 samples at 1 Hz") << 1 << qsizetype(20000) << false;
    QTest::newRow("below the lowest rate") << 3999 << qsizetype(100) << false;
    QTest::newRow("above the highest rate") << 384001 << qsizetype(100) << false;
    // 3.1 MB that would come out as 68 MB.
    QTest::newRow("longer than the longest, resampled") << 4000 << qsizetype(3100000) << false;
    QTest::newRow("the longest") << 44100 << longest << true;
    QTest::newRow("one sample longer") << 44100 << longest + 1 << false;
}

// A sound the reader would not give (a rate it refuses), or one that would
// come out longer than the longest the player takes, is not converted: the
// converter gives nothing, without converting a piece of it.
void TestSoundPlayer::notConverted()
{
    QFETCH(int, rate);
    QFETCH(qsizetype, frames);
    QFETCH(bool, converted);
    kit::WaveSound sound;
    sound.coding = Coding::U8;
    sound.rate = std::uint32_t(rate);
    sound.channels = 1;
    sound.samples = QByteArray(frames, '\x90');
    const long before = kit::SampleConverter::piecesConverted();
    const QByteArray out = kit::SampleConverter::convert(sound);
    QCOMPARE(out.size(), converted ? frames * 2 : 0);
    QCOMPARE(kit::SampleConverter::piecesConverted() > before, converted);
}

void TestSoundPlayer::handedToTheServer_data()
{
    QTest::addColumn<QByteArray>("file");
    // Written at once: a sound the server's buffer holds.
    QTest::addColumn<bool>("atOnce");

    // Every byte different, so that a shifted, cut or repeated write shows.
    QByteArray body;
    for (int i = 0; i < 96; ++i)
        body.append(char(i * 7 + 1));
    const auto row = [&](const char* name, quint16 tag, quint16 channels, quint32 rate, quint16 bits,
                         bool bigEndian = false, quint16 subFormat = 1) {
        QTest::newRow(name) << waveFile(tag, channels, rate, bits, chunk("data", body, 0, bigEndian), bigEndian, 0,
                                        subFormat)
                            << true;
    };
    row("16-bit mono at 44100 Hz", 1, 1, 44100, 16);
    row("8-bit", 1, 1, 8000, 8);
    row("16-bit stereo", 1, 2, 44100, 16);
    row("24-bit at 48000 Hz", 1, 1, 48000, 24);
    row("32-bit stereo at 96000 Hz", 1, 2, 96000, 32);
    row("A-law", 6, 1, 8000, 8);
    row("big-endian float", 3, 2, 44100, 32, true);
    row("extensible float", 0xFFFE, 2, 48000, 32, false, 3);
    // Long sounds: whole at once up to the server's buffer (4 MiB in the
    // stand-in), past it the rest as the server asks.
    QByteArray big;
    for (int i = 0; i < (4 << 20) + 600000; ++i)
        big.append(char(i % 251));
    QTest::newRow("longer than a megabyte") << waveFile(1, 1, 44100, 16, chunk("data", big.left(1200000))) << true;
    QTest::newRow("longer than the server's buffer") << waveFile(1, 1, 44100, 16, chunk("data", big)) << false;
}

// What the player hands to a server that is always there: whatever the file,
// a stream in the one format, made corked; once made, the target latency of
// a sound playing is asked for and the stream uncorked, the next spare made,
// then the converted samples written in order, at once where the server's
// buffer holds them (no delay of the player's can break them up), the start
// forced and the end awaited; the rest of a longer sound is written also when
// the quarter second since its call has passed meanwhile (the player's clock
// moves on once the sound has started): a sound once started is heard to its
// end. A shipped file after it, and the file again after that, each take the
// spare made by the sound before: a file in another format does not lose it.
void TestSoundPlayer::handedToTheServer()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, atOnce);
    const FakeServer fake;
    QVERIFY(fake.ready());
    const QString path = m_temp.filePath(QStringLiteral("coded.wav"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    const std::optional<kit::WaveSound> sound = kit::WaveDecoder::decode(file);
    QVERIFY(sound);
    const QByteArray samples = kit::SampleConverter::convert(*sound);
    QByteArray said;
    const long before = fake.written();
    const auto clock = [&fake, before] {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(fake.written() > before ? 300 : 0);
    };
    kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE, clock);
    player.play(path);
    QVERIFY2(fake.waitFor(said, "disconnect\n"), said.left(200).constData());
    QList<QByteArray> lines = said.split('\n');
    lines.removeAll(QByteArray());
    const QList<QByteArray> taken{"latency 20", "uncork", "spare 3 44100 1"};
    QCOMPARE(lines.mid(0, 4), QList<QByteArray>{"spare 3 44100 1"} + taken);
    QByteArray written;
    qsizetype at = 4;
    for (; at < lines.size() && lines.at(at).startsWith("write "); ++at)
        written += QByteArray::fromHex(lines.at(at).mid(6));
    QCOMPARE(at == 5, atOnce);
    QCOMPARE(written.size(), samples.size());
    QVERIFY(written == samples);
    // Heard to its end, the stream is closed at once.
    QCOMPARE(lines.mid(at), (QList<QByteArray>{"trigger", "drain", "drained", "disconnect"}));

    for (const QString& next : {soundsDir + QStringLiteral("/laser.wav"), path}) {
        said.clear();
        player.play(next);
        QVERIFY2(fake.waitFor(said, "disconnect\n"), said.left(200).constData());
        lines = said.split('\n');
        QCOMPARE(lines.mid(0, 3), taken);
    }
}

// A new sound while one plays: the old stream is closed before the new one
// starts, and the new one goes out whole, on the spare stream made for it.
void TestSoundPlayer::newestWins()
{
    const FakeServer fake;
    QVERIFY(fake.ready());
    QByteArray said;
    {
        kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
        fake.hold(1);
        player.play(soundsDir + QStringLiteral("/esplosi.wav"));
        QVERIFY(fake.waitFor(said, "drain\n"));
        said.clear();
        player.play(soundsDir + QStringLiteral("/sparo.wav"));
        QVERIFY(fake.waitFor(said, "drain\n"));
        fake.hold(0);
        QVERIFY(fake.waitFor(said, "drained\n"));
    }
    said += fake.log();
    // The shot takes the spare, uncorked and written once the server has
    // answered, and a new spare is made.
    QVERIFY2(said.startsWith("disconnect\nlatency 20\nuncork\nspare 3 44100 1\nwrite "), said.left(200).constData());
    QVERIFY2(!said.contains("stream ") && !said.contains("written while corked"), said.left(200).constData());
    QVERIFY(said.contains("write " + shipped("sparo.wav").toHex() + "\n"));

    // Calls made one by one while a connected server does not answer: only
    // the newest plays, once it answers in time,
    // and the streams left before the server made them go once it has: the
    // spare alone stays.
    said.clear();
    {
        kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
        const int before = fake.streams();
        player.play(soundsDir + QStringLiteral("/sparo.wav"));
        QVERIFY(fake.waitFor(said, "drained\n"));
        said.clear();
        fake.stall(1);
        for (const char* name : {"/laser.wav", "/esplosi.wav", "/sparo.wav"}) {
            player.play(soundsDir + QLatin1String(name));
            player.waitUntilIdle();
        }
        fake.stall(0);
        QVERIFY(fake.waitFor(said, "drained\n"));
        fake.settle();
        QCOMPARE(fake.streams() - before, 1);
    }
    said += fake.log();
    QCOMPARE(said.count("write "), 1);
    QVERIFY(said.contains("write " + shipped("sparo.wav").toHex() + "\n"));

    // Calls that come faster than the player's thread takes them (it waits at
    // its next call into the library): the newest of them plays, no other.
    said.clear();
    {
        kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
        player.warmUp();
        player.waitUntilIdle();
        fake.settle();
        fake.log();
        fake.block(1);
        for (const char* name : {"/esplosi.wav", "/laser.wav", "/sparo.wav"})
            player.play(soundsDir + QLatin1String(name));
        fake.block(0);
        QVERIFY(fake.waitFor(said, "drained\n"));
    }
    said += fake.log();
    QCOMPARE(said.count("write "), 1);
    QVERIFY(said.contains("write " + shipped("sparo.wav").toHex() + "\n"));
}

// A newer call while a long file in another format is being converted: the
// conversion stops at once, and the newer sound plays in time.
void TestSoundPlayer::newerCallDuringAConversion()
{
    const FakeServer fake;
    QVERIFY(fake.ready());
    // A minute at 48000 Hz stereo: 600 pieces to convert.
    QByteArray body(48000 * 4 * 60, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i % 251);
    const QString path = m_temp.filePath(QStringLiteral("lungo.wav"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(waveFile(1, 2, 48000, 16, chunk("data", body)));
    file.close();
    kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
    player.warmUp();
    player.waitUntilIdle();
    fake.settle();
    fake.log();
    const long before = kit::SampleConverter::piecesConverted();
    player.play(path);
    // Looked for without sleeping: the first piece converted.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (kit::SampleConverter::piecesConverted() == before && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    player.play(soundsDir + QStringLiteral("/laser.wav"));
    QByteArray said;
    QVERIFY2(fake.waitFor(said, "drained\n"), said.left(200).constData());
    player.waitUntilIdle();
    said += fake.log();
    QCOMPARE(said.count("write "), 1);
    QVERIFY(said.contains("write " + shipped("laser.wav").toHex() + "\n"));
    const long pieces = kit::SampleConverter::piecesConverted() - before;
    QVERIFY2(pieces > 0 && pieces < 300, qPrintable(QString::number(pieces)));
}

// A file in another format is converted at its first play only: played
// again it is not converted, and sounds the same; written again, it is
// converted again. A shipped file is never converted.
void TestSoundPlayer::convertedOnce()
{
    const FakeServer fake;
    QVERIFY(fake.ready());
    const QString path = m_temp.filePath(QStringLiteral("altro.wav"));
    const auto fileWith = [](int seed) {
        QByteArray body;
        for (int i = 0; i < 48000 / 5 * 2; ++i)
            body += s16({(i * seed) % 20000 - 10000});
        return waveFile(1, 2, 48000, 16, chunk("data", body));
    };
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
    };
    const auto converted = [](const QByteArray& bytes) {
        return kit::SampleConverter::convert(*kit::WaveDecoder::decode(bytes));
    };
    kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
    const auto heard = [&](const QString& file) {
        QByteArray said;
        player.play(file);
        if (!fake.waitFor(said, "drained\n"))
            return QByteArray("nothing heard");
        QByteArray written;
        for (const QByteArray& line : said.split('\n'))
            if (line.startsWith("write "))
                written += QByteArray::fromHex(line.mid(6));
        return written;
    };
    write(fileWith(7));
    const QByteArray first = converted(fileWith(7));
    long before = kit::SampleConverter::piecesConverted();
    QCOMPARE(heard(path), first);
    QVERIFY(kit::SampleConverter::piecesConverted() > before);
    before = kit::SampleConverter::piecesConverted();
    QCOMPARE(heard(path), first);
    QCOMPARE(heard(soundsDir + QStringLiteral("/laser.wav")), shipped("laser.wav"));
    QCOMPARE(kit::SampleConverter::piecesConverted(), before);

    // The same name and size, other samples, written in place.
    write(fileWith(11));
    QFile rewritten(path);
    QVERIFY(rewritten.open(QIODevice::ReadWrite));
    QVERIFY(rewritten.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
    rewritten.close();
    const QByteArray second = converted(fileWith(11));
    QVERIFY(second != first);
    before = kit::SampleConverter::piecesConverted();
    QCOMPARE(heard(path), second);
    QVERIFY(kit::SampleConverter::piecesConverted() > before);
}

// The kept sounds never hold more than their bound: the one played least
// lately makes room; a sound kept again replaces its old samples; a sound
// larger than the bound is not kept; a changed file finds nothing.
void TestSoundPlayer::keptSoundsBounded()
{
    kit::SoundCache cache(10);
    const auto key = [](const char* path, qint64 changed = 0) {
        return kit::SoundCache::Key{QString::fromLatin1(path), 1, 2, 3, 4, changed};
    };
    const auto bytes = [](int n) { return std::make_shared<const QByteArray>(n, 'x'); };
    const auto a = bytes(4), b = bytes(4), c = bytes(4), changedA = bytes(6);
    cache.keep(key("a"), a);
    cache.keep(key("b"), b);
    QCOMPARE(cache.find(key("a")), a);
    QCOMPARE(cache.find(key("a", 1)), nullptr);
    cache.keep(key("c"), c);
    QCOMPARE(cache.find(key("b")), nullptr);
    QCOMPARE(cache.find(key("a")), a);
    QCOMPARE(cache.find(key("c")), c);
    cache.keep(key("a", 1), changedA);
    QCOMPARE(cache.find(key("a")), nullptr);
    QCOMPARE(cache.find(key("a", 1)), changedA);
    QCOMPARE(cache.find(key("c")), c);
    cache.keep(key("d"), bytes(11));
    QCOMPARE(cache.find(key("d")), nullptr);
    QCOMPARE(cache.find(key("c")), c);
    QCOMPARE(cache.find(key("a", 1)), changedA);
}

// The server goes away after a sound: the next sound connects anew and plays
// on a spare made on the new connection.
void TestSoundPlayer::lostServerFoundAgain()
{
    const FakeServer fake;
    QVERIFY(fake.ready());
    const QString laser = soundsDir + QStringLiteral("/laser.wav");
    QByteArray said;
    kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
    player.play(laser);
    QVERIFY(fake.waitFor(said, "drained\n"));
    fake.loseServer();
    fake.settle();
    fake.log();
    said.clear();
    player.play(laser);
    QVERIFY2(fake.waitFor(said, "drained\n"), said.left(200).constData());
    QVERIFY2(said.startsWith("spare 3 44100 1\nlatency 20\nuncork\nspare 3 44100 1\nwrite "), said.left(200).constData());
}

void TestSoundPlayer::soundWaitsForTheSpare_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("calls");
    // The newest call is for a file that cannot be played: nothing plays.
    QTest::addColumn<bool>("endsSilent");
    QTest::newRow("first sound of all") << QString() << 1 << false;
    QTest::newRow("warmed up, spare not made yet") << QStringLiteral("warm-up") << 1 << false;
    QTest::newRow("after a sound, next spare not made yet") << QStringLiteral("sound") << 1 << false;
    QTest::newRow("50 calls while the next spare is made") << QStringLiteral("sound") << 50 << false;
    QTest::newRow("50 calls while the first spare is made") << QString() << 50 << false;
    QTest::newRow("the newest call silent") << QStringLiteral("sound") << 3 << true;
}

// Calls that come while the server is still making the spare: nothing more is
// asked of the server meanwhile (one stream in the making at most, the one it
// is making), the spare is not taken before it is made, and once it is, the
// newest call's sound plays on it, once, and no other; one spare stays.
void TestSoundPlayer::soundWaitsForTheSpare()
{
    QFETCH(QString, before);
    QFETCH(int, calls);
    QFETCH(bool, endsSilent);
    const FakeServer fake;
    QVERIFY(fake.ready());
    const int streamsBefore = fake.streams();
    QByteArray said;
    kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
    if (before == QLatin1String("sound")) {
        player.warmUp();
        player.waitUntilIdle();
        fake.settle();
        fake.holdSpares(1);
        player.play(soundsDir + QStringLiteral("/esplosi.wav"));
        QVERIFY(fake.waitFor(said, "drained\n"));
    } else {
        fake.holdSpares(1);
        if (!before.isEmpty()) {
            player.warmUp();
            player.waitUntilIdle();
        }
    }
    fake.settle();
    fake.log();
    said.clear();
    const char* const names[] = {"laser.wav", "sparo.wav", "esplosi.wav"};
    for (int i = 0; i < calls; ++i) {
        player.play(soundsDir + QLatin1Char('/') + QLatin1String(names[i % 3]));
        player.waitUntilIdle();
    }
    if (endsSilent) {
        player.play(m_temp.filePath(QStringLiteral("nessuno.wav")));
        player.waitUntilIdle();
    }
    fake.settle();
    said += fake.log();
    QCOMPARE(said.count("spare ") + said.count("stream "), before.isEmpty() ? 1 : 0);
    QVERIFY2(!said.contains("uncork") && !said.contains("write "), said.left(200).constData());
    fake.holdSpares(0);
    if (!endsSilent)
        QVERIFY2(fake.waitFor(said, "disconnect\n"), said.left(200).constData());
    fake.settle();
    said += fake.log();
    QCOMPARE(fake.streams() - streamsBefore, 1);
    QCOMPARE(said.count("uncork"), endsSilent ? 0 : 1);
    QCOMPARE(said.count("write "), endsSilent ? 0 : 1);
    if (endsSilent)
        return;
    QVERIFY(said.contains("write " + shipped(names[(calls - 1) % 3]).toHex() + "\n"));
}

void TestSoundPlayer::warmUpAndIdleLatency_data()
{
    QTest::addColumn<bool>("pipeWire");
    QTest::addColumn<long>("waiting");
    QTest::newRow("PulseAudio") << false << 2000L;
    // Its corked streams are out of its graph, and it plays a stream made at
    // a long latency late, whatever is asked at the uncork.
    QTest::newRow("PipeWire") << true << 20L;
}

// The player ends while the server is still making its spare: the stream,
// which cannot be taken back, is closed as soon as it is made, and none of
// the player's streams stays on the server.
void TestSoundPlayer::endedWhileTheSpareIsMade()
{
    const FakeServer fake;
    QVERIFY(fake.ready());
    const int before = fake.streams();
    {
        kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
        fake.holdSpares(1);
        player.warmUp();
        player.waitUntilIdle();
    }
    fake.holdSpares(0);
    fake.settle();
    QCOMPARE(fake.streams(), before);
}

// The player ends while the server has not yet answered its connection: it
// ends at once, without waiting for the server.
void TestSoundPlayer::endedWhileConnecting()
{
    const FakeServer fake;
    QVERIFY(fake.ready() && fake.connecting);
    const int before = fake.connecting();
    fake.stall(1);
    auto player = std::make_unique<kit::PulseSoundPlayer>(QUORVIA_FAKE_PULSE);
    player->warmUp();
    QVERIFY(QTest::qWaitFor([&] { return fake.connecting() > before; }, 10000));
    std::atomic<bool> ended{false};
    std::thread ending([&] {
        player.reset();
        ended = true;
    });
    const bool atOnce = QTest::qWaitFor([&] { return ended.load(); }, 5000);
    fake.stall(0);
    ending.join();
    QVERIFY(atOnce);
}

// Warmed up, the player has its spare made before any sound, and nothing
// written; the first sound takes it at once. The latency the sink runs at
// (PulseAudio's: the lowest any stream asks for, corked ones included) is the
// low one only while a sound plays: an idle game keeps another program's
// music from costing the server more wakeups.
void TestSoundPlayer::warmUpAndIdleLatency()
{
    QFETCH(bool, pipeWire);
    QFETCH(long, waiting);
    const FakeServer fake;
    QVERIFY(fake.ready() && fake.pipeWire);
    fake.pipeWire(pipeWire);
    QByteArray said;
    kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
    player.warmUp();
    player.waitUntilIdle();
    fake.settle();
    said = fake.log();
    QCOMPARE(said, "spare 3 44100 1\n");
    QCOMPARE(fake.sinkLatency(), waiting);
    fake.hold(1);
    said.clear();
    player.play(soundsDir + QStringLiteral("/laser.wav"));
    QVERIFY(fake.waitFor(said, "drain\n"));
    // Where the spare waited at another latency, the playing one is asked for first.
    const QByteArray taken = QByteArray(pipeWire ? "" : "latency 20\n") + "uncork\nspare 3 44100 1\nwrite ";
    QVERIFY2(said.startsWith(taken), said.left(100).constData());
    fake.settle();
    QCOMPARE(fake.sinkLatency(), 20L);
    fake.hold(0);
    QVERIFY(fake.waitFor(said, "disconnect\n"));
    fake.settle();
    QCOMPARE(fake.sinkLatency(), waiting);
}

// The game's services warm the sound player up once the main window has first
// been drawn: not when they are made, nor when a box shown before the window
// (the name box) is drawn, so that neither waits for the library or the
// server; then the player has its spare made, and nothing played.
void TestSoundPlayer::warmedUpAtTheWindowsFirstPaint()
{
    struct Box final : QDialog {
        bool painted = false;
        void paintEvent(QPaintEvent* event) override
        {
            painted = true;
            QDialog::paintEvent(event);
        }
    };
    const FakeServer fake;
    QVERIFY(fake.ready());
    kit::DesktopPlatform desktop(QUORVIA_FAKE_PULSE);
    auto* player = dynamic_cast<kit::PulseSoundPlayer*>(desktop.platform().sound);
    QVERIFY(player);
    Box box;
    box.show();
    QTRY_VERIFY(box.painted);
    QCoreApplication::processEvents();
    player->waitUntilIdle();
    fake.settle();
    QCOMPARE(QByteArray(fake.log()), QByteArray());
    box.hide();
    QMainWindow window;
    window.show();
    QByteArray said;
    QVERIFY2(fake.waitFor(said, "spare "), said.constData());
    player->waitUntilIdle();
    fake.settle();
    said += fake.log();
    QCOMPARE(said, QByteArray("spare 3 44100 1\n"));
}

// The user turns the game down, or mutes it, in a mixer while a sound plays:
// the next sound, on the spare made before that, starts at the new volume, and
// at the full one again once the mixer is turned up; also when the change came
// while the spare was still being made.
void TestSoundPlayer::spareFollowsMixer()
{
    const FakeServer fake;
    QVERIFY(fake.ready());
    QByteArray said;
    {
        kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
        player.warmUp();
        player.waitUntilIdle();
        fake.settle();
        fake.hold(1);
        const QString shot = soundsDir + QStringLiteral("/sparo.wav");
        const struct {
            int percent;
            int mute;
            QByteArray uncork;
        } steps[] = {{50, 0, "\nuncork volume 50\n"}, {20, 1, "\nuncork volume 20 muted\n"}, {100, 0, "\nuncork\n"}};
        fake.holdSpares(1);
        player.play(shot);
        QVERIFY(fake.waitFor(said, "drain\n"));
        for (const auto& step : steps) {
            fake.settle();
            fake.mixer(step.percent, step.mute);
            fake.settle();
            fake.holdSpares(0);
            fake.settle();
            said.clear();
            player.play(shot);
            QVERIFY(fake.waitFor(said, "drain\n"));
            QVERIFY2(said.contains(step.uncork), said.left(100).constData());
        }
    }
}

void TestSoundPlayer::lateAnswerDropped_data()
{
    // Where the server stops answering: before the player is connected, while
    // it makes the spare the sound waits for, or once the sound has taken
    // the spare and asked for it to be uncorked.
    QTest::addColumn<QString>("stalled");
    // How far the player's clock is moved on while the server is stopped.
    QTest::addColumn<int>("aheadMs");
    QTest::newRow("while connecting") << QStringLiteral("connecting") << 300;
    QTest::newRow("while the spare is made") << QStringLiteral("making") << 300;
    QTest::newRow("while the spare is uncorked") << QStringLiteral("uncorking") << 300;
    // Answered inside the quarter second, but the server takes its own
    // latency on top before the sound is heard.
    QTest::newRow("spare made too late to be heard in time") << QStringLiteral("making") << 225;
    QTest::newRow("uncorked too late to be heard in time") << QStringLiteral("uncorking") << 225;
}

// A server that stops answering at a click and comes back too late for the
// sound to be heard within the quarter second: the sound is not played at
// all, late; the next one plays. The player's clock is moved on by hand while
// the stand-in answers nothing.
void TestSoundPlayer::lateAnswerDropped()
{
    QFETCH(QString, stalled);
    QFETCH(int, aheadMs);
    const FakeServer fake;
    QVERIFY(fake.ready());
    std::atomic<int> ahead{0};
    const auto clock = [&ahead] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ahead.load()); };
    const QString laser = soundsDir + QStringLiteral("/laser.wav");
    QByteArray said;
    kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE, clock);
    const bool connected = stalled != QLatin1String("connecting");
    if (connected) {
        fake.holdSpares(stalled == QLatin1String("making"));
        player.warmUp();
        player.waitUntilIdle();
        fake.settle();
        fake.log();
    }
    fake.stall(1);
    player.play(laser);
    if (connected)
        player.waitUntilIdle();
    ahead = aheadMs;
    fake.holdSpares(0);
    fake.stall(0);
    player.waitUntilIdle();
    fake.settle();
    said += fake.log();
    QVERIFY2(!said.contains("write "), said.left(200).constData());
    // Found too late once connected: no stream is even asked for.
    if (!connected)
        QVERIFY2(!said.contains("spare "), said.left(200).constData());
    // Made too late: not uncorked for nothing, and kept for the next sound.
    const bool making = stalled == QLatin1String("making");
    if (making)
        QVERIFY2(!said.contains("uncork"), said.left(200).constData());
    said.clear();
    player.play(laser);
    QVERIFY(fake.waitFor(said, "drained\n"));
    QVERIFY(said.contains("write "));
    if (making)
        QVERIFY2(said.startsWith("latency 20\nuncork\n"), said.left(200).constData());
}

void TestSoundPlayer::shippedFile_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"esplosi.wav", "laser.wav", "sparo.wav"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Each shipped sound lies in suoni/ beside the program, is 16-bit PCM mono at
// 44100 Hz, is short, and the player's own reader takes it.
void TestSoundPlayer::shippedFile()
{
    QFETCH(QString, name);
    const QString path = soundsDir + QLatin1Char('/') + name;
    const Wave wave = readWave(path);
    QVERIFY2(wave.error.isEmpty(), qPrintable(wave.error));
    QCOMPARE(wave.format, quint16(1));
    QCOMPARE(wave.channels, quint16(1));
    QCOMPARE(wave.rate, quint32(sampleRate));
    QCOMPARE(wave.bits, quint16(16));
    const double seconds = double(wave.samples.size()) / sampleRate;
    QVERIFY2(seconds >= 0.1 && seconds <= 1.5, qPrintable(QString::number(seconds)));
    const std::optional<kit::WaveSound> sound = kit::WaveDecoder::readFile(path);
    QVERIFY(sound);
    QCOMPARE(sound->samples.size(), wave.samples.size() * 2);
}

namespace {

struct Loudness {
    double rmsDb = 0;
    // Through the high-pass, the loudest stretch of 100, 200, 300 and 400 ms.
    double heardDb[4] = {};
    double highPassPeak = 0;  // of full scale
    int peak = 0;
    double shareAbove200Hz = 0;
};

// Over the sound proper (first to last sample above -40 dBFS): its RMS, its
// peak and the share of its energy a 200 Hz high-pass (a laptop's small
// speakers) lets through; through that high-pass, its peak and the RMS of
// its loudest stretches a child hears a short sound over.
Loudness loudness(const QList<qint16>& samples)
{
    qsizetype first = 0, last = samples.size() - 1;
    while (first < last && std::abs(samples.at(first)) < 328)
        ++first;
    while (last > first && std::abs(samples.at(last)) < 328)
        --last;
    // Second-order Butterworth high-pass at 200 Hz.
    const double w = 2 * M_PI * 200 / sampleRate, alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w);
    const double a0 = 1 + alpha, b0 = (1 + c) / 2 / a0, b1 = -(1 + c) / a0, a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, all = 0, high = 0;
    Loudness result;
    QList<double> power;
    for (qsizetype i = first; i <= last; ++i) {
        const double x = samples.at(i) / 32768.0;
        const double y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        all += x * x;
        high += y * y;
        power.append(y * y);
        result.peak = std::max(result.peak, std::abs(int(samples.at(i))));
        result.highPassPeak = std::max(result.highPassPeak, std::abs(y));
    }
    result.rmsDb = 10 * std::log10(all / double(last - first + 1));
    result.shareAbove200Hz = high / all;
    for (int k = 0; k < 4; ++k) {
        const qsizetype n = sampleRate * (k + 1) / 10;
        double sum = 0, best = 0;
        for (qsizetype i = 0; i < power.size(); ++i) {
            sum += power.at(i) - (i >= n ? power.at(i - n) : 0.0);
            best = std::max(best, sum);
        }
        result.heardDb[k] = 10 * std::log10(best / double(n));
    }
    return result;
}

} // namespace

// The three sounds are matched by loudness as a child hears them on a laptop:
// through a 200 Hz high-pass (a sound with most of its energy low can be
// level by RMS and still the quietest there), the loudest 100 ms, 200 ms,
// 300 ms and 400 ms of each within 1.5 dB of the others'; by plain RMS within
// 3 dB; none clipped, as it is (nothing at full scale) or through the
// high-pass (a small speaker's filter would clip a peak it lifts past full
// scale); and the explosion has enough energy above 200 Hz to be heard on
// small speakers.
void TestSoundPlayer::shippedFilesLevelled()
{
    QMap<QString, Loudness> levels;
    for (const char* name : {"esplosi.wav", "laser.wav", "sparo.wav"}) {
        const Wave wave = readWave(soundsDir + QLatin1Char('/') + QLatin1String(name));
        QVERIFY2(wave.error.isEmpty(), qPrintable(wave.error));
        const Loudness level = loudness(wave.samples);
        qInfo("%s: RMS %.1f dBFS; through 200 Hz high-pass: loudest 100/200/300/400 ms %.1f/%.1f/%.1f/%.1f dBFS, "
              "peak %.1f dBFS; peak %d, %.0f %% above 200 Hz",
              name, level.rmsDb, level.heardDb[0], level.heardDb[1], level.heardDb[2], level.heardDb[3],
              20 * std::log10(level.highPassPeak), level.peak, 100 * level.shareAbove200Hz);
        QVERIFY2(level.peak < 32000, name);
        QVERIFY2(level.highPassPeak < 1.0, name);
        levels.insert(QLatin1String(name), level);
    }
    for (const Loudness& a : levels)
        for (const Loudness& b : levels) {
            QVERIFY2(std::abs(a.rmsDb - b.rmsDb) <= 3.0, qPrintable(QString::number(a.rmsDb - b.rmsDb)));
            for (int k = 0; k < 4; ++k)
                QVERIFY2(std::abs(a.heardDb[k] - b.heardDb[k]) <= 1.5,
                         qPrintable(QStringLiteral("loudest %1 ms through the high-pass %2 dB apart")
                                        .arg(100 * (k + 1))
                                        .arg(a.heardDb[k] - b.heardDb[k])));
        }
    QVERIFY2(levels.value(QStringLiteral("esplosi.wav")).shareAbove200Hz >= 0.3,
             qPrintable(QString::number(levels.value(QStringLiteral("esplosi.wav")).shareAbove200Hz)));
}

// A library file that is not there gives silence, also where the process
// holds libpulse's functions already (another part of the program loaded
// them): the player never calls functions it did not find in its own file.
void TestSoundPlayer::missingLibraryIsSilence()
{
    const FakeServer fake;
    QVERIFY(fake.ready());
    void* global = ::dlopen(QUORVIA_FAKE_PULSE, RTLD_NOW | RTLD_GLOBAL);
    QVERIFY(global);
    {
        kit::PulseSoundPlayer player(QFile::encodeName(m_temp.filePath(QStringLiteral("nessuna/libpulse.so.0")))
                                         .toStdString());
        player.warmUp();
        player.play(soundsDir + QStringLiteral("/laser.wav"));
        player.waitUntilIdle();
    }
    fake.settle();
    const QByteArray said = fake.log();
    ::dlclose(global);
    QVERIFY2(said.isEmpty(), said.left(200).constData());
}

int main(int argc, char** argv)
{
    // No sound server can be reached: the player must cope with no audio
    // device at all.
    qputenv("PULSE_SERVER", "unix:/nonexistent/quorvia-no-sound-server");
    QApplication app(argc, argv);
    TestSoundPlayer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soundplayer.moc"
