#pragma once

#include <cstddef>
#include <cstdint>

// Plain TCP sockets on 127.0.0.1 for the tests' scripted servers, the same on every platform:
// LoopbackSocket_Linux.cpp (BSD sockets) and LoopbackSocket_Windows.cpp (Winsock).
namespace loopback
{
using Socket = std::intptr_t;
constexpr Socket noSocket = -1;

/** A socket listening on 127.0.0.1 at a port the system chose (given in port); noSocket when
    none could be made. */
Socket listenOnFreePort (int& port);

/** A port of 127.0.0.1 that was free a moment ago, with nothing listening on it. */
int freePort();

/** True when the socket can be read without waiting (for a listener: a connection is waiting),
    waiting up to timeoutMs. */
bool waitReadable (Socket socket, int timeoutMs);

/** The next connection of a listener, or noSocket. */
Socket accept (Socket listener);

/** Reads what is there, up to size bytes: the count, 0 at the end, below 0 on an error. */
long receive (Socket socket, char* buffer, std::size_t size);

/** Writes all of it; false when the other end went away (never a signal that ends the process). */
bool sendAll (Socket socket, const char* data, std::size_t size);

/** Ends the connection both ways and closes the socket. */
void shutdownAndClose (Socket socket);

/** Closes the socket. */
void close (Socket socket);
} // namespace loopback
