#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loopback
{
namespace
{
Socket boundToFreePort (int& port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return noSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 ||
        ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (fd);
        return noSocket;
    }
    // The port comes back in network byte order.
    port = ntohs (address.sin_port);
    return fd;
}
} // namespace

Socket listenOnFreePort (int& port)
{
    const auto fd = boundToFreePort (port);
    if (fd != noSocket && ::listen (static_cast<int> (fd), 8) != 0)
    {
        ::close (static_cast<int> (fd));
        return noSocket;
    }
    return fd;
}

int freePort()
{
    int port = 0;
    // The socket is closed at once, so another process may take the port before the caller uses
    // it.
    if (const auto fd = boundToFreePort (port); fd != noSocket)
        ::close (static_cast<int> (fd));
    return port;
}

bool waitReadable (Socket socket, int timeoutMs)
{
    pollfd p{ static_cast<int> (socket), POLLIN, 0 };
    // Both 0 on time-out and -1 on error give false.
    return ::poll (&p, 1, timeoutMs) > 0;
}

Socket accept (Socket listener)
{
    const int fd = ::accept4 (static_cast<int> (listener), nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? noSocket : fd;
}

long receive (Socket socket, char* buffer, std::size_t size)
{
    return static_cast<long> (::recv (static_cast<int> (socket), buffer, size, 0));
}

bool sendAll (Socket socket, const char* data, std::size_t size)
{
    std::size_t done = 0;
    // send can write less than it was asked to, so it is called again for the rest.
    while (done < size)
    {
        // A client that hung up must not end the test program with SIGPIPE.
        const auto n = ::send (static_cast<int> (socket), data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t> (n);
    }
    return true;
}

// The shutdown tells the peer at once that both directions are done, even if another descriptor
// for the socket stays open.
void shutdownAndClose (Socket socket)
{
    ::shutdown (static_cast<int> (socket), SHUT_RDWR);
    ::close (static_cast<int> (socket));
}

void close (Socket socket)
{
    ::close (static_cast<int> (socket));
}
} // namespace loopback
