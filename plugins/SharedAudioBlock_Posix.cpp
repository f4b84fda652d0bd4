// The shared block on POSIX systems: shm_open memory and two named semaphores used as
// auto-reset events, all created for the owner only.
#include "plugins/SharedAudioBlock.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;

/** Ids are made by the chain as hexadecimal text; anything else (a separator above all) could
    name an object outside our own, so it is refused. */
bool isUsableId (const juce::String& id)
{
    constexpr int maxIdLength = 64; // far above the 16 digits of a 64-bit id, far below NAME_MAX
    return id.isNotEmpty() && id.length() <= maxIdLength && id.containsOnly ("0123456789abcdefABCDEF");
}

int createMemoryReplacingStale (const char* name)
{
    int fd = ::shm_open (name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, ownerOnly);
    if (fd < 0 && errno == EEXIST && ::shm_unlink (name) == 0)
        fd = ::shm_open (name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, ownerOnly);
    return fd;
}

sem_t* createSignalReplacingStale (const char* name)
{
    sem_t* signal = ::sem_open (name, O_CREAT | O_EXCL, ownerOnly, 0u);
    if (signal == SEM_FAILED && errno == EEXIST && ::sem_unlink (name) == 0)
        signal = ::sem_open (name, O_CREAT | O_EXCL, ownerOnly, 0u);
    return signal;
}

void post (sem_t* signal) noexcept
{
    // Auto-reset: a signal that is already set stays set once. Only one side posts to each
    // semaphore and the other only takes from it, so the count cannot pass one in between.
    int value = 0;
    if (::sem_getvalue (signal, &value) == 0 && value > 0)
        return;
    ::sem_post (signal);
}

bool take (sem_t* signal, int timeoutMs) noexcept
{
    if (timeoutMs <= 0)
    {
        while (::sem_trywait (signal) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }

    // A monotonic deadline, so that a change of the wall clock cannot stretch the wait.
    timespec deadline{};
    ::clock_gettime (CLOCK_MONOTONIC, &deadline);
    constexpr long nanosPerSecond = 1000000000L;
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += (long) (timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= nanosPerSecond)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= nanosPerSecond;
    }
    while (::sem_clockwait (signal, CLOCK_MONOTONIC, &deadline) != 0)
        if (errno != EINTR)
            return false;
    return true;
}
} // namespace

struct SharedAudioBlock::Native
{
    bool creator = false;
    std::string memoryName, requestName, replyName;
    void* mapped = MAP_FAILED;
    sem_t* request = SEM_FAILED;
    sem_t* reply = SEM_FAILED;

    ~Native()
    {
        if (mapped != MAP_FAILED)
            ::munmap (mapped, (size_t) numBytes);
        if (request != SEM_FAILED)
            ::sem_close (request);
        if (reply != SEM_FAILED)
            ::sem_close (reply);

        if (creator)
        {
            if (mapped != MAP_FAILED)
                ::shm_unlink (memoryName.c_str());
            if (request != SEM_FAILED)
                ::sem_unlink (requestName.c_str());
            if (reply != SEM_FAILED)
                ::sem_unlink (replyName.c_str());
        }
    }

    bool map (int fd)
    {
        mapped = ::mmap (nullptr, (size_t) numBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close (fd);
        return mapped != MAP_FAILED;
    }
};

juce::String SharedAudioBlock::objectName (const juce::String& id, const juce::String& suffix)
{
    return "/LumenBooth_" + id + "_" + suffix;
}

SharedAudioBlock::SharedAudioBlock (std::unique_ptr<Native> nativeHandles, float* sharedSamples)
    : native (std::move (nativeHandles))
    , samples (sharedSamples)
{
}

SharedAudioBlock::~SharedAudioBlock() = default;

std::unique_ptr<SharedAudioBlock> SharedAudioBlock::create (const juce::String& id)
{
    if (! isUsableId (id))
        return {};

    auto n = std::make_unique<Native>();
    n->creator = true;
    n->memoryName = objectName (id, "map").toStdString();
    n->requestName = objectName (id, "req").toStdString();
    n->replyName = objectName (id, "rep").toStdString();

    const int fd = createMemoryReplacingStale (n->memoryName.c_str());
    if (fd < 0)
        return {};
    // A fresh object is zero-filled by the system; ftruncate gives it its size.
    if (::ftruncate (fd, numBytes) != 0)
    {
        ::close (fd);
        ::shm_unlink (n->memoryName.c_str());
        return {};
    }
    if (! n->map (fd))
    {
        ::shm_unlink (n->memoryName.c_str());
        return {};
    }

    n->request = createSignalReplacingStale (n->requestName.c_str());
    n->reply = createSignalReplacingStale (n->replyName.c_str());
    if (n->request == SEM_FAILED || n->reply == SEM_FAILED)
        return {}; // Native's destructor removes what was made

    auto* data = static_cast<float*> (n->mapped);
    return std::unique_ptr<SharedAudioBlock> (new SharedAudioBlock (std::move (n), data));
}

std::unique_ptr<SharedAudioBlock> SharedAudioBlock::open (const juce::String& id)
{
    if (! isUsableId (id))
        return {};

    auto n = std::make_unique<Native>();
    n->memoryName = objectName (id, "map").toStdString();
    n->requestName = objectName (id, "req").toStdString();
    n->replyName = objectName (id, "rep").toStdString();

    const int fd = ::shm_open (n->memoryName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return {};
    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0 || info.st_size < numBytes)
    {
        ::close (fd);
        return {};
    }
    if (! n->map (fd))
        return {};

    n->request = ::sem_open (n->requestName.c_str(), 0);
    n->reply = ::sem_open (n->replyName.c_str(), 0);
    if (n->request == SEM_FAILED || n->reply == SEM_FAILED)
        return {};

    auto* data = static_cast<float*> (n->mapped);
    return std::unique_ptr<SharedAudioBlock> (new SharedAudioBlock (std::move (n), data));
}

void SharedAudioBlock::signalRequest() noexcept
{
    post (native->request);
}

bool SharedAudioBlock::waitForRequest (int timeoutMs) noexcept
{
    return take (native->request, timeoutMs);
}

void SharedAudioBlock::signalReply() noexcept
{
    post (native->reply);
}

bool SharedAudioBlock::waitForReply (int timeoutMs) noexcept
{
    return take (native->reply, timeoutMs);
}

void SharedAudioBlock::resetReply() noexcept
{
    while (take (native->reply, 0))
    {
    }
}
