// What JUCE's windows get when they ask DXGI for the display adapters: the system's factory where
// it makes one, and otherwise one that knows no adapters (JUCE reads the answer unchecked).
#include "ui/JuceDisplays_Windows.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

TEST (WindowsDisplays, AFactoryWithoutAdaptersEndsJucesSearchAtOnce)
{
    auto* factory = makeFactoryWithoutAdapters();
    IDXGIAdapter* adapter = reinterpret_cast<IDXGIAdapter*> (factory); // not left as it was
    EXPECT_EQ (factory->EnumAdapters (0, &adapter), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ (adapter, nullptr);

    // Held as COM holds it: a second reference through QueryInterface, then both let go.
    void* same = nullptr;
    ASSERT_EQ (factory->QueryInterface (__uuidof(IDXGIFactory), &same), S_OK);
    EXPECT_EQ (same, static_cast<void*> (factory));
    void* other = reinterpret_cast<void*> (factory);
    EXPECT_EQ (factory->QueryInterface (__uuidof(IDXGIAdapter), &other), E_NOINTERFACE);
    EXPECT_EQ (other, nullptr);
    EXPECT_EQ (static_cast<IDXGIFactory*> (same)->Release(), 1u);
    EXPECT_EQ (factory->Release(), 0u);
}

TEST (WindowsDisplays, TheSystemsFactoryIsHandedOnAndAWindowComesUp)
{
    // This computer's DXGI answers through ours (the linker took ours for JUCE's call).
    IDXGIFactory* factory = nullptr;
    ASSERT_EQ (CreateDXGIFactory (__uuidof(IDXGIFactory), reinterpret_cast<void**> (&factory)), S_OK);
    ASSERT_NE (factory, nullptr);
    factory->Release();

    // And JUCE's first window, which asks the same, appears.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component window;
    window.setSize (200, 100);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    EXPECT_NE (window.getPeer(), nullptr);
    window.removeFromDesktop();
}
