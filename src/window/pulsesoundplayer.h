#pragma once
// The desktop's sound service: the player that plays through the sound server,
// and the thread of its own that takes its calls.

#include "soundcache.h"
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
// it), talking to it with libpulse, which is opened when the player is warmed
// up or the first sound is due, whichever comes first. Without that library,
// or without a server, every sound is silent.
//
// play() and warmUp() only hand their work to a thread of the player's own
// and return: reading and converting the file, loading the library,
// connecting to the server and starting the sound all happen there. A file in
// another format than the streams' is converted at its first play and kept
// so (64 MiB of sounds at most) for as long as it is not changed; a newer
// call stops its conversion. A sound that cannot be read, converted or held
// in memory is silent. A sound
// that would be heard later than a quarter of a second after its call is
// dropped rather than played late, also when the server stalls and answers
// for it later; a lost server is looked for again at the next sound. Once
// connected it keeps one silent (corked) stream open on the server for the
// next sound to start on, and while the server makes that stream a newer
// call takes the place of an older one waiting for it.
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
    // Loads the library, connects and makes the stream the first sound will
    // start on, so that it starts as quickly as the ones after it. Meant for
    // once the program's window is on screen: nothing is played.
    void warmUp();

    // Waits until the player's thread has dealt with every call so far: the
    // newest sound has been handed to the server (or is waiting for the
    // stream the server is making), or dropped. For tests.
    void waitUntilIdle();

private:
    struct Request {
        QString path;
        std::chrono::steady_clock::time_point calledAt;
    };
    // With the mutex held.
    void startThread();
    void run();
    void handle(const Request& request);
    // The file's samples in the streams' format, or nothing; asks overtaken
    // between the pieces of a conversion, and gives nothing once it is true.
    std::shared_ptr<const QByteArray> samplesOf(const QString& path, const std::function<bool()>& overtaken);
    void prepare();

    const std::string m_library;
    const Clock m_clock;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<Request> m_pending;
    bool m_warmUp = false;
    bool m_busy = false;
    std::atomic<bool> m_quit{false};
    // Used on the player's thread only.
    SoundCache m_converted;
    // The connection; lives on the player's thread.
    std::unique_ptr<PulseServer> m_server;
    std::thread m_thread;
};

} // namespace kit
