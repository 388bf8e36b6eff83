#include "dialogtype.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>

#include <wayland-client.h>

#include <cstring>

namespace kit {

namespace {

// The part of GNOME's shell protocol used here, written out as
// libwayland wants it: gtk_shell1 makes a gtk_surface1 for a surface
// (request 0, get_gtk_surface), and a gtk_surface1 marks its surface modal
// (request 1, set_modal). Every event the compositor may send at version 1
// is declared, so that libwayland can read it (and drop it: no listener).
extern const wl_interface gtkSurfaceInterface;

const wl_interface* gtkShellGetSurfaceTypes[] = {&gtkSurfaceInterface, &wl_surface_interface};
const wl_interface* noTypes[6] = {};

const wl_message gtkShellRequests[] = {{"get_gtk_surface", "no", gtkShellGetSurfaceTypes}};
const wl_message gtkShellEvents[] = {{"capabilities", "u", noTypes}};
const wl_message gtkSurfaceRequests[] = {{"set_dbus_properties", "?s?s?s?s?s?s", noTypes},
                                         {"set_modal", "", noTypes},
                                         {"unset_modal", "", noTypes},
                                         {"present", "u", noTypes}};
const wl_message gtkSurfaceEvents[] = {{"configure", "a", noTypes}, {"configure_edges", "2a", noTypes}};

const wl_interface gtkShellInterface = {"gtk_shell1", 1, 1, gtkShellRequests, 1, gtkShellEvents};

constexpr uint32_t getGtkSurface = 0;
constexpr uint32_t setModal = 1;

// What the compositor offers, looked up once on the program's connection,
// on a queue of this file's own so that Qt's dispatch never sees it: its
// gtk_shell1 (GNOME's compositor), and whether it speaks KDE's protocols
// (KWin, sway too) or those of wlroots (sway and its kin).
struct GtkShell {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_proxy* shell = nullptr;
    bool kde = false;
    bool wlroots = false;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* found = static_cast<GtkShell*>(data);
    if (!found->shell && std::strcmp(interface, gtkShellInterface.name) == 0)
        found->shell = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &gtkShellInterface, 1));
    else if (std::strncmp(interface, "org_kde_", 8) == 0)
        found->kde = true;
    else if (std::strncmp(interface, "zwlr_", 5) == 0)
        found->wlroots = true;
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// The compositor's offer, or null off Wayland.
GtkShell* compositor()
{
    static GtkShell* found = [] () -> GtkShell* {
        if (QGuiApplication::platformName() != QLatin1String("wayland"))
            return nullptr;
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        auto* display = native
            ? static_cast<wl_display*>(native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")))
            : nullptr;
        if (!display)
            return nullptr;
        static GtkShell shell;
        shell.display = display;
        shell.queue = wl_display_create_queue(display);
        auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), shell.queue);
        wl_registry* registry = wl_display_get_registry(wrapped);
        wl_proxy_wrapper_destroy(wrapped);
        wl_registry_add_listener(registry, &registryListener, &shell);
        wl_display_roundtrip_queue(display, shell.queue);
        wl_registry_destroy(registry);
        return &shell;
    }();
    return found;
}

GtkShell* gtkShell()
{
    GtkShell* found = compositor();
    return found && found->shell ? found : nullptr;
}

// Sends the mark once the box's top-level surface exists (the compositor
// has made its window) and before its first picture, when the compositor
// places it: at its first expose. The box's window exists from its show
// event on, before the compositor hears of it: the watch on it starts there.
// The gtk_surface1 lives as long as the box's surface.
class ModalMark final : public QObject {
public:
    ModalMark(QWidget& box, GtkShell& shell) : QObject(&box), m_box(&box), m_shell(shell)
    {
        box.installEventFilter(this);
    }
    ~ModalMark() override
    {
        if (m_gtkSurface)
            wl_proxy_destroy(m_gtkSurface);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_box && event->type() == QEvent::Show) {
            m_box->removeEventFilter(this);
            if (m_box->windowHandle())
                m_box->windowHandle()->installEventFilter(this);
            return false;
        }
        // The box's surface is made anew when it is brought back in front
        // (see bringToFront): each surface gets its mark.
        if (event->type() == QEvent::Expose && m_box && watched == m_box->windowHandle()) {
            auto* surface = static_cast<wl_surface*>(QGuiApplication::platformNativeInterface()->nativeResourceForWindow(
                QByteArrayLiteral("surface"), m_box->windowHandle()));
            if (surface && surface != m_surface) {
                if (m_gtkSurface)
                    wl_proxy_destroy(m_gtkSurface);
                m_surface = surface;
                // Events for earlier boxes' marks wait on this queue: drop them.
                wl_display_dispatch_queue_pending(m_shell.display, m_shell.queue);
                m_gtkSurface = wl_proxy_marshal_constructor(m_shell.shell, getGtkSurface,
                                                            &gtkSurfaceInterface, nullptr, surface);
                if (m_gtkSurface)
                    wl_proxy_marshal(m_gtkSurface, setModal);
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_box;
    GtkShell& m_shell;
    wl_surface* m_surface = nullptr;
    wl_proxy* m_gtkSurface = nullptr;
};

const wl_interface gtkSurfaceInterface = {"gtk_surface1", 1, 4, gtkSurfaceRequests, 2, gtkSurfaceEvents};

// Notes on a box the first time it is the active window.
class FirstActivation final : public QObject {
public:
    explicit FirstActivation(QWidget& box) : QObject(&box) { box.installEventFilter(this); }

    static constexpr const char* property = "kitHadTheKeyboard";

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            watched->setProperty(property, true);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

bool needsFixedSize()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return false;
    const GtkShell* found = compositor();
    return found && (found->kde || found->wlroots);
}

void markAsDialog(QWidget& box)
{
    new FirstActivation(box);
    // A box with no owner is marked too: GNOME's compositor then centres it
    // on the screen, where it would otherwise take the top-left corner.
    GtkShell* shell = gtkShell();
    if (!shell)
        return;
    // Not box.winId(): a widget made native that way makes every other child
    // of its parent native too (the game window's client area and menu bar
    // would become surfaces of their own).
    new ModalMark(box, *shell);
}

bool hadTheKeyboard(const QWidget& box)
{
    return box.property(FirstActivation::property).toBool();
}

void bringToFront(QWidget& box)
{
    // Xdg-shell gives a client no way to raise a window, and the
    // compositors differ in what they do with a request for the keyboard
    // (sway 1.7 only marks the window urgent; Qt 6.4 asks for its focus
    // window rather than the one named). A new window of the active
    // program, though, comes on top with the keyboard everywhere: the box's
    // surface is taken down and put up again, the box itself left as it is.
    QWindow* window = box.windowHandle();
    if (QGuiApplication::platformName() == QLatin1String("wayland") && window && window->handle()) {
        window->handle()->setVisible(false);
        window->handle()->setVisible(true);
        return;
    }
    box.raise();
    box.activateWindow();
}

} // namespace kit
