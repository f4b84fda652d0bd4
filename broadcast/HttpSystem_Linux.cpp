#include "broadcast/HttpSystem.h"

namespace http
{
void applySystemSettings (void*, const juce::String&)
{
    // libcurl reads the proxy variables itself, and this system keeps no other proxy setting.
}
} // namespace http
