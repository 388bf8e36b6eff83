// Loading libpulse's functions into the table.
//
// Why libpulse, opened by hand: of the backends measured, the only one whole,
// on time and heard again after a server restart, and loaded when needed (once
// the window is on screen) rather than at start-up.
// The measurements: bench/README.md, "Choosing the sound backend".
#include "pulselibrary.h"

#include <dlfcn.h>

namespace kit {

bool PulseLibrary::load(const std::string& file)
{
    // Never closed: libpulse keeps threads and handlers of its own.
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
#define QUORVIA_PULSE_LOOKUP(name)                                                                                     \
    this->name = reinterpret_cast<decltype(this->name)>(::dlsym(library, #name));                                      \
    if (!this->name)                                                                                                   \
        return false;
    QUORVIA_PULSE_FUNCTIONS(QUORVIA_PULSE_LOOKUP)
#undef QUORVIA_PULSE_LOOKUP
    return true;
}

} // namespace kit
