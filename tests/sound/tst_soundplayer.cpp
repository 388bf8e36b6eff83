// The sound player's wave reader, what it hands to a server (a stand-in for
// libpulse that keeps it), its silent failures with no sound server or a
// server that never answers, and the wave files shipped beside the program.

#include "pulsesoundplayer.h"
#include "wavedecoder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <pulse/sample.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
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
    void handedToTheServer_data();
    void handedToTheServer();
    void newestWins();
    void spareFollowsMixer();
    void lateAnswerDropped_data();
    void lateAnswerDropped();
    void shippedFile_data();
    void shippedFile();
    void shippedFilesLevelled();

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
    // The limits the server takes: 32 channels, 384000 Hz, 1 Hz.
    row("32 channels", waveFile(1, 32, 8000, 8, chunk("data", QByteArray(64, '\x11'))), Coding::U8, 32, 2);
    row("highest rate", waveFile(1, 1, 384000, 16, chunk("data", four)), Coding::S16, 1, 8);
    row("1 Hz", waveFile(1, 1, 1, 16, chunk("data", four)), Coding::S16, 1, 8);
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
        for (int i = 0; i < 5; ++i)
            player.play(soundsDir + QStringLiteral("/laser.wav"));
    }
    const QByteArray said = console.release();
    qputenv("PULSE_SERVER", before);
    ::close(listener);
    QVERIFY2(said.isEmpty(), said.constData());
}

void TestSoundPlayer::handedToTheServer_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QByteArray>("samples");

    // Every byte different, so that a shifted, cut or repeated write shows.
    QByteArray body;
    for (int i = 0; i < 96; ++i)
        body.append(char(i * 7 + 1));
    const auto row = [&](const char* name, quint16 tag, quint16 channels, quint32 rate, quint16 bits,
                         pa_sample_format_t format, bool bigEndian = false, quint16 subFormat = 1) {
        QTest::newRow(name) << waveFile(tag, channels, rate, bits, chunk("data", body, 0, bigEndian), bigEndian, 0,
                                        subFormat)
                            << int(format) << int(rate) << int(channels) << body;
    };
    row("8-bit", 1, 1, 8000, 8, PA_SAMPLE_U8);
    row("16-bit stereo", 1, 2, 44100, 16, PA_SAMPLE_S16LE);
    row("16-bit at half the rate", 1, 1, 22050, 16, PA_SAMPLE_S16LE);
    row("24-bit", 1, 1, 48000, 24, PA_SAMPLE_S24LE);
    row("32-bit", 1, 2, 96000, 32, PA_SAMPLE_S32LE);
    row("float", 3, 1, 22050, 32, PA_SAMPLE_FLOAT32LE);
    row("A-law", 6, 1, 8000, 8, PA_SAMPLE_ALAW);
    row("mu-law", 7, 1, 11025, 8, PA_SAMPLE_ULAW);
    row("big-endian 16-bit", 1, 1, 44100, 16, PA_SAMPLE_S16BE, true);
    row("big-endian 24-bit", 1, 1, 44100, 24, PA_SAMPLE_S24BE, true);
    row("big-endian 32-bit", 1, 1, 44100, 32, PA_SAMPLE_S32BE, true);
    row("big-endian float", 3, 2, 44100, 32, PA_SAMPLE_FLOAT32BE, true);
    row("big-endian 8-bit", 1, 3, 44100, 8, PA_SAMPLE_U8, true);
    row("extensible float", 0xFFFE, 2, 48000, 32, PA_SAMPLE_FLOAT32LE, false, 3);
    // More than the first write: the rest goes as the server asks.
    // 3-byte frames: the first write, 1 MiB or what the server asks, is
    // no whole number of them, and the server takes whole frames only.
    QByteArray big;
    for (int i = 0; i < 3 * 350000; ++i)
        big.append(char(i % 251));
    QTest::newRow("longer than the first write") << waveFile(1, 1, 44100, 24, chunk("data", big)) << int(PA_SAMPLE_S24LE)
                                                 << 44100 << 1 << big;
}

// What the player hands to a server that is always there (a stand-in for
// libpulse): for every coding it takes, one stream in the file's own format,
// rate and channels, the data chunk's bytes written whole and in order, then
// the start forced and the end awaited; and a spare stream in that format
// made at once for the next sound, which a sound in another format (the
// shipped laser, in none of the rows' formats) does not take.
void TestSoundPlayer::handedToTheServer()
{
    QFETCH(QByteArray, file);
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QByteArray, samples);
    void* fake = ::dlopen(QUORVIA_FAKE_PULSE, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(fake, ::dlerror());
    const auto log = reinterpret_cast<const char* (*)()>(::dlsym(fake, "quorvia_fake_pulse_log"));
    QVERIFY(log);
    log();
    const QString path = m_temp.filePath(QStringLiteral("coded.wav"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    QByteArray said;
    kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
    player.play(path);
    QTRY_VERIFY2_WITH_TIMEOUT((said += log()).contains("drained\n"), said.constData(), 10000);
    said += log();
    QList<QByteArray> lines = said.split('\n');
    lines.removeAll(QByteArray());
    const QByteArray inFormat = QStringLiteral(" %1 %2 %3").arg(format).arg(rate).arg(channels).toLatin1();
    QCOMPARE(lines.value(0), "stream" + inFormat);
    QCOMPARE(lines.value(1), "spare" + inFormat);
    QByteArray written;
    qsizetype at = 2;
    for (; at < lines.size() && lines.at(at).startsWith("write "); ++at)
        written += QByteArray::fromHex(lines.at(at).mid(6));
    QCOMPARE(written.size(), samples.size());
    QVERIFY(written == samples);
    // Heard to its end, the stream is closed at once.
    QCOMPARE(lines.mid(at), (QList<QByteArray>{"trigger", "drain", "drained", "disconnect"}));

    said.clear();
    player.play(soundsDir + QStringLiteral("/laser.wav"));
    QTRY_VERIFY2_WITH_TIMEOUT((said += log()).contains("drained\n"), said.constData(), 10000);
    lines = said.split('\n');
    QCOMPARE(lines.mid(0, 3), (QList<QByteArray>{"disconnect", "stream 3 44100 1", "spare 3 44100 1"}));
}

// A new sound while one plays: the old stream is closed before the new one
// starts, and the new one goes out whole, on the spare stream made for it.
void TestSoundPlayer::newestWins()
{
    void* fake = ::dlopen(QUORVIA_FAKE_PULSE, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(fake, ::dlerror());
    const auto log = reinterpret_cast<const char* (*)()>(::dlsym(fake, "quorvia_fake_pulse_log"));
    QVERIFY(log);
    log();
    const auto hold = reinterpret_cast<void (*)(int)>(::dlsym(fake, "quorvia_fake_pulse_hold"));
    QVERIFY(hold);
    QByteArray said;
    {
        kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
        hold(1);
        player.play(soundsDir + QStringLiteral("/esplosi.wav"));
        QTRY_VERIFY_WITH_TIMEOUT((said += log()).contains("drain\n"), 10000);
        said.clear();
        player.play(soundsDir + QStringLiteral("/sparo.wav"));
        QTRY_VERIFY_WITH_TIMEOUT((said += log()).contains("drain\n"), 10000);
        hold(0);
        QTRY_VERIFY_WITH_TIMEOUT((said += log()).contains("drained\n"), 10000);
    }
    said += log();
    // The shot is in the explosion's format: it takes the spare, uncorked
    // and written once the server has answered, and a new spare is made.
    QVERIFY2(said.startsWith("disconnect\nuncork\nspare 3 44100 1\nwrite "), said.left(200).constData());
    QVERIFY2(!said.contains("stream ") && !said.contains("written while corked"), said.left(200).constData());
    const std::optional<kit::WaveSound> shot = kit::WaveDecoder::readFile(soundsDir + QStringLiteral("/sparo.wav"));
    QVERIFY(shot);
    QVERIFY(said.contains("write " + shot->samples.toHex() + "\n"));

    // Calls made one by one while a connected server does not answer: only
    // the newest plays, once it answers in time,
    // and the streams left before the server made them go once it has: the
    // spare alone stays.
    const auto stall = reinterpret_cast<void (*)(int)>(::dlsym(fake, "quorvia_fake_pulse_stall"));
    const auto streams = reinterpret_cast<int (*)()>(::dlsym(fake, "quorvia_fake_pulse_streams"));
    const auto settle = reinterpret_cast<void (*)()>(::dlsym(fake, "quorvia_fake_pulse_settle"));
    QVERIFY(stall && streams && settle);
    said.clear();
    log();
    {
        kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
        const int before = streams();
        player.play(soundsDir + QStringLiteral("/sparo.wav"));
        QTRY_VERIFY_WITH_TIMEOUT((said += log()).contains("drained\n"), 10000);
        said.clear();
        stall(1);
        for (const char* name : {"/laser.wav", "/esplosi.wav", "/sparo.wav"}) {
            player.play(soundsDir + QLatin1String(name));
            player.waitUntilIdle();
        }
        stall(0);
        QTRY_VERIFY_WITH_TIMEOUT((said += log()).contains("drained\n"), 10000);
        settle();
        QCOMPARE(streams() - before, 1);
    }
    said += log();
    QCOMPARE(said.count("write "), 1);
    QVERIFY(said.contains("write " + shot->samples.toHex() + "\n"));
    ::dlclose(fake);
}

// The user turns the game down, or mutes it, in a mixer while a sound plays:
// the next sound, on the spare made before that, starts at the new volume, and
// at the full one again once the mixer is turned up; also when the change came
// while the spare was still being made.
void TestSoundPlayer::spareFollowsMixer()
{
    void* fake = ::dlopen(QUORVIA_FAKE_PULSE, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(fake, ::dlerror());
    const auto log = reinterpret_cast<const char* (*)()>(::dlsym(fake, "quorvia_fake_pulse_log"));
    const auto hold = reinterpret_cast<void (*)(int)>(::dlsym(fake, "quorvia_fake_pulse_hold"));
    const auto mixer = reinterpret_cast<void (*)(int, int)>(::dlsym(fake, "quorvia_fake_pulse_mixer"));
    const auto settle = reinterpret_cast<void (*)()>(::dlsym(fake, "quorvia_fake_pulse_settle"));
    const auto holdSpares = reinterpret_cast<void (*)(int)>(::dlsym(fake, "quorvia_fake_pulse_hold_spares"));
    QVERIFY(log && hold && mixer && settle && holdSpares);
    log();
    QByteArray said;
    {
        kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE);
        hold(1);
        // Also when a check fails: the tests after this one need sounds to end.
        const auto release = qScopeGuard([hold, holdSpares] {
            hold(0);
            holdSpares(0);
        });
        const QString shot = soundsDir + QStringLiteral("/sparo.wav");
        const struct {
            int percent;
            int mute;
            QByteArray uncork;
        } steps[] = {{50, 0, "\nuncork volume 50\n"}, {20, 1, "\nuncork volume 20 muted\n"}, {100, 0, "\nuncork\n"}};
        holdSpares(1);
        player.play(shot);
        QTRY_VERIFY_WITH_TIMEOUT((said += log()).contains("drain\n"), 10000);
        for (const auto& step : steps) {
            settle();
            mixer(step.percent, step.mute);
            settle();
            holdSpares(0);
            settle();
            said.clear();
            player.play(shot);
            QTRY_VERIFY_WITH_TIMEOUT((said += log()).contains("drain\n"), 10000);
            QVERIFY2(said.contains(step.uncork), said.left(100).constData());
        }
    }
    log();
    ::dlclose(fake);
}

void TestSoundPlayer::lateAnswerDropped_data()
{
    QTest::addColumn<bool>("connected");
    // The sound played before the stall: none, or one in another format
    // than the laser's (its spare is of no use), or in the laser's.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("disconnects");
    QByteArray body(400, '\x21');
    QTest::newRow("stalled while connecting") << false << QByteArray() << 0;
    QTest::newRow("stalled while the stream is made")
        << true << waveFile(1, 2, 48000, 16, chunk("data", body)) << 2;
    QTest::newRow("stalled while the spare is uncorked") << true << QByteArray() << 1;
}

// A server that stops answering at a click and comes back after the quarter
// second: the sound is not played at all, late; the next one plays. The
// player's clock is moved on by hand while the stand-in answers nothing.
void TestSoundPlayer::lateAnswerDropped()
{
    QFETCH(bool, connected);
    QFETCH(QByteArray, before);
    QFETCH(int, disconnects);
    void* fake = ::dlopen(QUORVIA_FAKE_PULSE, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(fake, ::dlerror());
    const auto log = reinterpret_cast<const char* (*)()>(::dlsym(fake, "quorvia_fake_pulse_log"));
    const auto stall = reinterpret_cast<void (*)(int)>(::dlsym(fake, "quorvia_fake_pulse_stall"));
    QVERIFY(log && stall);
    log();
    std::atomic<int> aheadMs{0};
    const auto clock = [&aheadMs] {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(aheadMs.load());
    };
    const QString laser = soundsDir + QStringLiteral("/laser.wav");
    QByteArray said;
    {
        kit::PulseSoundPlayer player(QUORVIA_FAKE_PULSE, clock);
        if (connected) {
            QString first = laser;
            if (!before.isEmpty()) {
                first = m_temp.filePath(QStringLiteral("before.wav"));
                QFile out(first);
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write(before);
            }
            player.play(first);
            QTRY_VERIFY_WITH_TIMEOUT((said += log()).contains("drained\n"), 10000);
            QTRY_VERIFY_WITH_TIMEOUT((said += log()).contains("disconnect\n"), 10000);
            said.clear();
        }
        stall(1);
        player.play(laser);
        if (connected)
            player.waitUntilIdle();
        aheadMs = 300;
        stall(0);
        if (connected)
            QTRY_VERIFY_WITH_TIMEOUT((said += log()).count("disconnect\n") == disconnects, 10000);
        player.waitUntilIdle();
        said += log();
        QVERIFY2(!said.contains("write "), said.left(200).constData());
        // Found too late once connected: no stream is even asked for.
        if (!connected)
            QVERIFY2(!said.contains("stream "), said.left(200).constData());
        said.clear();
        player.play(laser);
        QTRY_VERIFY_WITH_TIMEOUT((said += log()).contains("drained\n"), 10000);
        QVERIFY(said.contains("write "));
    }
    ::dlclose(fake);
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
    double highPassDb = 0;  // the RMS through the high-pass
    int peak = 0;
    double shareAbove200Hz = 0;
};

// Over the sound proper (first to last sample above -40 dBFS): its RMS, its
// RMS through a 200 Hz high-pass (as a laptop's small speakers play it), its
// peak, and the share of its energy that high-pass lets through.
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
    for (qsizetype i = first; i <= last; ++i) {
        const double x = samples.at(i) / 32768.0;
        const double y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        all += x * x;
        high += y * y;
        result.peak = std::max(result.peak, std::abs(int(samples.at(i))));
    }
    result.rmsDb = 10 * std::log10(all / double(last - first + 1));
    result.highPassDb = 10 * std::log10(high / double(last - first + 1));
    result.shareAbove200Hz = high / all;
    return result;
}

} // namespace

// The three sounds are matched by loudness: within 3 dB RMS of one another,
// within 1.5 dB of one another as a small speaker plays them (through a 200 Hz
// high-pass: a sound with most of its energy low can be level by RMS and
// still the quietest on a laptop), none clipped (nothing at full scale), and
// the explosion has enough energy above 200 Hz to be heard on small speakers.
void TestSoundPlayer::shippedFilesLevelled()
{
    QMap<QString, Loudness> levels;
    for (const char* name : {"esplosi.wav", "laser.wav", "sparo.wav"}) {
        const Wave wave = readWave(soundsDir + QLatin1Char('/') + QLatin1String(name));
        QVERIFY2(wave.error.isEmpty(), qPrintable(wave.error));
        const Loudness level = loudness(wave.samples);
        qInfo("%s: RMS %.1f dBFS, %.1f dBFS through 200 Hz high-pass, peak %d, %.0f %% above 200 Hz", name,
              level.rmsDb, level.highPassDb, level.peak, 100 * level.shareAbove200Hz);
        QVERIFY2(level.peak < 32000, name);
        levels.insert(QLatin1String(name), level);
    }
    for (const Loudness& a : levels)
        for (const Loudness& b : levels)
            QVERIFY2(std::abs(a.rmsDb - b.rmsDb) <= 3.0, qPrintable(QString::number(a.rmsDb - b.rmsDb)));
    for (const Loudness& a : levels)
        for (const Loudness& b : levels)
            QVERIFY2(std::abs(a.highPassDb - b.highPassDb) <= 1.5,
                     qPrintable(QStringLiteral("through the high-pass %1 dB apart").arg(a.highPassDb - b.highPassDb)));
    QVERIFY2(levels.value(QStringLiteral("esplosi.wav")).shareAbove200Hz >= 0.3,
             qPrintable(QString::number(levels.value(QStringLiteral("esplosi.wav")).shareAbove200Hz)));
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
