/*
 * Asks the X server directly about windows and the compositing manager, over one shared connection
 * that opens on the first question and closes at exit. Each query sends a request and blocks for
 * its reply; a missing connection or reply becomes an empty answer. Builds without XCB give that
 * empty answer throughout.
 */
#include "platform/window_system.h"

#if defined(ZORVANE_HAVE_XCB)
#include <QByteArray>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#endif

namespace zorvane {

#if defined(ZORVANE_HAVE_XCB)
namespace {

// A connection of our own to the display the toolkit uses: window ids are the server's,
// so any client may ask about them, and the toolkit's connection stays untouched. Opened
// on first use, on the GUI thread only.
xcb_connection_t* connection()
{
    // The result is kept for the whole process, so a failed first attempt is not repeated.
    static xcb_connection_t* const opened = []() -> xcb_connection_t* {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return nullptr;
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        // xcb_connect returns an object even on failure, which still has to be released.
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return nullptr;
        }
        std::atexit([] {
            if (xcb_connection_t* c = connection())
                xcb_disconnect(c);
        });
        return c;
    }();
    return opened;
}

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace

std::optional<QPoint> x11_window_origin(quintptr window_id)
{
    xcb_connection_t* c = connection();
    if (!c || window_id == 0)
        return std::nullopt;
    const auto window = xcb_window_t(window_id);
    // No error pointer is passed, so an unknown window shows up only as a null reply.
    const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry)
        return std::nullopt;
    // Geometry supplies just the root window; its own x and y are relative to the parent. With a
    // frame at (300,200) and the client at (4,24) inside it, translating (0,0) gives (304,224).
    const Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    return QPoint(origin->dst_x, origin->dst_y);
}

std::optional<bool> x11_compositing_manager_running()
{
    xcb_connection_t* c = connection();
    if (!c)
        return std::nullopt;
    static const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
    // The 0 creates the atom if no client has used the name yet, so a missing manager yields "no
    // owner" below, not a failed lookup.
    const Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
    if (!atom)
        return std::nullopt;
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    if (!owner)
        return std::nullopt;
    return owner->owner != XCB_NONE;
}

#else

std::optional<QPoint> x11_window_origin(quintptr)
{
    return std::nullopt;
}

std::optional<bool> x11_compositing_manager_running()
{
    return std::nullopt;
}

#endif

}  // namespace zorvane
