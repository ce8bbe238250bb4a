/*
 * Translates the platform's own error numbers into one enum, so that callers need no system
 * headers to tell why a connection failed.
 */
#include "platform/socket_error.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <cerrno>
#endif

namespace zorvane {

ConnectFailure connect_failure_of(long os_error)
{
#ifdef Q_OS_WIN
    // Winsock numbers differ from the C library's errno constants: a refused connection is 10061
    // here.
    constexpr long REFUSED = WSAECONNREFUSED, NET_UNREACHABLE = WSAENETUNREACH, HOST_UNREACHABLE = WSAEHOSTUNREACH;
#else
    constexpr long REFUSED = ECONNREFUSED, NET_UNREACHABLE = ENETUNREACH, HOST_UNREACHABLE = EHOSTUNREACH;
#endif
    switch (os_error) {
    case REFUSED:
        return ConnectFailure::Refused;
    case NET_UNREACHABLE:
        return ConnectFailure::NetworkUnreachable;
    case HOST_UNREACHABLE:
        return ConnectFailure::HostUnreachable;
    default:
        // Zero, meaning no error recorded, also ends here.
        return ConnectFailure::Other;
    }
}

}  // namespace zorvane
