// The sound player's request thread: play() hands the newest call to it, and
// it reads the file and hands the sound to the server connection (pulseserver.h).
#include "pulsesoundplayer.h"

#include "pulseserver.h"
#include "sampleconverter.h"
#include "wavedecoder.h"

#include <exception>
#include <utility>

namespace kit {

namespace {

// A sound heard later than this after its call is no longer the answer to
// that click, and is not played.
constexpr auto stalest = std::chrono::milliseconds(250);
// What the server takes from its answer to the sound being heard: the
// stream's 20 ms of latency and the sink's own period. Measured from outside
// on a quiet machine, call to onset, with the answer at once: 12-14 ms under
// PulseAudio, 24-26 ms under PipeWire; 254-277 ms heard for sounds answered
// just inside the quarter second under a loaded PipeWire.
constexpr auto serverLatency = std::chrono::milliseconds(30);

} // namespace

PulseSoundPlayer::PulseSoundPlayer(std::string library, Clock clock)
    : m_library(std::move(library)), m_clock(std::move(clock)), m_converted(SampleConverter::largest)
{
}

PulseSoundPlayer::~PulseSoundPlayer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // Wakes the thread should it be waiting for the server to answer.
    if (m_server)
        m_server->wake();
    if (m_thread.joinable())
        m_thread.join();
    if (m_server)
        m_server->close();
}

void PulseSoundPlayer::play(const QString& nativePath)
{
    const auto now = m_clock();
    {
        const std::lock_guard lock(m_mutex);
        // A call not yet dealt with is overtaken: the newest sound wins.
        m_pending = Request{nativePath, now};
        startThread();
    }
    m_wake.notify_one();
}

void PulseSoundPlayer::warmUp()
{
    {
        const std::lock_guard lock(m_mutex);
        m_warmUp = true;
        startThread();
    }
    m_wake.notify_one();
}

void PulseSoundPlayer::startThread()
{
    if (m_thread.joinable())
        return;
    m_server = std::make_unique<PulseServer>(m_clock);
    m_thread = std::thread(&PulseSoundPlayer::run, this);
}

void PulseSoundPlayer::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_pending && !m_warmUp && !m_busy; });
}

void PulseSoundPlayer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_pending || m_warmUp; });
        if (m_quit)
            break;
        // A sound called meanwhile gets the player ready as well.
        m_warmUp = false;
        std::optional<Request> request = std::exchange(m_pending, std::nullopt);
        m_busy = true;
        lock.unlock();
        try {
            if (request)
                handle(*request);
            else
                prepare();
        } catch (const std::exception&) {
            // Out of memory for this sound: it is lost, as a broken file's
            // is; the thread, and the sounds after it, go on.
        }
        lock.lock();
        m_busy = false;
        if (!m_pending && !m_warmUp)
            m_idle.notify_all();
    }
    m_busy = false;
    m_warmUp = false;
    m_pending.reset();
    m_idle.notify_all();
}

void PulseSoundPlayer::handle(const Request& request)
{
    PulseServer& server = *m_server;
    const auto overtaken = [this] {
        const std::lock_guard lock(m_mutex);
        return m_quit || m_pending.has_value();
    };
    // The sound still playing stops first, whatever becomes of the new one.
    if (server.loaded()) {
        const std::lock_guard locked(server);
        server.stop();
    }
    if (!server.load(m_library))
        return;
    const std::shared_ptr<const QByteArray> samples = samplesOf(request.path, overtaken);
    if (!samples || overtaken())
        return;
    const std::lock_guard locked(server);
    const auto due = request.calledAt + stalest - serverLatency;
    if (server.connect(m_quit) && !overtaken() && m_clock() <= due)
        server.start(samples, due);
}

std::shared_ptr<const QByteArray> PulseSoundPlayer::samplesOf(const QString& path,
                                                              const std::function<bool()>& overtaken)
{
    const std::optional<SoundCache::Key> key = SoundCache::keyOf(path);
    if (key)
        if (std::shared_ptr<const QByteArray> kept = m_converted.find(*key))
            return kept;
    const std::optional<WaveSound> sound = WaveDecoder::readFile(path);
    if (!sound || overtaken())
        return nullptr;
    // The shipped files, already in the streams' format, pass as they are.
    if (SampleConverter::inStreamFormat(*sound))
        return std::make_shared<const QByteArray>(sound->samples);
    QByteArray converted = SampleConverter::convert(*sound, overtaken);
    if (converted.isEmpty())
        return nullptr;
    auto samples = std::make_shared<const QByteArray>(std::move(converted));
    if (key)
        m_converted.keep(*key, samples);
    return samples;
}

void PulseSoundPlayer::prepare()
{
    PulseServer& server = *m_server;
    if (!server.load(m_library))
        return;
    const std::lock_guard locked(server);
    if (server.connect(m_quit))
        server.prepare();
}

} // namespace kit
