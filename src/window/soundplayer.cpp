#include "soundplayer.h"

#include <pulse/pulseaudio.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <utility>

// Why libpulse, opened by hand, and nothing else. Measured on Qt 6.4.2 with
// PulseAudio 16, recording a null sink's monitor: 20 lasers from one player,
// 10 at 1.3 s and 10 at 0.5 s, two pairs 80 ms apart, then the server killed
// and started again (tests/sound/real_audio.py):
//   - one QSoundEffect per file, played again and again (the player before
//     this one): from the sixth play on silent, late or broken; the second of
//     a pair 150 ms late with the first mixed in; silent after the restart,
//     with "Stream error" on the console;
//   - one QAudioSink, stopped and started with the samples of each sound:
//     the same failures from the sixth play on;
//   - a new QSoundEffect for every play: whole and on time with files padded
//     by silence (it drops the last 180 ms of a file), one play in 20 100 ms
//     late, and play() never returned once the server had been killed;
//   - libcanberra: whole and on time, but silent for good after the restart,
//     and it needs its PulseAudio plug-in package besides libcanberra;
//   - libpulse, one playback stream per sound: 20 of 20 whole, starting within
//     a few milliseconds of the call, the older sound gone at the newer one's
//     start, heard again at the first sound after the restart.
// Qt Multimedia also mapped 22 libraries into the process before main (itself,
// Qt Network, libpulse, libsndfile and their codecs, Kerberos), for sounds
// that come seconds later if at all; libpulse is opened at the first sound.
// Every Debian desktop has it, with PulseAudio and with PipeWire's pulse
// server alike; without it the game plays on in silence.
//
// One stream per sound, not one stream reused: a new stream takes the file's
// own format, so the server converts whatever the file holds; removing the old
// stream is the quickest stop the server has; and a stream that is not there
// cannot play a stale piece of an old sound. A stream kept open while sounds
// follow one another, its old sound flushed (and the stream corked) for the
// new, was measured too, against PulseAudio 16 and PipeWire 0.3.65 with and
// without CPU load (bench/README.md): it broke up sounds under both servers
// (pieces skipped or played 100 ms late after the flush), where a stream per
// sound kept PulseAudio exact.
//
// A stream made ahead: under PipeWire a new stream costs its server, its
// session manager and its PulseAudio stand-in a few rounds between them before
// it can play (30-90 ms from the call to the ready stream with the machine
// busy, up to 200 ms; PulseAudio 15 ms). So once a sound has a stream, a
// second one in the same format is made at once, corked (held silent, which
// keeps neither server's sound card awake), and the next sound in that format
// takes it: it is uncorked and written, and a new spare is made behind it.
// Each sound still has a stream of its own, never flushed or reused.
//
// A sound is written only once the server has answered for its stream (the
// stream made ready, or the spare uncorked), and only if that is still within
// the quarter second: a server stalled at the click, that comes back later,
// finds the sound dropped rather than playing it late.

namespace kit {

namespace {

// The target latency of a stream: the server's mixing goes this far ahead,
// which is also how late a sound may start after the one before.
constexpr std::uint64_t targetLatencyUs = 20000;
// A short sound is handed to the server whole at its first request, so no
// delay on this side can break it up; a long one is then fed as asked.
constexpr std::size_t firstWrite = 1 << 20;
// A sound that cannot start within this time of its call is no longer the
// answer to that click, and is not played.
constexpr auto stalest = std::chrono::milliseconds(250);

} // namespace

// The parts of libpulse the player calls, looked up when the first sound is
// due. The types come from libpulse's own headers; the library is not linked.
#define QUORVIA_PULSE_FUNCTIONS(F)                                                                                     \
    F(pa_threaded_mainloop_new)                                                                                        \
    F(pa_threaded_mainloop_free)                                                                                       \
    F(pa_threaded_mainloop_start)                                                                                      \
    F(pa_threaded_mainloop_stop)                                                                                       \
    F(pa_threaded_mainloop_lock)                                                                                       \
    F(pa_threaded_mainloop_unlock)                                                                                     \
    F(pa_threaded_mainloop_wait)                                                                                       \
    F(pa_threaded_mainloop_signal)                                                                                     \
    F(pa_threaded_mainloop_get_api)                                                                                    \
    F(pa_proplist_new)                                                                                                 \
    F(pa_proplist_sets)                                                                                                \
    F(pa_proplist_free)                                                                                                \
    F(pa_context_new_with_proplist)                                                                                    \
    F(pa_context_set_state_callback)                                                                                   \
    F(pa_context_set_subscribe_callback)                                                                               \
    F(pa_context_subscribe)                                                                                            \
    F(pa_context_get_sink_input_info)                                                                                  \
    F(pa_context_set_sink_input_volume)                                                                                \
    F(pa_context_set_sink_input_mute)                                                                                  \
    F(pa_context_connect)                                                                                              \
    F(pa_context_disconnect)                                                                                           \
    F(pa_context_get_state)                                                                                            \
    F(pa_context_unref)                                                                                                \
    F(pa_sample_spec_valid)                                                                                            \
    F(pa_usec_to_bytes)                                                                                                \
    F(pa_stream_new_with_proplist)                                                                                     \
    F(pa_stream_set_state_callback)                                                                                    \
    F(pa_stream_set_write_callback)                                                                                    \
    F(pa_stream_connect_playback)                                                                                      \
    F(pa_stream_write)                                                                                                 \
    F(pa_stream_trigger)                                                                                               \
    F(pa_stream_drain)                                                                                                 \
    F(pa_stream_get_state)                                                                                             \
    F(pa_stream_get_index)                                                                                             \
    F(pa_stream_cork)                                                                                                  \
    F(pa_stream_writable_size)                                                                                         \
    F(pa_stream_disconnect)                                                                                            \
    F(pa_stream_unref)                                                                                                 \
    F(pa_operation_cancel)                                                                                             \
    F(pa_operation_unref)

struct PulseSoundPlayer::Server {
    struct Library {
#define QUORVIA_PULSE_POINTER(name) decltype(&::name) name = nullptr;
        QUORVIA_PULSE_FUNCTIONS(QUORVIA_PULSE_POINTER)
#undef QUORVIA_PULSE_POINTER
    };

    // A stream of the server and the sound on its way to it; owned by the
    // server connection. A spare has no sound yet and is corked.
    struct Playback {
        Server* server = nullptr;
        pa_sample_spec format{};
        std::shared_ptr<const WaveSound> sound;
        // The latest moment the sound may start.
        std::chrono::steady_clock::time_point due;
        pa_stream* stream = nullptr;
        // Asked of the server and not yet answered.
        pa_operation* uncork = nullptr;
        pa_operation* drain = nullptr;
        qsizetype written = 0;
    };

    // Loads the library and starts its thread. False, for good, when the
    // library or one of its functions is missing.
    bool load(const std::string& name);
    // True when connected; connects when not. Waits on the player's thread,
    // never on the caller's.
    bool connect(const std::atomic<bool>& quit);
    void start(std::shared_ptr<const WaveSound> sound, std::chrono::steady_clock::time_point due);
    // A new stream in the format, corked or playing as soon as it is written.
    std::unique_ptr<Playback> open(const pa_sample_spec& format, bool corked);
    void stop();
    // Leaves the stream and forgets it; with the loop locked or from its thread.
    void discard(std::unique_ptr<Playback> playback);
    void close();

    static void contextChanged(pa_context*, void* self);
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
    // Writes what the server asked for; the first write is the sound's start.
    void feed(Playback* playback, std::size_t bytes);
    static void drained(pa_stream*, int success, void* playback);
    void end(Playback* playback);

    bool tried = false;
    PulseSoundPlayer::Clock clock;
    Library pa;
    // Set once by the player's thread, read by the player's destructor.
    std::atomic<pa_threaded_mainloop*> loop{nullptr};
    pa_context* context = nullptr;
    std::unique_ptr<Playback> current;
    // Made ahead for the next sound in its format.
    std::unique_ptr<Playback> spare;
};

bool PulseSoundPlayer::Server::load(const std::string& name)
{
    if (tried)
        return loop != nullptr;
    tried = true;
    // Never closed: libpulse keeps threads and handlers of its own.
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
#define QUORVIA_PULSE_LOOKUP(name)                                                                                     \
    pa.name = reinterpret_cast<decltype(pa.name)>(::dlsym(library, #name));                                           \
    if (!pa.name)                                                                                                      \
        return false;
    QUORVIA_PULSE_FUNCTIONS(QUORVIA_PULSE_LOOKUP)
#undef QUORVIA_PULSE_LOOKUP
    pa_threaded_mainloop* created = pa.pa_threaded_mainloop_new();
    if (!created)
        return false;
    if (pa.pa_threaded_mainloop_start(created) < 0) {
        pa.pa_threaded_mainloop_free(created);
        return false;
    }
    loop = created;
    return true;
}

void PulseSoundPlayer::Server::contextChanged(pa_context*, void* self)
{
    auto* server = static_cast<Server*>(self);
    server->pa.pa_threaded_mainloop_signal(server->loop, 0);
}

bool PulseSoundPlayer::Server::connect(const std::atomic<bool>& quit)
{
    if (context) {
        const pa_context_state_t state = pa.pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            return true;
        // Failed or ended: the server went away. Whatever it played is gone
        // with it; start over with a new connection.
        discard(std::move(current));
        discard(std::move(spare));
        disconnect();
    }
    pa_proplist* properties = pa.pa_proplist_new();
    pa.pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quorvia");
    pa.pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "quorvia");
    context = pa.pa_context_new_with_proplist(pa.pa_threaded_mainloop_get_api(loop), "Quorvia", properties);
    pa.pa_proplist_free(properties);
    if (!context)
        return false;
    pa.pa_context_set_state_callback(context, contextChanged, this);
    pa.pa_context_set_subscribe_callback(context, streamsChanged, this);
    // Never start a server of our own: a desktop without one stays silent.
    if (pa.pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    for (;;) {
        const pa_context_state_t state = pa.pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state) || quit)
            return false;
        pa.pa_threaded_mainloop_wait(loop);
    }
    // Told of volume changes of the sound playing (below, followVolume).
    if (pa_operation* subscribing = pa.pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        pa.pa_operation_unref(subscribing);
    return true;
}

void PulseSoundPlayer::Server::disconnect()
{
    pa.pa_context_set_state_callback(context, nullptr, nullptr);
    pa.pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa.pa_context_disconnect(context);
    pa.pa_context_unref(context);
    context = nullptr;
}

// A volume or mute the player sets on the game's stream while a sound plays
// is kept by the server (its stream-restore module, or PipeWire's session
// manager) for the streams made after it, not for the spare, made before: the
// next sound would come out at the old volume, or be heard though muted. So
// the spare follows the playing stream's volume, at every change of that
// stream and when the spare becomes ready.
void PulseSoundPlayer::Server::streamsChanged(pa_context*, pa_subscription_event_type_t event, std::uint32_t index,
                                              void* self)
{
    auto* server = static_cast<Server*>(self);
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT
        || (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE || !server->current
        || server->pa.pa_stream_get_state(server->current->stream) != PA_STREAM_READY
        || server->pa.pa_stream_get_index(server->current->stream) != index)
        return;
    server->followVolume();
}

void PulseSoundPlayer::Server::followVolume()
{
    if (!current || !spare || pa.pa_stream_get_state(current->stream) != PA_STREAM_READY
        || pa.pa_stream_get_state(spare->stream) != PA_STREAM_READY)
        return;
    const std::uint32_t index = pa.pa_stream_get_index(current->stream);
    if (index == PA_INVALID_INDEX)
        return;
    if (pa_operation* asking = pa.pa_context_get_sink_input_info(context, index, volumeKnown, this))
        pa.pa_operation_unref(asking);
}

void PulseSoundPlayer::Server::volumeKnown(pa_context* context, const pa_sink_input_info* info, int last, void* self)
{
    auto* server = static_cast<Server*>(self);
    const Library& pa = server->pa;
    // The spare may have gone, or be another by now: the newest spare takes
    // the newest volume, if its channels are the same.
    if (last || !info || !server->spare || pa.pa_stream_get_state(server->spare->stream) != PA_STREAM_READY
        || info->volume.channels != server->spare->format.channels)
        return;
    const std::uint32_t index = pa.pa_stream_get_index(server->spare->stream);
    if (index == PA_INVALID_INDEX)
        return;
    if (pa_operation* setting = pa.pa_context_set_sink_input_volume(context, index, &info->volume, nullptr, nullptr))
        pa.pa_operation_unref(setting);
    if (pa_operation* setting = pa.pa_context_set_sink_input_mute(context, index, info->mute, nullptr, nullptr))
        pa.pa_operation_unref(setting);
}

void PulseSoundPlayer::Server::start(std::shared_ptr<const WaveSound> sound, std::chrono::steady_clock::time_point due)
{
    static constexpr pa_sample_format_t formats[2][7] = {
        {PA_SAMPLE_U8, PA_SAMPLE_S16LE, PA_SAMPLE_S24LE, PA_SAMPLE_S32LE, PA_SAMPLE_FLOAT32LE, PA_SAMPLE_ALAW,
         PA_SAMPLE_ULAW},
        {PA_SAMPLE_U8, PA_SAMPLE_S16BE, PA_SAMPLE_S24BE, PA_SAMPLE_S32BE, PA_SAMPLE_FLOAT32BE, PA_SAMPLE_ALAW,
         PA_SAMPLE_ULAW},
    };
    pa_sample_spec sampleFormat;
    sampleFormat.format = formats[sound->bigEndian][int(sound->coding)];
    sampleFormat.rate = sound->rate;
    sampleFormat.channels = sound->channels;
    if (!pa.pa_sample_spec_valid(&sampleFormat))
        return;
    const auto sameFormat = [&sampleFormat](const Playback& playback) {
        return playback.format.format == sampleFormat.format && playback.format.rate == sampleFormat.rate
               && playback.format.channels == sampleFormat.channels;
    };
    // A spare for another format goes: the next sound is likelier to be in
    // this one. One the server is still making stays for the next sound.
    if (spare && !sameFormat(*spare))
        discard(std::move(spare));
    const pa_stream_state_t spareState = spare ? pa.pa_stream_get_state(spare->stream) : PA_STREAM_UNCONNECTED;
    if (spare && spareState != PA_STREAM_READY && spareState != PA_STREAM_CREATING)
        discard(std::move(spare));
    if (spare && spareState == PA_STREAM_READY) {
        spare->sound = std::move(sound);
        spare->due = due;
        // Written once the server has answered, as for a new stream.
        spare->uncork = pa.pa_stream_cork(spare->stream, 0, uncorked, spare.get());
        if (spare->uncork)
            current = std::move(spare);
        else
            discard(std::move(spare));
    } else {
        current = open(sampleFormat, false);
        if (current) {
            current->sound = std::move(sound);
            current->due = due;
        }
    }
    if (!spare)
        spare = open(sampleFormat, true);
}

std::unique_ptr<PulseSoundPlayer::Server::Playback> PulseSoundPlayer::Server::open(const pa_sample_spec& sampleFormat,
                                                                                    bool corked)
{
    pa_proplist* properties = pa.pa_proplist_new();
    pa.pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
    pa.pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "effect");
    // No channel map: the server's default for the number of channels.
    pa_stream* stream = pa.pa_stream_new_with_proplist(context, "effect", &sampleFormat, nullptr, properties);
    pa.pa_proplist_free(properties);
    if (!stream)
        return nullptr;
    auto playback = std::make_unique<Playback>();
    playback->server = this;
    playback->format = sampleFormat;
    playback->stream = stream;
    pa.pa_stream_set_state_callback(stream, streamChanged, playback.get());
    pa.pa_stream_set_write_callback(stream, writable, playback.get());
    pa_buffer_attr buffer;
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = std::uint32_t(pa.pa_usec_to_bytes(targetLatencyUs, &sampleFormat));
    buffer.prebuf = std::uint32_t(-1);
    buffer.minreq = std::uint32_t(-1);
    buffer.fragsize = std::uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | (corked ? PA_STREAM_START_CORKED : 0));
    if (pa.pa_stream_connect_playback(stream, nullptr, &buffer, flags, nullptr, nullptr) < 0) {
        pa.pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa.pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa.pa_stream_unref(stream);
        return nullptr;
    }
    return playback;
}

void PulseSoundPlayer::Server::writable(pa_stream*, std::size_t bytes, void* data)
{
    auto* playback = static_cast<Playback*>(data);
    // A spare waits for its sound, a spare taken for the server's answer.
    if (playback->sound && !playback->uncork)
        playback->server->feed(playback, bytes);
}

void PulseSoundPlayer::Server::uncorked(pa_stream* stream, int success, void* data)
{
    auto* playback = static_cast<Playback*>(data);
    Server* server = playback->server;
    // The operation is over: it needs no cancelling.
    server->pa.pa_operation_unref(std::exchange(playback->uncork, nullptr));
    if (!success) {
        server->end(playback);
        return;
    }
    // The server asked for data while the stream was corked; it will not ask
    // again before it has some.
    const std::size_t asked = server->pa.pa_stream_writable_size(stream);
    server->feed(playback, asked == std::size_t(-1) ? 0 : asked);
}

void PulseSoundPlayer::Server::feed(Playback* playback, std::size_t bytes)
{
    pa_stream* stream = playback->stream;
    const QByteArray& samples = playback->sound->samples;
    const std::size_t left = std::size_t(samples.size() - playback->written);
    if (left == 0)
        return;
    if (playback->written == 0 && clock() > playback->due) {
        // The server answered too late: the click this sound was for is past.
        end(playback);
        return;
    }
    std::size_t chunk = std::min(left, playback->written == 0 ? std::max(bytes, firstWrite) : bytes);
    const std::size_t frame = std::size_t(playback->sound->bytesPerFrame());
    chunk -= chunk % frame;
    if (chunk == 0)
        return;
    if (pa.pa_stream_write(stream, samples.constData() + playback->written, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return;
    playback->written += qsizetype(chunk);
    if (playback->written == samples.size()) {
        // A sound shorter than the server's pre-buffer would wait for more.
        if (pa_operation* trigger = pa.pa_stream_trigger(stream, nullptr, nullptr))
            pa.pa_operation_unref(trigger);
        playback->drain = pa.pa_stream_drain(stream, drained, playback);
    }
}

void PulseSoundPlayer::Server::streamChanged(pa_stream* stream, void* data)
{
    auto* playback = static_cast<Playback*>(data);
    Server* server = playback->server;
    const pa_stream_state_t state = server->pa.pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        server->end(playback);
    else if (state == PA_STREAM_READY && playback == server->spare.get())
        server->followVolume();
}

void PulseSoundPlayer::Server::drained(pa_stream*, int, void* data)
{
    // Heard to its end: free the server's stream, so the sound card can rest.
    auto* playback = static_cast<Playback*>(data);
    // The operation is over: it needs no cancelling.
    playback->server->pa.pa_operation_unref(std::exchange(playback->drain, nullptr));
    playback->server->end(playback);
}

void PulseSoundPlayer::Server::end(Playback* playback)
{
    if (current.get() == playback)
        stop();
    else if (spare.get() == playback)
        discard(std::move(spare));
}

// Stops the sound now playing, if any; with the loop locked or from its thread.
void PulseSoundPlayer::Server::stop()
{
    discard(std::move(current));
}

void PulseSoundPlayer::Server::discard(std::unique_ptr<Playback> playback)
{
    if (!playback)
        return;
    pa.pa_stream_set_state_callback(playback->stream, nullptr, nullptr);
    pa.pa_stream_set_write_callback(playback->stream, nullptr, nullptr);
    for (pa_operation* operation : {playback->uncork, playback->drain})
        if (operation) {
            pa.pa_operation_cancel(operation);
            pa.pa_operation_unref(operation);
        }
    if (pa.pa_stream_get_state(playback->stream) == PA_STREAM_CREATING) {
        // libpulse cannot take back a stream the server has not answered for
        // yet: it would be made all the same and stay on the server, silent,
        // for as long as the connection (under PipeWire, a sound every 10 ms
        // left a hundred and more such streams, and the game silent for good).
        // So it goes as soon as it is made; the reference is dropped then.
        pa.pa_stream_set_state_callback(playback->stream, leave, this);
        return;
    }
    if (pa.pa_stream_get_state(playback->stream) == PA_STREAM_READY)
        pa.pa_stream_disconnect(playback->stream);
    pa.pa_stream_unref(playback->stream);
}

void PulseSoundPlayer::Server::leave(pa_stream* stream, void* self)
{
    const Library& pa = static_cast<Server*>(self)->pa;
    const pa_stream_state_t state = pa.pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        pa.pa_stream_disconnect(stream);
    } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        pa.pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa.pa_stream_unref(stream);
    }
}

void PulseSoundPlayer::Server::close()
{
    if (!loop)
        return;
    pa.pa_threaded_mainloop_lock(loop);
    stop();
    discard(std::move(spare));
    if (context)
        disconnect();
    pa.pa_threaded_mainloop_unlock(loop);
    pa.pa_threaded_mainloop_stop(loop);
    pa.pa_threaded_mainloop_free(loop);
    loop = nullptr;
}

PulseSoundPlayer::PulseSoundPlayer(std::string library, Clock clock)
    : m_library(std::move(library)), m_clock(std::move(clock))
{
}

PulseSoundPlayer::~PulseSoundPlayer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_server && m_server->loop) {
        // Wakes the thread should it be waiting for the server to answer.
        m_server->pa.pa_threaded_mainloop_lock(m_server->loop);
        m_server->pa.pa_threaded_mainloop_signal(m_server->loop, 0);
        m_server->pa.pa_threaded_mainloop_unlock(m_server->loop);
    }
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
        if (!m_thread.joinable()) {
            m_server = std::make_unique<Server>();
            m_server->clock = m_clock;
            m_thread = std::thread(&PulseSoundPlayer::run, this);
        }
    }
    m_wake.notify_one();
}

void PulseSoundPlayer::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_pending && !m_busy; });
}

void PulseSoundPlayer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_pending; });
        if (m_quit)
            break;
        const Request request = std::move(*m_pending);
        m_pending.reset();
        m_busy = true;
        lock.unlock();
        handle(request);
        lock.lock();
        m_busy = false;
        if (!m_pending)
            m_idle.notify_all();
    }
    m_busy = false;
    m_pending.reset();
    m_idle.notify_all();
}

void PulseSoundPlayer::handle(const Request& request)
{
    Server& server = *m_server;
    const auto overtaken = [this] {
        const std::lock_guard lock(m_mutex);
        return m_quit || m_pending.has_value();
    };
    // The sound still playing stops first, whatever becomes of the new one.
    if (server.loop) {
        server.pa.pa_threaded_mainloop_lock(server.loop);
        server.stop();
        server.pa.pa_threaded_mainloop_unlock(server.loop);
    }
    std::optional<WaveSound> sound = WaveDecoder::readFile(request.path);
    if (!sound || overtaken() || !server.load(m_library))
        return;
    server.pa.pa_threaded_mainloop_lock(server.loop);
    const auto due = request.calledAt + stalest;
    if (server.connect(m_quit) && !overtaken() && m_clock() <= due)
        server.start(std::make_shared<const WaveSound>(std::move(*sound)), due);
    server.pa.pa_threaded_mainloop_unlock(server.loop);
}

} // namespace kit
