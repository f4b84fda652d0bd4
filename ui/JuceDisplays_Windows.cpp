// JUCE 7.0.5 asks DXGI for the display adapters when the program's first window is made (and
// when the displays change), and uses the answer without looking whether DXGI made a factory at
// all: where it cannot (seen now and then under Wine; a PC whose display driver is broken or
// missing), the program crashed the moment a window appeared. JUCE links this function by its
// name, and the linker takes ours before the system's import library: it hands the call on to
// the system's and, when that makes no factory, answers with one that knows no adapters. JUCE
// then waits for no vertical blank, and the paint watch (WindowEvents_Windows.cpp) draws.
// Built into the JUCE library itself, so that every program and test that makes a window has it.
#include "ui/JuceDisplays_Windows.h"

#include <atomic>

namespace
{
class NoAdapters final : public IDXGIFactory
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface (REFIID id, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID (id, __uuidof(IUnknown)) || IsEqualIID (id, __uuidof(IDXGIObject)) ||
            IsEqualIID (id, __uuidof(IDXGIFactory)))
        {
            *out = static_cast<IDXGIFactory*> (this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE SetPrivateData (REFGUID, UINT, const void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface (REFGUID, const IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPrivateData (REFGUID, UINT*, void*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetParent (REFIID, void** parent) override
    {
        if (parent != nullptr)
            *parent = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE EnumAdapters (UINT, IDXGIAdapter** adapter) override
    {
        if (adapter != nullptr)
            *adapter = nullptr;
        return DXGI_ERROR_NOT_FOUND;
    }

    HRESULT STDMETHODCALLTYPE MakeWindowAssociation (HWND, UINT) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE GetWindowAssociation (HWND* window) override
    {
        if (window != nullptr)
            *window = nullptr;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateSwapChain (IUnknown*, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain** chain) override
    {
        if (chain != nullptr)
            *chain = nullptr;
        return DXGI_ERROR_UNSUPPORTED;
    }

    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter (HMODULE, IDXGIAdapter** adapter) override
    {
        if (adapter != nullptr)
            *adapter = nullptr;
        return DXGI_ERROR_UNSUPPORTED;
    }

private:
    ~NoAdapters() = default;

    std::atomic<ULONG> references{ 1 };
};

using CreateFactory = HRESULT (WINAPI*) (REFIID, void**);

CreateFactory systemCreateFactory()
{
    // From the system folder only: never a dxgi.dll that lies beside the program.
    auto* dxgi = LoadLibraryExW (L"dxgi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (dxgi == nullptr)
        return nullptr;
    return reinterpret_cast<CreateFactory> (reinterpret_cast<void*> (GetProcAddress (dxgi, "CreateDXGIFactory")));
}
} // namespace

IDXGIFactory* makeFactoryWithoutAdapters()
{
    return new NoAdapters();
}

extern "C" HRESULT WINAPI CreateDXGIFactory (REFIID id, void** factory)
{
    if (factory == nullptr)
        return E_POINTER;
    *factory = nullptr;
    static const auto system = systemCreateFactory();
    if (system != nullptr && SUCCEEDED (system (id, factory)) && *factory != nullptr)
        return S_OK;
    *factory = nullptr;
    auto* none = makeFactoryWithoutAdapters();
    const auto result = none->QueryInterface (id, factory);
    none->Release();
    return result;
}
