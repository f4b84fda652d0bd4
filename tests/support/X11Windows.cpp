/*
 * Walks the X window tree of the default display and collects the windows that carry a
 * _NET_WM_PID, with their title, size and whether they are viewable. It can also ask a window to
 * close and wait for a process's windows to appear. Each call opens a short connection through
 * DisplayHandle, which also installs an error handler that ignores errors. Only
 * createWindowManagerAtoms keeps one connection open for the whole process.
 */
#include "support/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <thread>

namespace x11windows
{
namespace
{
// Returning 0 drops the failed request, so the walk goes on.
int ignoreError (::Display*, XErrorEvent*)
{
    return 0;
}

struct DisplayHandle
{
    // Xlib's default handler ends the process on any error, and a window can vanish while the
    // tree is being read (programs make and drop short-lived windows as they start); such a
    // window is skipped instead.
    const XErrorHandler previousHandler = XSetErrorHandler (ignoreError);
    ::Display* display = XOpenDisplay (nullptr);
    ~DisplayHandle()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
};

pid_t pidOf (::Display* d, ::Window w)
{
    // True asks only for an existing atom: if no client ever set that name, None comes back and no
    // window can carry the property.
    const Atom pidAtom = XInternAtom (d, "_NET_WM_PID", True);
    if (pidAtom == None)
        return 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    pid_t result = 0;
    // Xlib hands back format-32 items as unsigned long whatever their size on the wire, hence the
    // read through unsigned long.
    if (XGetWindowProperty (d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && count == 1)
        result = (pid_t) * reinterpret_cast<unsigned long*> (data);
    if (data != nullptr)
        XFree (data);
    return result;
}

juce::String titleOf (::Display* d, ::Window w)
{
    // JUCE writes WM_NAME as UTF8_STRING, which XFetchName does not read.
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    juce::String title;
    // The length is in 32-bit units, so up to 4096 bytes of title. Only format 8 is taken as text,
    // and count is then its byte count.
    if (XGetWindowProperty (d, w, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && format == 8)
        title = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);
    if (data != nullptr)
        XFree (data);
    return title;
}

void collect (::Display* d, ::Window w, std::vector<Window>& out)
{
    // A window without a PID is not listed, but its children are still searched.
    if (const auto pid = pidOf (d, w); pid != 0)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes (d, w, &attributes);
        out.push_back (
            { w, titleOf (d, w), pid, attributes.width, attributes.height, attributes.map_state == IsViewable });
    }
    ::Window root, parent;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (d, w, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
            collect (d, children[i], out);
        if (children != nullptr)
            XFree (children);
    }
}
} // namespace

void createWindowManagerAtoms()
{
    // An X server forgets its atoms when its last client leaves, so this connection stays open
    // for the life of the test process.
    static DisplayHandle handle;
    if (handle.display == nullptr)
        return;
    // False makes the server create each atom that is missing, and XSync waits until it has done
    // so.
    for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
        XInternAtom (handle.display, name, False);
    XSync (handle.display, False);
}

std::vector<Window> list()
{
    DisplayHandle handle;
    std::vector<Window> windows;
    if (handle.display != nullptr)
        collect (handle.display, DefaultRootWindow (handle.display), windows);
    return windows;
}

std::vector<Window> waitForWindowsOf (pid_t pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        std::vector<Window> mine;
        for (const auto& w : list())
            if (w.pid == pid && w.viewable)
                mine.push_back (w);
        // Only viewable windows count. At the deadline the empty list is returned.
        if (! mine.empty() || std::chrono::steady_clock::now() >= deadline)
            return mine;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

bool requestClose (unsigned long windowId)
{
    DisplayHandle handle;
    auto* d = handle.display;
    if (d == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId;
    // The WM_DELETE_WINDOW protocol message leaves it to the window's program to decide whether to
    // close. With an empty event mask, XSendEvent delivers it to the client that created the
    // window.
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent (d, windowId, False, NoEventMask, &event) != 0;
    XFlush (d);
    return sent;
}
void sync()
{
    DisplayHandle handle;
    if (handle.display != nullptr)
        XSync (handle.display, False);
}
} // namespace x11windows
