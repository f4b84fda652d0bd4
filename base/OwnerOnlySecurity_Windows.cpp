#include "base/OwnerOnlySecurity_Windows.h"

#include <sddl.h>
#include <string>
#include <vector>

namespace
{
/** The text form of this process's user ("S-1-5-21-..."), empty when it cannot be read. */
std::wstring currentUserSid()
{
    HANDLE token = nullptr;
    if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};

    std::wstring result;
    DWORD size = 0;
    GetTokenInformation (token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer (size);
    if (size > 0 && GetTokenInformation (token, TokenUser, buffer.data(), size, &size))
    {
        LPWSTR text = nullptr;
        if (ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (buffer.data())->User.Sid, &text))
        {
            result = text;
            LocalFree (text);
        }
    }
    CloseHandle (token);
    return result;
}
} // namespace

OwnerOnlySecurity::OwnerOnlySecurity()
{
    const auto sid = currentUserSid();
    if (sid.empty())
        return;

    // "P": inherit nothing from the folder; one entry: full access ("GA") for this user.
    const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
    if (! ConvertStringSecurityDescriptorToSecurityDescriptorW (sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    {
        descriptor = nullptr;
        return;
    }
    security.nLength = sizeof (security);
    security.lpSecurityDescriptor = descriptor;
    security.bInheritHandle = FALSE;
}

OwnerOnlySecurity::~OwnerOnlySecurity()
{
    if (descriptor != nullptr)
        LocalFree (descriptor);
}
