// The state machine of the sound player's streams (pulseserver.h).
//
// One stream per sound, not one stream reused: removing the old stream is
// the quickest stop the server has, and a stream that is not there cannot
// play a stale piece of an old sound. A stream kept open while sounds follow
// one another, its old sound flushed (and the stream corked) for the new, was
// measured too, against PulseAudio 16 and PipeWire 0.3.65 with and without
// CPU load (bench/README.md): it broke up sounds under both servers (pieces
// skipped or played 100 ms late after the flush), where a stream per sound
// kept PulseAudio exact.
//
// Streams made ahead: under PipeWire a new stream costs its server, its
// session manager and its PulseAudio stand-in a few rounds between them before
// it can play (30-90 ms from the call to the ready stream with the machine
// busy, up to 200 ms; PulseAudio 15 ms). So every stream is made corked (held
// silent, which keeps neither server's sound card awake) before its sound is
// known, as the spare: the player has one made as soon as the game's window
// is on screen, and each sound takes the spare (uncorks and writes it) while
// the next spare is made behind it. All streams are in one format, so every
// sound can take any spare; the player converts what the file holds.
//
// One stream in the making at most: a stream the server has not made yet
// cannot be taken back, so a sound that comes while the spare is being made
// waits for it, and a newer sound takes its place there.
//
// A sound is written only once the server has answered for its stream (the
// spare uncorked), and only if that is still in time (the player's due): a
// server stalled at the click, that comes back later, finds the sound
// dropped rather than playing it late.
#include "pulseserver.h"

#include "pulsefeed.h"

#include <utility>

namespace kit {

PulseServer::PulseServer(Clock clock) : m_clock(std::move(clock)) {}

bool PulseServer::load(const std::string& library)
{
    if (m_tried)
        return m_loop != nullptr;
    m_tried = true;
    if (!m_pa.load(library))
        return false;
    pa_threaded_mainloop* created = m_pa.pa_threaded_mainloop_new();
    if (!created)
        return false;
    if (m_pa.pa_threaded_mainloop_start(created) < 0) {
        m_pa.pa_threaded_mainloop_free(created);
        return false;
    }
    m_loop = created;
    return true;
}

void PulseServer::lock()
{
    m_pa.pa_threaded_mainloop_lock(m_loop);
}

void PulseServer::unlock()
{
    m_pa.pa_threaded_mainloop_unlock(m_loop);
}

void PulseServer::wake()
{
    pa_threaded_mainloop* loop = m_loop;
    if (!loop)
        return;
    m_pa.pa_threaded_mainloop_lock(loop);
    m_pa.pa_threaded_mainloop_signal(loop, 0);
    m_pa.pa_threaded_mainloop_unlock(loop);
}

void PulseServer::contextChanged(pa_context*, void* self)
{
    auto* server = static_cast<PulseServer*>(self);
    server->m_pa.pa_threaded_mainloop_signal(server->m_loop, 0);
}

bool PulseServer::connect(const std::atomic<bool>& quit)
{
    if (m_context) {
        const pa_context_state_t state = m_pa.pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            return true;
        // Failed or ended: the server went away. Whatever it played is gone
        // with it; start over with a new connection.
        discard(std::move(m_current));
        discard(std::move(m_spare));
        disconnect();
    }
    pa_proplist* properties = m_pa.pa_proplist_new();
    m_pa.pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quorvia");
    m_pa.pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "quorvia");
    m_context = m_pa.pa_context_new_with_proplist(m_pa.pa_threaded_mainloop_get_api(m_loop), "Quorvia", properties);
    m_pa.pa_proplist_free(properties);
    if (!m_context)
        return false;
    m_pa.pa_context_set_state_callback(m_context, contextChanged, this);
    m_pa.pa_context_set_subscribe_callback(m_context, streamsChanged, this);
    // Never start a server of our own: a desktop without one stays silent.
    if (m_pa.pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    for (;;) {
        const pa_context_state_t state = m_pa.pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state) || quit)
            return false;
        m_pa.pa_threaded_mainloop_wait(m_loop);
    }
    // Told of volume changes of the sound playing (below, followVolume).
    if (pa_operation* subscribing
        = m_pa.pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        m_pa.pa_operation_unref(subscribing);
    // The latency a spare waits at depends on the server (pulselatency.h).
    m_latency.forget();
    pa_operation* asking = m_pa.pa_context_get_server_info(m_context, serverKnown, this);
    if (!asking)
        return false;
    while (!m_latency.known() && m_pa.pa_operation_get_state(asking) == PA_OPERATION_RUNNING && !quit
           && PA_CONTEXT_IS_GOOD(m_pa.pa_context_get_state(m_context)))
        m_pa.pa_threaded_mainloop_wait(m_loop);
    m_pa.pa_operation_unref(asking);
    return m_latency.known();
}

void PulseServer::serverKnown(pa_context*, const pa_server_info* info, void* self)
{
    auto* server = static_cast<PulseServer*>(self);
    server->m_latency.serverIs(info ? info->server_name : nullptr);
    server->m_pa.pa_threaded_mainloop_signal(server->m_loop, 0);
}

void PulseServer::disconnect()
{
    m_pa.pa_context_set_state_callback(m_context, nullptr, nullptr);
    m_pa.pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    m_pa.pa_context_disconnect(m_context);
    m_pa.pa_context_unref(m_context);
    m_context = nullptr;
}

// A volume or mute the player sets on the game's stream while a sound plays
// is kept by the server (its stream-restore module, or PipeWire's session
// manager) for the streams made after it, not for the spare, made before: the
// next sound would come out at the old volume, or be heard though muted. So
// the spare follows the playing stream's volume, at every change of that
// stream and when the spare becomes ready.
void PulseServer::streamsChanged(pa_context*, pa_subscription_event_type_t event, std::uint32_t index, void* self)
{
    auto* server = static_cast<PulseServer*>(self);
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT
        || (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE || !server->m_current
        || server->m_pa.pa_stream_get_state(server->m_current->stream) != PA_STREAM_READY
        || server->m_pa.pa_stream_get_index(server->m_current->stream) != index)
        return;
    server->followVolume();
}

void PulseServer::followVolume()
{
    if (!m_current || !m_spare || m_pa.pa_stream_get_state(m_current->stream) != PA_STREAM_READY
        || m_pa.pa_stream_get_state(m_spare->stream) != PA_STREAM_READY)
        return;
    const std::uint32_t index = m_pa.pa_stream_get_index(m_current->stream);
    if (index == PA_INVALID_INDEX)
        return;
    if (pa_operation* asking = m_pa.pa_context_get_sink_input_info(m_context, index, volumeKnown, this))
        m_pa.pa_operation_unref(asking);
}

void PulseServer::volumeKnown(pa_context* context, const pa_sink_input_info* info, int last, void* self)
{
    auto* server = static_cast<PulseServer*>(self);
    const PulseLibrary& pa = server->m_pa;
    // The spare may have gone, or be another by now: the newest spare takes
    // the newest volume, if its channels are the same.
    if (last || !info || !server->m_spare || pa.pa_stream_get_state(server->m_spare->stream) != PA_STREAM_READY
        || info->volume.channels != PulseFeed::format.channels)
        return;
    const std::uint32_t index = pa.pa_stream_get_index(server->m_spare->stream);
    if (index == PA_INVALID_INDEX)
        return;
    if (pa_operation* setting = pa.pa_context_set_sink_input_volume(context, index, &info->volume, nullptr, nullptr))
        pa.pa_operation_unref(setting);
    if (pa_operation* setting = pa.pa_context_set_sink_input_mute(context, index, info->mute, nullptr, nullptr))
        pa.pa_operation_unref(setting);
}

void PulseServer::prepare()
{
    if (!m_spare)
        m_spare = open();
}

void PulseServer::start(std::shared_ptr<const QByteArray> samples, std::chrono::steady_clock::time_point due)
{
    if (m_spare) {
        const pa_stream_state_t state = m_pa.pa_stream_get_state(m_spare->stream);
        if (state != PA_STREAM_READY && state != PA_STREAM_CREATING)
            discard(std::move(m_spare));
    }
    prepare();
    if (!m_spare)
        return;
    // The newest sound takes the place of one still waiting for the spare:
    // a second stream asked for meanwhile could not be taken back, and under
    // a busy PipeWire they pile up on the server faster than it makes them.
    m_spare->sound = std::move(samples);
    m_spare->due = due;
    if (m_pa.pa_stream_get_state(m_spare->stream) == PA_STREAM_READY)
        take();
}

void PulseServer::take()
{
    if (m_clock() > m_spare->due) {
        // Made too late for the click it was waiting for: it stays the spare.
        m_spare->sound.reset();
        return;
    }
    discard(std::move(m_current));
    // The spare waited with the latency it was made with; the sound plays at
    // the low one.
    m_latency.play(m_pa, m_spare->stream);
    // Written once the server has answered.
    m_spare->uncork = m_pa.pa_stream_cork(m_spare->stream, 0, uncorked, m_spare.get());
    if (!m_spare->uncork) {
        discard(std::move(m_spare));
        return;
    }
    m_current = std::move(m_spare);
    m_spare = open();
}

std::unique_ptr<PulseServer::Playback> PulseServer::open()
{
    pa_proplist* properties = m_pa.pa_proplist_new();
    m_pa.pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
    m_pa.pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "effect");
    // No channel map: the server's default for the number of channels.
    pa_stream* stream = m_pa.pa_stream_new_with_proplist(m_context, "effect", &PulseFeed::format, nullptr, properties);
    m_pa.pa_proplist_free(properties);
    if (!stream)
        return nullptr;
    auto playback = std::make_unique<Playback>();
    playback->server = this;
    playback->stream = stream;
    m_pa.pa_stream_set_state_callback(stream, streamChanged, playback.get());
    m_pa.pa_stream_set_write_callback(stream, writable, playback.get());
    pa_buffer_attr buffer = m_latency.waiting(m_pa);
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (m_pa.pa_stream_connect_playback(stream, nullptr, &buffer, flags, nullptr, nullptr) < 0) {
        m_pa.pa_stream_set_state_callback(stream, nullptr, nullptr);
        m_pa.pa_stream_set_write_callback(stream, nullptr, nullptr);
        m_pa.pa_stream_unref(stream);
        return nullptr;
    }
    return playback;
}

void PulseServer::writable(pa_stream*, std::size_t bytes, void* data)
{
    auto* playback = static_cast<Playback*>(data);
    // A spare waits for its sound, a spare taken for the server's answer.
    if (playback->sound && !playback->uncork)
        playback->server->feed(playback, bytes);
}

void PulseServer::uncorked(pa_stream* stream, int success, void* data)
{
    auto* playback = static_cast<Playback*>(data);
    PulseServer* server = playback->server;
    // The operation is over: it needs no cancelling.
    server->m_pa.pa_operation_unref(std::exchange(playback->uncork, nullptr));
    if (!success) {
        server->end(playback);
        return;
    }
    // The server asked for data while the stream was corked; it will not ask
    // again before it has some.
    const std::size_t asked = server->m_pa.pa_stream_writable_size(stream);
    server->feed(playback, asked == std::size_t(-1) ? 0 : asked);
}

void PulseServer::feed(Playback* playback, std::size_t bytes)
{
    pa_stream* stream = playback->stream;
    const QByteArray& samples = *playback->sound;
    const std::size_t left = std::size_t(samples.size() - playback->written);
    if (left == 0)
        return;
    if (playback->written == 0 && m_clock() > playback->due) {
        // The server answered too late: the click this sound was for is past.
        end(playback);
        return;
    }
    const std::size_t chunk = PulseFeed::write(m_pa, stream, samples, playback->written, bytes);
    if (chunk == 0)
        return;
    playback->written += qsizetype(chunk);
    if (playback->written == samples.size()) {
        // A sound shorter than the server's pre-buffer would wait for more.
        if (pa_operation* trigger = m_pa.pa_stream_trigger(stream, nullptr, nullptr))
            m_pa.pa_operation_unref(trigger);
        playback->drain = m_pa.pa_stream_drain(stream, drained, playback);
    }
}

void PulseServer::streamChanged(pa_stream* stream, void* data)
{
    auto* playback = static_cast<Playback*>(data);
    PulseServer* server = playback->server;
    const pa_stream_state_t state = server->m_pa.pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        server->end(playback);
    else if (state == PA_STREAM_READY && playback == server->m_spare.get() && playback->sound)
        server->take();
    else if (state == PA_STREAM_READY && playback == server->m_spare.get())
        server->followVolume();
}

void PulseServer::drained(pa_stream*, int, void* data)
{
    // Heard to its end: free the server's stream, so the sound card can rest.
    auto* playback = static_cast<Playback*>(data);
    // The operation is over: it needs no cancelling.
    playback->server->m_pa.pa_operation_unref(std::exchange(playback->drain, nullptr));
    playback->server->end(playback);
}

void PulseServer::end(Playback* playback)
{
    if (m_current.get() == playback)
        stop();
    else if (m_spare.get() == playback)
        discard(std::move(m_spare));
}

void PulseServer::stop()
{
    discard(std::move(m_current));
    if (m_spare)
        m_spare->sound.reset();
}

void PulseServer::discard(std::unique_ptr<Playback> playback)
{
    if (!playback)
        return;
    m_pa.pa_stream_set_state_callback(playback->stream, nullptr, nullptr);
    m_pa.pa_stream_set_write_callback(playback->stream, nullptr, nullptr);
    for (pa_operation* operation : {playback->uncork, playback->drain})
        if (operation) {
            m_pa.pa_operation_cancel(operation);
            m_pa.pa_operation_unref(operation);
        }
    if (m_pa.pa_stream_get_state(playback->stream) == PA_STREAM_CREATING) {
        // libpulse cannot take back a stream the server has not answered for
        // yet: it would be made all the same and stay on the server, silent,
        // for as long as the connection (under PipeWire, a sound every 10 ms
        // left a hundred and more such streams, and the game silent for good).
        // So it goes as soon as it is made; the reference is dropped then.
        m_pa.pa_stream_set_state_callback(playback->stream, leave, this);
        return;
    }
    if (m_pa.pa_stream_get_state(playback->stream) == PA_STREAM_READY)
        m_pa.pa_stream_disconnect(playback->stream);
    m_pa.pa_stream_unref(playback->stream);
}

void PulseServer::leave(pa_stream* stream, void* self)
{
    const PulseLibrary& pa = static_cast<PulseServer*>(self)->m_pa;
    const pa_stream_state_t state = pa.pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        pa.pa_stream_disconnect(stream);
    } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        pa.pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa.pa_stream_unref(stream);
    }
}

void PulseServer::close()
{
    if (!m_loop)
        return;
    m_pa.pa_threaded_mainloop_lock(m_loop);
    stop();
    discard(std::move(m_spare));
    if (m_context)
        disconnect();
    m_pa.pa_threaded_mainloop_unlock(m_loop);
    m_pa.pa_threaded_mainloop_stop(m_loop);
    m_pa.pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

} // namespace kit
