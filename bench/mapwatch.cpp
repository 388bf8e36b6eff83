// Waits, without polling, for a window titled "Quorvia" at least MIN_WIDTH
// pixels wide to become viewable on the display, and prints the realtime
// clock in nanoseconds at that moment. whole_process.sh starts it before it
// acts (launch, key press) and takes the difference: an xdotool poll costs
// tens of milliseconds, which is the size of what is measured.
//
// Usage: quorvia_mapwatch MIN_WIDTH TIMEOUT_SECONDS
//   prints "ready" once it listens, then the time; exits 1 on timeout.
// Windows viewable when it starts do not count.

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>

namespace {

long long realtimeNs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return (long long)(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

struct Display {
    xcb_connection_t* c;
    xcb_window_t root;
    xcb_atom_t netWmName;
    xcb_atom_t utf8;
    int minWidth;
};

std::string title(const Display& d, xcb_window_t w)
{
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        d.c, xcb_get_property(d.c, 0, w, d.netWmName, d.utf8, 0, 256), nullptr));
    if (!r || xcb_get_property_value_length(r.get()) == 0)
        r.reset(xcb_get_property_reply(
            d.c, xcb_get_property(d.c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!r)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       std::size_t(xcb_get_property_value_length(r.get())));
}

bool viewable(const Display& d, xcb_window_t w)
{
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(d.c, xcb_get_window_attributes(d.c, w), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The window, or one below it (a window manager's frame holds the client),
// that is the one waited for.
bool wanted(const Display& d, xcb_window_t w, int depth = 0)
{
    if (!viewable(d, w))
        return false;
    if (title(d, w) == "Quorvia") {
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(d.c, xcb_get_geometry(d.c, w), nullptr));
        if (g && g->width >= d.minWidth)
            return true;
    }
    if (depth >= 3)
        return false;
    Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(d.c, xcb_query_tree(d.c, w), nullptr));
    if (!t)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(t.get());
    for (int i = 0; i < xcb_query_tree_children_length(t.get()); ++i)
        if (wanted(d, children[i], depth + 1))
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorvia_mapwatch MIN_WIDTH TIMEOUT_SECONDS\n");
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "quorvia_mapwatch: no display\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    Display d{c, it.data->root, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), std::atoi(argv[1])};
    const long long deadline = realtimeNs() + std::atoll(argv[2]) * 1000000000LL;

    // Every map of a top-level window (or of its manager's frame) shows on
    // the root's substructure.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, d.root, XCB_CW_EVENT_MASK, &mask);
    std::set<xcb_window_t> before;
    {
        Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, xcb_query_tree(c, d.root), nullptr));
        if (t) {
            const xcb_window_t* children = xcb_query_tree_children(t.get());
            for (int i = 0; i < xcb_query_tree_children_length(t.get()); ++i)
                if (wanted(d, children[i]))
                    before.insert(children[i]);
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);

    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const int type = e->response_type & 0x7f;
            xcb_window_t w = 0;
            if (type == XCB_CREATE_NOTIFY) {
                // A frame may map its client after it is mapped itself: that
                // map shows on the frame's substructure only.
                const xcb_window_t created = reinterpret_cast<xcb_create_notify_event_t*>(e)->window;
                xcb_change_window_attributes(c, created, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(c);
            } else if (type == XCB_MAP_NOTIFY) {
                w = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
            }
            std::free(e);
            if (w && !before.count(w) && wanted(d, w)) {
                std::printf("%lld\n", realtimeNs());
                return 0;
            }
        }
        if (xcb_connection_has_error(c))
            return 1;
        const long long left = deadline - realtimeNs();
        if (left <= 0)
            return 1;
        poll(&p, 1, int(left / 1000000) + 1);
    }
}
