#include "support/LoopbackSocket.h"

#include <winsock2.h>

namespace loopback
{
namespace
{
/** Winsock wants to be started once per process before any socket is made. */
bool winsockStarted()
{
    // A function-local static is initialised once even when threads race. A failed start is
    // remembered, so later calls fail without retrying.
    static const bool started = []
    {
        WSADATA data{};
        return WSAStartup (MAKEWORD (2, 2), &data) == 0;
    }();
    return started;
}

SOCKET handleOf (Socket socket)
{
    return static_cast<SOCKET> (socket);
}

Socket boundToFreePort (int& port)
{
    if (! winsockStarted())
        return noSocket;
    const SOCKET s = ::socket (AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return noSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    int length = sizeof (address);
    if (::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 ||
        ::getsockname (s, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::closesocket (s);
        return noSocket;
    }
    port = ntohs (address.sin_port);
    return static_cast<Socket> (s);
}
} // namespace

Socket listenOnFreePort (int& port)
{
    const auto s = boundToFreePort (port);
    if (s != noSocket && ::listen (handleOf (s), 8) != 0)
    {
        ::closesocket (handleOf (s));
        return noSocket;
    }
    return s;
}

int freePort()
{
    int port = 0;
    if (const auto s = boundToFreePort (port); s != noSocket)
        ::closesocket (handleOf (s));
    return port;
}

bool waitReadable (Socket socket, int timeoutMs)
{
    WSAPOLLFD p{};
    p.fd = handleOf (socket);
    p.events = POLLRDNORM;
    return ::WSAPoll (&p, 1, timeoutMs) > 0;
}

Socket accept (Socket listener)
{
    const SOCKET s = ::accept (handleOf (listener), nullptr, nullptr);
    // INVALID_SOCKET is mapped to noSocket, so callers test one value on every platform.
    return s == INVALID_SOCKET ? noSocket : static_cast<Socket> (s);
}

long receive (Socket socket, char* buffer, std::size_t size)
{
    // size is cast to int for Winsock. recv returns the bytes read, 0 when the peer closed, and
    // SOCKET_ERROR (-1) on an error.
    return ::recv (handleOf (socket), buffer, static_cast<int> (size), 0);
}

bool sendAll (Socket socket, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        // A partial write is continued from where it stopped.
        const int n = ::send (handleOf (socket), data + done, static_cast<int> (size - done), 0);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t> (n);
    }
    return true;
}

void shutdownAndClose (Socket socket)
{
    ::shutdown (handleOf (socket), SD_BOTH);
    ::closesocket (handleOf (socket));
}

void close (Socket socket)
{
    ::closesocket (handleOf (socket));
}
} // namespace loopback
