#pragma once

// What an operating system's socket error code (libcurl's CURLINFO_OS_ERRNO: errno on
// Unix, a Winsock code on Windows) says about a failed connection.

namespace zorvane {

enum class ConnectFailure { Refused, NetworkUnreachable, HostUnreachable, Other };

ConnectFailure connect_failure_of(long os_error);

}  // namespace zorvane
