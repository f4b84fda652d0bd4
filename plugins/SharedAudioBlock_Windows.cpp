// The shared block on Windows: a named file mapping backed by the page file and two named
// auto-reset events, all in this session's namespace and open to this user only. Windows
// removes a name with the last handle to it, so nothing outlives the two processes.
#include "base/OwnerOnlySecurity_Windows.h"
#include "plugins/SharedAudioBlock.h"

#include <windows.h>

namespace
{
/** Ids are made by the chain as hexadecimal text; anything else (a backslash above all) could
    name an object outside our own, so it is refused. */
bool isUsableId (const juce::String& id)
{
    constexpr int maxIdLength = 64; // far above the 16 digits of a 64-bit id
    return id.isNotEmpty() && id.length() <= maxIdLength && id.containsOnly ("0123456789abcdefABCDEF");
}

void closeIfOpen (HANDLE& handle)
{
    if (handle != nullptr)
        CloseHandle (handle);
    handle = nullptr;
}
} // namespace

struct SharedAudioBlock::Native
{
    HANDLE mapping = nullptr;
    void* view = nullptr;
    HANDLE request = nullptr;
    HANDLE reply = nullptr;

    ~Native()
    {
        if (view != nullptr)
            UnmapViewOfFile (view);
        closeIfOpen (mapping);
        closeIfOpen (request);
        closeIfOpen (reply);
    }

    bool mapView()
    {
        view = MapViewOfFile (mapping, FILE_MAP_ALL_ACCESS, 0, 0, (SIZE_T) numBytes);
        return view != nullptr;
    }
};

juce::String SharedAudioBlock::objectName (const juce::String& id, const juce::String& suffix)
{
    return "Local\\LumenBooth_" + id + "_" + suffix;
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
    OwnerOnlySecurity ownerOnly;
    if (ownerOnly.attributes() == nullptr)
        return {};

    auto n = std::make_unique<Native>();
    // An object that already exists under one of the names is still held open by some process
    // (a name cannot outlive its last handle here): it is not ours to take over.
    const auto createdFresh = [] (HANDLE handle)
    { return handle != nullptr && GetLastError() != ERROR_ALREADY_EXISTS; };

    n->mapping = CreateFileMappingW (INVALID_HANDLE_VALUE, ownerOnly.attributes(), PAGE_READWRITE, 0, (DWORD) numBytes,
                                     objectName (id, "map").toWideCharPointer());
    if (! createdFresh (n->mapping) || ! n->mapView())
        return {};
    // The page file hands out zeroed pages: the block starts as silence.

    n->request = CreateEventW (ownerOnly.attributes(), FALSE, FALSE, objectName (id, "req").toWideCharPointer());
    if (! createdFresh (n->request))
        return {};
    n->reply = CreateEventW (ownerOnly.attributes(), FALSE, FALSE, objectName (id, "rep").toWideCharPointer());
    if (! createdFresh (n->reply))
        return {};

    auto* data = static_cast<float*> (n->view);
    return std::unique_ptr<SharedAudioBlock> (new SharedAudioBlock (std::move (n), data));
}

std::unique_ptr<SharedAudioBlock> SharedAudioBlock::open (const juce::String& id)
{
    if (! isUsableId (id))
        return {};

    auto n = std::make_unique<Native>();
    n->mapping = OpenFileMappingW (FILE_MAP_ALL_ACCESS, FALSE, objectName (id, "map").toWideCharPointer());
    if (n->mapping == nullptr || ! n->mapView())
        return {};
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery (n->view, &region, sizeof (region)) == 0 || region.RegionSize < (SIZE_T) numBytes)
        return {};

    constexpr DWORD eventAccess = SYNCHRONIZE | EVENT_MODIFY_STATE;
    n->request = OpenEventW (eventAccess, FALSE, objectName (id, "req").toWideCharPointer());
    n->reply = OpenEventW (eventAccess, FALSE, objectName (id, "rep").toWideCharPointer());
    if (n->request == nullptr || n->reply == nullptr)
        return {};

    auto* data = static_cast<float*> (n->view);
    return std::unique_ptr<SharedAudioBlock> (new SharedAudioBlock (std::move (n), data));
}

// Auto-reset events: setting one that is set leaves it set once; a wait that succeeds clears it.

void SharedAudioBlock::signalRequest() noexcept
{
    SetEvent (native->request);
}

bool SharedAudioBlock::waitForRequest (int timeoutMs) noexcept
{
    return WaitForSingleObject (native->request, (DWORD) juce::jmax (0, timeoutMs)) == WAIT_OBJECT_0;
}

void SharedAudioBlock::signalReply() noexcept
{
    SetEvent (native->reply);
}

bool SharedAudioBlock::waitForReply (int timeoutMs) noexcept
{
    return WaitForSingleObject (native->reply, (DWORD) juce::jmax (0, timeoutMs)) == WAIT_OBJECT_0;
}

void SharedAudioBlock::resetReply() noexcept
{
    ResetEvent (native->reply);
}
