// Plays wave files through the program's own sound player on cue, for the
// test that listens to a real sound server.
//
//   playwav < SCRIPT
//
// Each line of standard input is "DELAY_MS FILE": FILE is handed to the
// player DELAY_MS milliseconds after the call before it (after the line
// arrives, when nothing is waiting). Lines can come all at once, as a script,
// or one by one while the test does something else between them. For each
// call it prints "play NS FILE" on standard output, NS being the moment of the
// call on the monotonic clock in nanoseconds. At the end of input it leaves
// once every call has been made. The player is warmed up at the start, as the
// game warms it up once its first window is on screen.

#include "pulsesoundplayer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <deque>
#include <unistd.h>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

struct Cue {
    int delayMs;
    QString file;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kit::PulseSoundPlayer player;
    player.warmUp();
    std::deque<Cue> cues;
    bool ended = false;
    long long lastCallNs = 0;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);

    const auto schedule = [&] {
        if (timer.isActive())
            return;
        if (cues.empty()) {
            if (ended)
                QCoreApplication::quit();
            return;
        }
        const long long dueNs = std::max(lastCallNs + cues.front().delayMs * 1000000LL, monotonicNs());
        timer.start(int((dueNs - monotonicNs()) / 1000000));
    };
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const Cue cue = cues.front();
        cues.pop_front();
        lastCallNs = monotonicNs();
        player.play(cue.file);
        std::printf("play %lld %s\n", lastCallNs, qPrintable(cue.file));
        std::fflush(stdout);
        schedule();
    });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0)
            pending.append(buffer, got);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QByteArray line = pending.left(end).trimmed();
            const qsizetype space = line.indexOf(' ');
            if (space <= 0)
                continue;
            if (cues.empty() && !timer.isActive())
                lastCallNs = monotonicNs();
            cues.push_back({line.left(space).toInt(), QString::fromLocal8Bit(line.mid(space + 1))});
        }
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            input.setEnabled(false);
            ended = true;
        }
        schedule();
    });
    return app.exec();
}
