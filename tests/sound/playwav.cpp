// Plays wave files through the program's own sound player, for the test that
// listens to a real sound server.
//
//   playwav FILE...   hands every FILE to the player at once, one call right
//                     after the other, as quick clicks would;
//   playwav -         hands over each FILE named on a line of standard input
//                     the moment that line arrives.
//
// Then, once every file has been handed over, it runs the event loop until the
// player reports that the sound it plays has come to its end. Exit status 0
// when it has, 1 when no sound was left playing, 2 when the end did not come
// within the safety timeout.

#include "platform.h"
#include "soundplayer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

class Player {
public:
    Player()
    {
        m_player.setFinishedHandler([this] {
            if (m_allHandedOver)
                QCoreApplication::exit(0);
        });
    }

    void play(const QString& file) { m_player.play(file); }

    // Every file has been handed over: from now on the end of the sound ends
    // the program. Returns false when no sound is left playing.
    bool handedOver()
    {
        m_allHandedOver = true;
        if (!m_player.isPlaying())
            return false;
        // Only a guard against a sound that never ends; every sound here ends
        // within a second.
        QTimer::singleShot(20000, [] {
            std::fputs("playwav: the sound did not come to its end\n", stderr);
            QCoreApplication::exit(2);
        });
        return true;
    }

private:
    kit::QtSoundPlayer m_player;
    bool m_allHandedOver = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fputs("usage: playwav FILE... | playwav -\n", stderr);
        return 64;
    }
    Player player;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(false);
    if (arguments == QStringList{QStringLiteral("-")}) {
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char buffer[4096];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0)
                pending.append(buffer, got);
            for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
                const QString file = QString::fromLocal8Bit(pending.left(end));
                if (!file.isEmpty())
                    player.play(file);
            }
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                input.setEnabled(false);
                if (!player.handedOver())
                    QCoreApplication::exit(1);
            }
        });
        input.setEnabled(true);
    } else {
        // The sound can only end from the event loop, so it cannot end
        // before the program waits for it.
        for (const QString& file : arguments)
            player.play(file);
        if (!player.handedOver())
            kit::endProcess(1);
    }
    // Leaves as the program does, without tearing down the audio layer, whose
    // threads may still be talking to the sound server.
    kit::endProcess(app.exec());
}
