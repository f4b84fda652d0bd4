#pragma once

// Windows only: what JUCE gets when it asks DXGI for the display adapters and the system can make
// no factory (see the .cpp).
#include <windows.h>

#include <dxgi.h>

/** A DXGI factory that knows no adapters: EnumAdapters answers DXGI_ERROR_NOT_FOUND from the
    first. The caller owns one reference. */
IDXGIFactory* makeFactoryWithoutAdapters();
