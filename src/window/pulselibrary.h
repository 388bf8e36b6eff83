/*
 * One list of function names drives both halves of the binding: here it is expanded into the
 * pointer members of PulseLibrary, and in load() into one dlsym lookup per member, so the table
 * and its loading cannot drift apart. PulseServer owns the table, fills it once through load(),
 * and then makes its libpulse calls through it, passing it by const reference to PulseLatency and
 * PulseFeed. Every name in the list is required: a libpulse that lacks a single one makes load()
 * fail, and the player then has no loop and no sound, so a newly listed function also narrows
 * which installed libraries will do.
 */
#pragma once
// The binding to libpulse: a table of the library's functions that the sound
// player calls, filled from the library's file at run time. The library is
// not linked; the types come from its own headers.

#include <pulse/pulseaudio.h>

#include <string>

// Every function of libpulse in the table, as F(name).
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
    F(pa_context_get_server_info)                                                                                      \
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
    F(pa_stream_set_buffer_attr)                                                                                       \
    F(pa_stream_get_buffer_attr)                                                                                       \
    F(pa_stream_writable_size)                                                                                         \
    F(pa_stream_disconnect)                                                                                            \
    F(pa_stream_unref)                                                                                                 \
    F(pa_operation_cancel)                                                                                             \
    F(pa_operation_get_state)                                                                                          \
    F(pa_operation_unref)

namespace kit {

// Each pointer is named after its function and null until loaded.
struct PulseLibrary {
// The pointer's type is taken from the declaration in libpulse's header, so a call with the wrong
// arguments fails to compile as a direct call would. The operand of decltype is never evaluated,
// so naming the function leaves no symbol for the linker to resolve. The leading :: selects the
// global function, since the member being declared has the same name. For pa_stream_cork the line
// becomes decltype(&::pa_stream_cork) pa_stream_cork = nullptr; and the semicolon belongs in the
// macro because the list puts nothing between its entries.
#define QUORVIA_PULSE_POINTER(name) decltype(&::name) name = nullptr;
    // Members come out in list order, and load() fills them in that order, stopping at the first
    // name it cannot find. A failed load can therefore leave the table half filled: were
    // pa_stream_cork missing, pa_stream_get_index before it would be set and
    // pa_stream_set_buffer_attr after it still null. One pointer being set thus says nothing about
    // the others; only the result of load() does, which is why PulseServer creates its loop after
    // a true result and takes a null loop to mean not loaded. The pointers stay valid as long as
    // the process runs, because the library handle is never closed.
    QUORVIA_PULSE_FUNCTIONS(QUORVIA_PULSE_POINTER)
#undef QUORVIA_PULSE_POINTER

    // Opens the library's file and looks up every function of the table.
    // False when the file or one of the functions is missing; the table is
    // then not to be called. The library stays open for good.
    bool load(const std::string& file);
};

} // namespace kit
