#include "BoothFonts.h"
#include "ui/BoothLook.h"

#include <windows.h>

namespace look
{
// Segoe UI is the face of Windows 10 and 11 themselves. Where it is missing (a trimmed system,
// Wine) the console draws in Open Sans, a humanist sans-serif of the same build, carried inside
// the program.
const char* const preferredTypeface = "Segoe UI";
const char* const fallbackTypeface = "Open Sans";

void installFallbackTypeface()
{
    // Known to this process only and to the end of it; JUCE's own memory typefaces lose the
    // bold weight, so the faces are registered here and then found by name like any other.
    const std::pair<const char*, int> faces[] = { { boothfonts::OpenSansRegular_ttf,
                                                    boothfonts::OpenSansRegular_ttfSize },
                                                  { boothfonts::OpenSansBold_ttf, boothfonts::OpenSansBold_ttfSize } };
    for (const auto& [data, size] : faces)
    {
        DWORD installed = 0;
        AddFontMemResourceEx (const_cast<char*> (data), static_cast<DWORD> (size), nullptr, &installed);
    }
}
} // namespace look
