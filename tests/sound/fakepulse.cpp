// A stand-in for libpulse, for the in-process sound player test: the player
// opens it in place of libpulse.so.0 and gets a server that is always there
// and answers at once, on a mainloop thread of its own as libpulse's does. It
// keeps what the player hands over: each stream's sample format and the bytes
// written to it, in order, read back with quorvia_fake_pulse_log(). A stream
// made corked is logged as a spare, and uncorking it as such; a new target
// latency asked for a stream as "latency MS"; a connection that would start a
// server of its own where there is none as "server spawned".

#include <pulse/pulseaudio.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <set>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::recursive_mutex lock;
std::condition_variable_any wake;
std::condition_variable_any signalled;
std::deque<std::function<void()>> events;
std::string log;
bool stopping = false;
// While set, a sound never ends: its drain waits.
bool playing = false;
std::deque<std::function<void()>> drains;

// While set, the server is stopped: nothing it is asked is answered.
bool stalled = false;
std::deque<std::function<void()>> unanswered;
// While set, a spare stream is not made ready; on release it is.
bool sparesHeld = false;
std::deque<std::function<void()>> heldSpares;
// Told when the loop has run an event, for quorvia_fake_pulse_settle().
std::condition_variable_any ran;
// The bytes written to every stream so far, for quorvia_fake_pulse_written().
long written = 0;

void post(std::function<void()> event)
{
    (stalled ? unanswered : events).push_back(std::move(event));
    wake.notify_all();
}

} // namespace

struct pa_threaded_mainloop {
    std::thread thread;
    pa_mainloop_api api{};
};

struct pa_proplist {};

struct pa_context {
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
    pa_context_notify_cb_t changed = nullptr;
    void* data = nullptr;
    pa_context_subscribe_cb_t told = nullptr;
    void* toldData = nullptr;
    pa_subscription_mask_t subscribed = PA_SUBSCRIPTION_MASK_NULL;
};

struct pa_operation {
    int refs = 1;
    bool cancelled = false;
    bool done = false;
};

struct pa_stream {
    int refs = 1;
    pa_stream_state_t state = PA_STREAM_UNCONNECTED;
    pa_sample_spec format{};
    pa_stream_notify_cb_t changed = nullptr;
    void* changedData = nullptr;
    pa_stream_request_cb_t writable = nullptr;
    void* writableData = nullptr;
    bool corked = false;
    std::uint32_t index = PA_INVALID_INDEX;
    pa_context* context = nullptr;
    // As the player's mixer shows them: a share of the full volume, muted.
    pa_volume_t volume = PA_VOLUME_NORM;
    bool muted = false;
    // The target latency asked for, in milliseconds.
    long latencyMs = 0;
};

namespace {
// The streams connected and not yet freed, by their index on the server.
std::map<std::uint32_t, pa_stream*> streams;
// The connections made and not yet freed.
std::set<pa_context*> contexts;
std::uint32_t nextIndex = 0;
// The streams the server has made and not been asked to close, whether or not
// the client still holds them.
int onServer = 0;
} // namespace

namespace {

void release(pa_operation* operation)
{
    if (--operation->refs == 0)
        delete operation;
}

void release(pa_stream* stream)
{
    if (--stream->refs == 0) {
        streams.erase(stream->index);
        delete stream;
    }
}

} // namespace

extern "C" {

// What the player handed over since the last call, and then forgotten.
// While held, sounds play on (their drains wait); on release they end.
void quorvia_fake_pulse_hold(int hold)
{
    const std::lock_guard guard(lock);
    playing = hold != 0;
    if (!playing)
        while (!drains.empty()) {
            post(std::move(drains.front()));
            drains.pop_front();
        }
}

// While stalled, the server answers nothing; on release it answers all.
void quorvia_fake_pulse_stall(int stall)
{
    const std::lock_guard guard(lock);
    stalled = stall != 0;
    if (!stalled)
        while (!unanswered.empty()) {
            post(std::move(unanswered.front()));
            unanswered.pop_front();
        }
}

// While set, the caller holds the lock of the library: the player's thread
// waits at its next call into it.
void quorvia_fake_pulse_block(int block)
{
    if (block)
        lock.lock();
    else
        lock.unlock();
}

// The server goes away: every connection and every stream fails, as told by
// their callbacks.
void quorvia_fake_pulse_lose_server()
{
    const std::lock_guard guard(lock);
    post([] {
        // Each held while its callback may let it go.
        std::vector<pa_stream*> failing;
        for (auto& [index, stream] : streams)
            if (stream->state == PA_STREAM_CREATING || stream->state == PA_STREAM_READY) {
                ++stream->refs;
                failing.push_back(stream);
            }
        for (pa_stream* stream : failing) {
            if (stream->state == PA_STREAM_READY)
                --onServer;
            stream->state = PA_STREAM_FAILED;
            if (stream->changed)
                stream->changed(stream, stream->changedData);
            release(stream);
        }
        for (pa_context* context : std::vector<pa_context*>(contexts.begin(), contexts.end()))
            if (context->state == PA_CONTEXT_READY || context->state == PA_CONTEXT_CONNECTING) {
                context->state = PA_CONTEXT_FAILED;
                if (context->changed)
                    context->changed(context, context->data);
            }
    });
}

// How many connections wait for the server's answer.
int quorvia_fake_pulse_connecting()
{
    const std::lock_guard guard(lock);
    int waiting = 0;
    for (const pa_context* context : contexts)
        waiting += context->state == PA_CONTEXT_CONNECTING;
    return waiting;
}

// How many bytes the player has written to its streams so far.
long quorvia_fake_pulse_written()
{
    const std::lock_guard guard(lock);
    return written;
}

// The user sets the volume (a share of the full one, in percent) and the mute
// of the stream now playing, as in a mixer; the player is told as by the server.
void quorvia_fake_pulse_mixer(int percent, int mute)
{
    const std::lock_guard guard(lock);
    for (auto& [index, stream] : streams)
        if (stream->state == PA_STREAM_READY && !stream->corked) {
            stream->volume = pa_volume_t(PA_VOLUME_NORM * percent / 100);
            stream->muted = mute != 0;
            pa_context* context = stream->context;
            const std::uint32_t changed = index;
            post([context, changed] {
                if (context->told && (context->subscribed & PA_SUBSCRIPTION_MASK_SINK_INPUT))
                    context->told(context,
                                  pa_subscription_event_type_t(PA_SUBSCRIPTION_EVENT_SINK_INPUT
                                                               | PA_SUBSCRIPTION_EVENT_CHANGE),
                                  changed, context->toldData);
            });
        }
}

// While held, spare streams stay in the making; on release they are ready.
void quorvia_fake_pulse_hold_spares(int hold)
{
    const std::lock_guard guard(lock);
    sparesHeld = hold != 0;
    if (!sparesHeld)
        while (!heldSpares.empty()) {
            post(std::move(heldSpares.front()));
            heldSpares.pop_front();
        }
}

// How many streams are open on the server.
int quorvia_fake_pulse_streams()
{
    const std::lock_guard guard(lock);
    return onServer;
}

// The latency the sink runs at, as PulseAudio keeps it: the lowest any stream
// on the server asks for, corked ones included; 0 with no stream.
long quorvia_fake_pulse_sink_latency()
{
    const std::lock_guard guard(lock);
    long lowest = 0;
    for (const auto& [index, stream] : streams)
        if (stream->state == PA_STREAM_READY && (lowest == 0 || stream->latencyMs < lowest))
            lowest = stream->latencyMs;
    return lowest;
}

// Returns once the server has answered everything it was asked so far.
void quorvia_fake_pulse_settle()
{
    std::unique_lock guard(lock);
    ran.wait(guard, [] { return events.empty(); });
}

const char* quorvia_fake_pulse_log()
{
    static std::string taken;
    const std::lock_guard guard(lock);
    taken = std::exchange(log, std::string());
    return taken.c_str();
}

pa_threaded_mainloop* pa_threaded_mainloop_new()
{
    return new pa_threaded_mainloop;
}

int pa_threaded_mainloop_start(pa_threaded_mainloop* loop)
{
    stopping = false;
    loop->thread = std::thread([] {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [] { return stopping || !events.empty(); });
            if (stopping)
                return;
            const std::function<void()> event = std::move(events.front());
            events.pop_front();
            event();
            ran.notify_all();
        }
    });
    return 0;
}

void pa_threaded_mainloop_stop(pa_threaded_mainloop* loop)
{
    {
        const std::lock_guard guard(lock);
        stopping = true;
        wake.notify_all();
    }
    loop->thread.join();
    const std::lock_guard guard(lock);
    // What was left to run, run now, so that nothing is leaked.
    for (auto* queue : {&unanswered, &drains, &heldSpares, &events})
        while (!queue->empty()) {
            const std::function<void()> event = std::move(queue->front());
            queue->pop_front();
            event();
        }
}

void pa_threaded_mainloop_free(pa_threaded_mainloop* loop)
{
    delete loop;
}

void pa_threaded_mainloop_lock(pa_threaded_mainloop*)
{
    lock.lock();
}

void pa_threaded_mainloop_unlock(pa_threaded_mainloop*)
{
    lock.unlock();
}

void pa_threaded_mainloop_wait(pa_threaded_mainloop*)
{
    std::unique_lock guard(lock, std::adopt_lock);
    signalled.wait(guard);
    guard.release();
}

void pa_threaded_mainloop_signal(pa_threaded_mainloop*, int)
{
    signalled.notify_all();
}

pa_mainloop_api* pa_threaded_mainloop_get_api(pa_threaded_mainloop* loop)
{
    return &loop->api;
}

pa_proplist* pa_proplist_new()
{
    return new pa_proplist;
}

int pa_proplist_sets(pa_proplist*, const char*, const char*)
{
    return 0;
}

void pa_proplist_free(pa_proplist* properties)
{
    delete properties;
}

pa_context* pa_context_new_with_proplist(pa_mainloop_api*, const char*, const pa_proplist*)
{
    return *contexts.insert(new pa_context).first;
}

void pa_context_set_state_callback(pa_context* context, pa_context_notify_cb_t changed, void* data)
{
    context->changed = changed;
    context->data = data;
}

void pa_context_set_subscribe_callback(pa_context* context, pa_context_subscribe_cb_t told, void* data)
{
    context->told = told;
    context->toldData = data;
}

pa_operation* pa_context_subscribe(pa_context* context, pa_subscription_mask_t mask, pa_context_success_cb_t,
                                   void*)
{
    context->subscribed = mask;
    return new pa_operation;
}

pa_operation* pa_context_get_sink_input_info(pa_context* context, std::uint32_t index, pa_sink_input_info_cb_t done,
                                             void* data)
{
    auto* operation = new pa_operation;
    ++operation->refs;
    post([context, index, done, data, operation] {
        const auto found = streams.find(index);
        if (!operation->cancelled && found != streams.end()) {
            pa_sink_input_info info{};
            info.index = index;
            info.sample_spec = found->second->format;
            info.volume.channels = found->second->format.channels;
            for (int i = 0; i < info.volume.channels; ++i)
                info.volume.values[i] = found->second->volume;
            info.mute = found->second->muted;
            done(context, &info, 0, data);
        }
        if (!operation->cancelled)
            done(context, nullptr, 1, data);
        release(operation);
    });
    return operation;
}

namespace {
// The server's name, as PulseAudio or PipeWire's stand-in gives it.
std::string serverName = "pulseaudio";
} // namespace

// While set, the server says it is PipeWire's stand-in.
extern "C" void quorvia_fake_pulse_pipewire(int pipeWire)
{
    const std::lock_guard guard(lock);
    serverName = pipeWire ? "PulseAudio (on PipeWire 0.3.65)" : "pulseaudio";
}

pa_operation* pa_context_get_server_info(pa_context* context, pa_server_info_cb_t done, void* data)
{
    auto* operation = new pa_operation;
    ++operation->refs;
    post([context, done, data, operation] {
        if (!operation->cancelled) {
            pa_server_info info{};
            info.server_name = serverName.c_str();
            done(context, &info, data);
        }
        operation->done = true;
        release(operation);
    });
    return operation;
}

pa_operation_state_t pa_operation_get_state(const pa_operation* operation)
{
    return operation->cancelled ? PA_OPERATION_CANCELLED : operation->done ? PA_OPERATION_DONE : PA_OPERATION_RUNNING;
}

pa_operation* pa_context_set_sink_input_volume(pa_context*, std::uint32_t index, const pa_cvolume* volume,
                                               pa_context_success_cb_t, void*)
{
    const auto found = streams.find(index);
    if (found != streams.end() && volume->channels == found->second->format.channels)
        found->second->volume = volume->values[0];
    return new pa_operation;
}

pa_operation* pa_context_set_sink_input_mute(pa_context*, std::uint32_t index, int mute, pa_context_success_cb_t,
                                             void*)
{
    const auto found = streams.find(index);
    if (found != streams.end())
        found->second->muted = mute != 0;
    return new pa_operation;
}

int pa_context_connect(pa_context* context, const char*, pa_context_flags_t flags, const pa_spawn_api*)
{
    if (!(flags & PA_CONTEXT_NOAUTOSPAWN))
        log += "server spawned\n";
    context->state = PA_CONTEXT_CONNECTING;
    post([context] {
        // Left and freed before the server answered.
        if (!contexts.count(context))
            return;
        context->state = PA_CONTEXT_READY;
        if (context->changed)
            context->changed(context, context->data);
    });
    return 0;
}

void pa_context_disconnect(pa_context* context)
{
    context->state = PA_CONTEXT_TERMINATED;
}

pa_context_state_t pa_context_get_state(const pa_context* context)
{
    return context->state;
}

void pa_context_unref(pa_context* context)
{
    contexts.erase(context);
    delete context;
}

int pa_sample_spec_valid(const pa_sample_spec* format)
{
    return format->format >= 0 && format->format < PA_SAMPLE_MAX && format->rate > 0 && format->rate <= PA_RATE_MAX
           && format->channels > 0 && format->channels <= PA_CHANNELS_MAX;
}

size_t pa_usec_to_bytes(pa_usec_t us, const pa_sample_spec* format)
{
    return size_t(us * format->rate / 1000000) * format->channels * 4;
}

pa_stream* pa_stream_new_with_proplist(pa_context* context, const char*, const pa_sample_spec* format,
                                       const pa_channel_map*, pa_proplist*)
{
    auto* stream = new pa_stream;
    stream->format = *format;
    stream->context = context;
    return stream;
}

void pa_stream_set_state_callback(pa_stream* stream, pa_stream_notify_cb_t changed, void* data)
{
    stream->changed = changed;
    stream->changedData = data;
}

void pa_stream_set_write_callback(pa_stream* stream, pa_stream_request_cb_t writable, void* data)
{
    stream->writable = writable;
    stream->writableData = data;
}

namespace {

long latencyOf(const pa_stream* stream, const pa_buffer_attr* buffer)
{
    return buffer ? long(buffer->tlength * 1000ULL / pa_usec_to_bytes(1000000, &stream->format)) : 0;
}

} // namespace

int pa_stream_connect_playback(pa_stream* stream, const char*, const pa_buffer_attr* buffer, pa_stream_flags_t flags,
                               const pa_cvolume*, pa_stream*)
{
    // As libpulse: only on a connection that is ready.
    if (stream->context->state != PA_CONTEXT_READY)
        return -PA_ERR_BADSTATE;
    stream->state = PA_STREAM_CREATING;
    stream->latencyMs = latencyOf(stream, buffer);
    stream->corked = (flags & PA_STREAM_START_CORKED) != 0;
    stream->index = nextIndex++;
    streams[stream->index] = stream;
    log += std::string(stream->corked ? "spare " : "stream ") + std::to_string(stream->format.format) + " "
           + std::to_string(stream->format.rate) + " " + std::to_string(stream->format.channels) + "\n";
    ++stream->refs;
    std::function<void()> ready = [stream] {
        if (stream->state == PA_STREAM_CREATING) {
            stream->state = PA_STREAM_READY;
            ++onServer;
            if (stream->changed)
                stream->changed(stream, stream->changedData);
            if (stream->writable)
                stream->writable(stream, 4096, stream->writableData);
        }
        release(stream);
    };
    if (stream->corked && sparesHeld)
        heldSpares.push_back(std::move(ready));
    else
        post(std::move(ready));
    return 0;
}

pa_operation* pa_stream_cork(pa_stream* stream, int cork, pa_stream_success_cb_t done, void* data)
{
    log += cork ? "cork" : "uncork";
    // What the sound will sound like, where the user has changed it.
    if (stream->volume != PA_VOLUME_NORM || stream->muted)
        log += " volume " + std::to_string((stream->volume * 100 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM) + (stream->muted ? " muted" : "");
    log += "\n";
    auto* operation = new pa_operation;
    ++operation->refs;
    ++stream->refs;
    post([stream, cork, operation, done, data] {
        stream->corked = cork != 0;
        if (!operation->cancelled && done)
            done(stream, stream->state == PA_STREAM_READY, data);
        release(operation);
        release(stream);
    });
    return operation;
}

pa_operation* pa_stream_set_buffer_attr(pa_stream* stream, const pa_buffer_attr* buffer, pa_stream_success_cb_t done,
                                        void* data)
{
    const long latency = latencyOf(stream, buffer);
    log += "latency " + std::to_string(latency) + "\n";
    auto* operation = new pa_operation;
    ++operation->refs;
    ++stream->refs;
    post([stream, latency, operation, done, data] {
        stream->latencyMs = latency;
        if (!operation->cancelled && done)
            done(stream, stream->state == PA_STREAM_READY, data);
        release(operation);
        release(stream);
    });
    return operation;
}

// The server's buffer for a stream: PulseAudio's and PipeWire's default.
const pa_buffer_attr* pa_stream_get_buffer_attr(pa_stream* stream)
{
    static const pa_buffer_attr buffer{4 << 20, 0, 0, 0, 0};
    return stream->state == PA_STREAM_READY ? &buffer : nullptr;
}

size_t pa_stream_writable_size(const pa_stream* stream)
{
    return stream->state == PA_STREAM_READY ? 4096 : size_t(-1);
}

int pa_stream_write(pa_stream* stream, const void* data, size_t bytes, pa_free_cb_t, int64_t, pa_seek_mode_t)
{
    // Nothing is written to a corked stream: it would play on uncorking,
    // whatever became of the sound meanwhile.
    if (stream->corked)
        log += "written while corked\n";
    // As libpulse: whole frames only.
    static const size_t sampleBytes[] = {1, 1, 1, 2, 2, 4, 4, 4, 4, 3, 3, 4, 4};
    if (bytes % (sampleBytes[stream->format.format] * stream->format.channels) != 0)
        return -PA_ERR_INVALID;
    // The server asks for more as it plays.
    ++stream->refs;
    post([stream] {
        if (stream->state == PA_STREAM_READY && stream->writable)
            stream->writable(stream, 65536, stream->writableData);
        release(stream);
    });
    written += long(bytes);
    log += "write ";
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned char byte = static_cast<const unsigned char*>(data)[i];
        log += digits[byte >> 4];
        log += digits[byte & 15];
    }
    log += "\n";
    return 0;
}

pa_operation* pa_stream_trigger(pa_stream*, pa_stream_success_cb_t, void*)
{
    log += "trigger\n";
    return new pa_operation;
}

pa_operation* pa_stream_drain(pa_stream* stream, pa_stream_success_cb_t done, void* data)
{
    log += "drain\n";
    auto* operation = new pa_operation;
    ++operation->refs;
    ++stream->refs;
    std::function<void()> end = [stream, operation, done, data] {
        if (!operation->cancelled) {
            log += "drained\n";
            done(stream, 1, data);
        }
        release(operation);
        release(stream);
    };
    if (playing)
        drains.push_back(std::move(end));
    else
        post(std::move(end));
    return operation;
}

pa_stream_state_t pa_stream_get_state(const pa_stream* stream)
{
    return stream->state;
}

std::uint32_t pa_stream_get_index(const pa_stream* stream)
{
    return stream->state == PA_STREAM_READY ? stream->index : PA_INVALID_INDEX;
}

int pa_stream_disconnect(pa_stream* stream)
{
    if (stream->state != PA_STREAM_READY)
        return -PA_ERR_BADSTATE;
    stream->state = PA_STREAM_TERMINATED;
    --onServer;
    log += "disconnect\n";
    ++stream->refs;
    post([stream] {
        if (stream->changed)
            stream->changed(stream, stream->changedData);
        release(stream);
    });
    return 0;
}

void pa_stream_unref(pa_stream* stream)
{
    release(stream);
}

void pa_operation_cancel(pa_operation* operation)
{
    operation->cancelled = true;
}

void pa_operation_unref(pa_operation* operation)
{
    release(operation);
}

} // extern "C"
