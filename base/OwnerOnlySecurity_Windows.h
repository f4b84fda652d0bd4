#pragma once

#include <windows.h>

/** Security attributes that give this user, and no one else, full access to a file or a named
    kernel object (a protected access list with one entry: the user of this process). Windows
    only. */
class OwnerOnlySecurity
{
public:
    OwnerOnlySecurity();
    ~OwnerOnlySecurity();

    /** Null when the descriptor could not be made: then the caller refuses rather than fall back
        to the default (which other users of the machine may read). */
    SECURITY_ATTRIBUTES* attributes() noexcept { return descriptor != nullptr ? &security : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES security{};

    OwnerOnlySecurity (const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator= (const OwnerOnlySecurity&) = delete;
};
