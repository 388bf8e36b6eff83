#include "soundplayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace kit {

QtSoundPlayer::QtSoundPlayer() = default;

QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::play(const QString& path)
{
    // The newest sound wins, even when it turns out to be silent.
    if (m_current) {
        m_current->stop();
        m_current = nullptr;
    }
    const QFileInfo info(path);
    if (!info.isFile())
        return;
    const QString key = info.absoluteFilePath();
    QSoundEffect* effect = m_effects.value(key);
    if (!effect) {
        effect = new QSoundEffect(&m_owner);
        effect->setSource(QUrl::fromLocalFile(key));
        m_effects.insert(key, effect);
    }
    if (effect->status() == QSoundEffect::Error)
        return;
    // play() on an effect still loading starts it once it has loaded.
    effect->play();
    m_current = effect;
}

} // namespace kit
