#include "ui/BoothLook.h"

namespace look
{
// The console was drawn for a humanist sans-serif; Open Sans is Debian's closest to it, and
// DejaVu Sans is there whenever any font is.
const char* const preferredTypeface = "Open Sans";
const char* const fallbackTypeface = "DejaVu Sans";

void installFallbackTypeface()
{
    // Both faces come from the system's font packages.
}
} // namespace look
