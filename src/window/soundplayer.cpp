#include "soundplayer.h"

#include <QFile>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>
#include <QtEndian>

#include <mutex>
#include <utility>

namespace kit {

namespace {

// Qt Multimedia warns on the console when a file cannot be decoded and when
// there is no audio device. The player promises silence without a report, so
// those warnings go nowhere; every other message reaches the handler that was
// there before.
QtMessageHandler previousHandler = nullptr;

bool fromAudioLayer(const QString& message)
{
    return message.startsWith(QLatin1String("QSoundEffect(qaudio):"))
        || message.startsWith(QLatin1String("PulseAudioService:"))
        || message.startsWith(QLatin1String("No audio device detected"));
}

void quietAudioHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && fromAudioLayer(message))
        return;
    // Never null: in place of no handler Qt hands back its default one.
    if (previousHandler)
        previousHandler(type, context, message);
}

void quietAudioLayer()
{
    static std::once_flag once;
    std::call_once(once, [] { previousHandler = qInstallMessageHandler(quietAudioHandler); });
}

// True when the file holds the whole of a wave header: RIFF/WAVE, a complete
// format chunk and the start of the data. Qt's wave decoder waits for ever for
// the rest of a header cut short, so such a file never reports an error.
bool holdsWaveHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray riff = file.read(12);
    if (riff.size() != 12 || !(riff.startsWith("RIFF") || riff.startsWith("RIFX")) || riff.mid(8, 4) != "WAVE")
        return false;
    const bool bigEndian = riff.startsWith("RIFX");
    bool haveFormat = false;
    for (;;) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() != 8)
            return false;
        const qint64 size = bigEndian ? qFromBigEndian<quint32>(chunk.constData() + 4)
                                      : qFromLittleEndian<quint32>(chunk.constData() + 4);
        const qint64 body = file.pos();
        if (chunk.startsWith("data"))
            return haveFormat && size > 0 && body < file.size();
        if (chunk.startsWith("fmt "))
            haveFormat = size >= 16 && body + size <= file.size();
        if (!file.seek(body + size + (size & 1)))
            return false;
    }
}

} // namespace

QtSoundPlayer::QtSoundPlayer()
{
    quietAudioLayer();
}

QtSoundPlayer::~QtSoundPlayer()
{
    // The effects go with m_owner; none of them may report to a half-gone player.
    m_current = nullptr;
    for (QSoundEffect* effect : std::as_const(m_effects))
        QObject::disconnect(effect, nullptr, &m_owner, nullptr);
}

void QtSoundPlayer::play(const QString& nativePath)
{
    // The newest sound wins, even when it turns out to be silent. The sound
    // being stopped is no longer current, so its playingChanged is not taken
    // for its end.
    if (QSoundEffect* previous = std::exchange(m_current, nullptr))
        previous->stop();
    const QFileInfo info(nativePath);
    if (!info.isFile())
        return;
    const QString file = info.absoluteFilePath();
    if (!m_effects.contains(file) && !holdsWaveHeader(file))
        return;
    QSoundEffect* effect = effectFor(file);
    if (effect->status() == QSoundEffect::Error)
        return;
    m_current = effect;
    // On an effect still loading, play() starts it once it has loaded; should
    // the loading fail, statusChanged ends it in silence.
    effect->play();
}

QSoundEffect* QtSoundPlayer::effectFor(const QString& file)
{
    if (QSoundEffect* effect = m_effects.value(file))
        return effect;
    auto* effect = new QSoundEffect(&m_owner);
    QObject::connect(effect, &QSoundEffect::playingChanged, &m_owner, [this, effect] {
        if (!effect->isPlaying())
            ended(effect);
    });
    QObject::connect(effect, &QSoundEffect::statusChanged, &m_owner, [this, effect] {
        if (effect->status() == QSoundEffect::Error)
            ended(effect);
    });
    effect->setSource(QUrl::fromLocalFile(file));
    m_effects.insert(file, effect);
    return effect;
}

void QtSoundPlayer::ended(QSoundEffect* effect)
{
    if (effect != m_current)
        return;
    m_current = nullptr;
    if (m_finished)
        m_finished();
}

} // namespace kit
