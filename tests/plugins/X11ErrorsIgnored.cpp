// Kept apart: Xlib's macros (None, Bool, ...) clash with JUCE's names.
#include "PluginTestSupport.h"

#include <X11/Xlib.h>

namespace plugintest
{
void ignoreErrorsOfVanishedWindows()
{
    // Xlib's default handler ends the process on any error, and a helper makes and drops short-
    // lived windows (a plugin view before it is embedded) while the test walks the window tree.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
} // namespace plugintest
