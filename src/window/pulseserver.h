#pragma once
// The sound player's connection to the server and its streams: connecting and
// finding a lost server again, a stream per sound, all in one format
// (pulsefeed.h, which writes the samples), the spare stream made ahead for
// the next sound at the latency this server's spares wait at
// (pulselatency.h) and never more than one stream in the making, the latest
// answer a sound may have from the server, and the spare following the
// mixer. Called from the
// player's thread; wake may come from any thread, and close once the player's
// thread has ended.

#include "pulselatency.h"
#include "pulselibrary.h"
#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kit {

class PulseServer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // clock: the time of the server's answers, held against a sound's due.
    explicit PulseServer(Clock clock);
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Loads the library and starts its thread, at the first call only. False,
    // for good, when the library or one of its functions is missing.
    bool load(const std::string& library);
    bool loaded() const { return m_loop != nullptr; }
    // The loop's lock, to be held around connect, start and stop; only once
    // loaded.
    void lock();
    void unlock();
    // Wakes connect() should it be waiting for the server; from any thread.
    void wake();
    // True when connected; connects when not. Waits on the player's thread,
    // never on the caller's; gives up when quit is set.
    bool connect(const std::atomic<bool>& quit);
    // Makes the spare if there is none, so that the next sound finds it
    // ready; only once connected.
    void prepare();
    // Hands the samples (in the converter's format) to the server on the
    // spare: at once when it is ready, else once the server has made it, in
    // place of any sound waiting for it; then makes the next spare. The sound
    // starts only if the server has answered for it by due.
    void start(std::shared_ptr<const QByteArray> samples, std::chrono::steady_clock::time_point due);
    // Stops the sound now playing, if any, and the one waiting for the spare.
    void stop();
    // Leaves every stream and the server, and stops the library's thread.
    void close();

private:
    // A stream of the server and the sound on its way to it; owned by the
    // server connection. A spare is corked; it has no sound yet, or one
    // waiting for the server to make it.
    struct Playback {
        PulseServer* server = nullptr;
        std::shared_ptr<const QByteArray> sound;
        // The latest moment the sound may start.
        std::chrono::steady_clock::time_point due;
        pa_stream* stream = nullptr;
        // Asked of the server and not yet answered.
        pa_operation* uncork = nullptr;
        pa_operation* drain = nullptr;
        qsizetype written = 0;
    };

    // A new spare stream, corked.
    std::unique_ptr<Playback> open();
    // Starts the sound on the spare, made and ready, and makes the next one.
    void take();
    // Leaves the stream and forgets it; with the loop locked or from its thread.
    void discard(std::unique_ptr<Playback> playback);

    static void contextChanged(pa_context*, void* self);
    static void serverKnown(pa_context*, const pa_server_info* info, void* self);
    static void streamsChanged(pa_context*, pa_subscription_event_type_t event, std::uint32_t index, void* self);
    // Asks the server for the volume of the sound playing, to give it to the
    // spare; answered in volumeKnown.
    void followVolume();
    static void volumeKnown(pa_context*, const pa_sink_input_info* info, int last, void* self);
    // Forgets the connection; its operations end unanswered.
    void disconnect();
    static void streamChanged(pa_stream*, void* playback);
    // The state callback of a stream left while the server was making it.
    static void leave(pa_stream*, void* self);
    static void writable(pa_stream*, std::size_t bytes, void* playback);
    static void uncorked(pa_stream*, int success, void* playback);
    // Writes the sound (pulsefeed.h); the first write is its start.
    void feed(Playback* playback, std::size_t bytes);
    static void drained(pa_stream*, int success, void* playback);
    void end(Playback* playback);

    const Clock m_clock;
    bool m_tried = false;
    PulseLibrary m_pa;
    // Set once by the player's thread, read by wake() from another.
    std::atomic<pa_threaded_mainloop*> m_loop{nullptr};
    pa_context* m_context = nullptr;
    // The latency a spare waits at on this server, known once it has said
    // what it is.
    PulseLatency m_latency;
    std::unique_ptr<Playback> m_current;
    // Made ahead for the next sound; the one stream ever in the making.
    std::unique_ptr<Playback> m_spare;
};

} // namespace kit
