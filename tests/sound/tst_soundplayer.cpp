// The sound player's silent failures, with no audio device at all, and the
// wave files shipped beside the program.

#include "soundplayer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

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

} // namespace

class TestSoundPlayer final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Nothing the player does may reach the console.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void failureIsSilence_data();
    void failureIsSilence();
    void shippedFile_data();
    void shippedFile();

private:
    QTemporaryDir m_temp;
};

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
    write(folder + QStringLiteral("/tronco.wav"), QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16));
    write(folder + QStringLiteral("/vuoto.wav"), QByteArray());
    // A whole header, but for a coding the player does not decode (MPEG).
    QByteArray mpeg("RIFF\x2c\x00\x00\x00WAVEfmt \x10\x00\x00\x00"
                    "\x55\x00\x01\x00\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00"
                    "data\x08\x00\x00\x00",
                    44);
    write(folder + QStringLiteral("/mpeg.wav"), mpeg + QByteArray(8, '\x7f'));

    QTest::addColumn<QString>("path");
    QTest::newRow("missing folder") << m_temp.filePath(QStringLiteral("nessuna/suoni/sparo.wav"));
    QTest::newRow("missing file") << folder + QStringLiteral("/sparo.wav");
    QTest::newRow("a folder, not a file") << folder;
    QTest::newRow("empty path") << QString();
    QTest::newRow("text, not a wave") << folder + QStringLiteral("/testo.wav");
    QTest::newRow("header cut short") << folder + QStringLiteral("/tronco.wav");
    QTest::newRow("empty file") << folder + QStringLiteral("/vuoto.wav");
    QTest::newRow("coding not decoded") << folder + QStringLiteral("/mpeg.wav");
}

// A file that cannot be played stops the sound still playing, gives silence,
// shows and logs nothing, throws nothing, and the next sound plays as usual.
// There is no audio device here at all, so every call must also return at
// once with a sound that can never be heard.
void TestSoundPlayer::failureIsSilence()
{
    QFETCH(QString, path);
    const QString good = soundsDir + QStringLiteral("/sparo.wav");
    kit::QtSoundPlayer player;
    int ends = 0;
    player.setFinishedHandler([&] { ++ends; });

    player.play(good);
    QVERIFY(player.isPlaying());
    try {
        player.play(path);
    } catch (...) {
        QFAIL("play() threw");
    }
    QTRY_VERIFY(!player.isPlaying());
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    // The sound that was stopped did not report an end of its own.
    QVERIFY(ends <= 1);

    player.play(good);
    QVERIFY(player.isPlaying());
    QCOMPARE(QApplication::topLevelWidgets().size(), 0);
}

void TestSoundPlayer::shippedFile_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"esplosi.wav", "laser.wav", "sparo.wav"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Each shipped sound lies in suoni/ beside the program, is 16-bit PCM mono at
// 44100 Hz, is short and audible, and ends in at least 300 ms of silence, so
// that Qt Multimedia, which drops the last 180 ms or so of a sound, loses
// nothing that can be heard.
void TestSoundPlayer::shippedFile()
{
    QFETCH(QString, name);
    const Wave wave = readWave(soundsDir + QLatin1Char('/') + name);
    QVERIFY2(wave.error.isEmpty(), qPrintable(wave.error));
    QCOMPARE(wave.format, quint16(1));
    QCOMPARE(wave.channels, quint16(1));
    QCOMPARE(wave.rate, quint32(sampleRate));
    QCOMPARE(wave.bits, quint16(16));

    qsizetype lastSound = wave.samples.size() - 1;
    while (lastSound >= 0 && wave.samples.at(lastSound) == 0)
        --lastSound;
    QVERIFY2(lastSound >= 0, "the file is all silence");
    const double soundSeconds = double(lastSound + 1) / sampleRate;
    const double silenceSeconds = double(wave.samples.size() - lastSound - 1) / sampleRate;
    QVERIFY2(soundSeconds >= 0.1 && soundSeconds <= 1.5, qPrintable(QString::number(soundSeconds)));
    QVERIFY2(silenceSeconds >= 0.3, qPrintable(QString::number(silenceSeconds)));
    int peak = 0;
    for (qint16 s : wave.samples)
        peak = qMax(peak, qAbs(int(s)));
    QVERIFY2(peak >= 8000, qPrintable(QString::number(peak)));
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
