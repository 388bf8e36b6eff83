#pragma once
// The desktop's sound service: the player that plays through the sound server,
// and the thread of its own that takes its calls.

#include "soundplayer.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kit {

class PulseServer;

// Plays through the desktop's PulseAudio server (or PipeWire's stand-in for
// it), talking to it with libpulse, which is opened only when the first sound
// is due. Without that library, or without a server, every sound is silent.
//
// play() only hands the path to a thread of the player's own and returns:
// reading the file, loading the library, connecting to the server and
// starting the sound all happen there. A sound the server has not started
// within a quarter of a second of its call is dropped rather than played
// late, also when the server stalls and answers for it later; a lost server
// is looked for again at the next sound. Once connected it keeps one silent
// (corked) stream open on the server, in the last sound's format, for the
// next sound to start on.
class PulseSoundPlayer final : public SoundPlayer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // library: the file of libpulse to open; clock: the time of calls and of
    // the server's answers. Tests give stand-ins for both.
    explicit PulseSoundPlayer(std::string library = "libpulse.so.0", Clock clock = std::chrono::steady_clock::now);
    ~PulseSoundPlayer() override;
    PulseSoundPlayer(const PulseSoundPlayer&) = delete;
    PulseSoundPlayer& operator=(const PulseSoundPlayer&) = delete;

    void play(const QString& nativePath) override;

    // Waits until the player's thread has dealt with every call so far: the
    // newest sound has been handed to the server, or dropped. For tests.
    void waitUntilIdle();

private:
    struct Request {
        QString path;
        std::chrono::steady_clock::time_point calledAt;
    };
    void run();
    void handle(const Request& request);

    const std::string m_library;
    const Clock m_clock;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<Request> m_pending;
    bool m_busy = false;
    std::atomic<bool> m_quit{false};
    // The connection; lives on the player's thread.
    std::unique_ptr<PulseServer> m_server;
    std::thread m_thread;
};

} // namespace kit
