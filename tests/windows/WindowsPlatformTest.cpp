// The process-level services on Windows: files created once and for one user, helper processes
// seen out, plugin bundles, the scheduler and power settings.
#include "base/Platform.h"
#include "base/RealtimeScheduling.h"
#include "engine/SystemAudio.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <memory>
#include <objbase.h>
#include <optional>
#include <sddl.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
/** True under Wine, which answers some calls with stubs. */
bool runningUnderWine()
{
    // Wine's ntdll exports wine_get_version and the Windows one does not, so finding that export
    // decides it; if no ntdll handle is found, the answer is false.
    const HMODULE ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}

// The claim must make an empty file, then refuse the same name again whichever privacy is asked,
// and also refuse a name whose parent folder does not exist.
TEST (WindowsPlatform, CreateFileExclusivelyCreatesOnceOnly)
{
    TempFolder temp;
    const auto file = temp / "claim.tmp";
    EXPECT_TRUE (createFileExclusively (file));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), 0);
    EXPECT_FALSE (createFileExclusively (file)) << "a second claim of the same name must fail";
    EXPECT_FALSE (createFileExclusively (file, FilePrivacy::ownerOnly));
    EXPECT_FALSE (createFileExclusively ((temp / "no-such-folder").getChildFile ("x.tmp")));
}

/** The SIDs named by the file's access list, or nothing when the system keeps none for it. */
std::optional<std::vector<std::wstring>> accessListOf (const juce::File& file, bool& protectedList)
{
    // Both out-pointers start null, so the failure branch can tell whether a descriptor came back
    // and free only that one.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    // A call that succeeds but gives a null DACL is handled like a failure and yields nullopt,
    // because a null DACL means the file has no access list at all.
    if (GetNamedSecurityInfoW (file.getFullPathName().toWideCharPointer(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS ||
        dacl == nullptr)
    {
        if (descriptor != nullptr)
            LocalFree (descriptor);
        return std::nullopt;
    }
    // dacl points into the descriptor's memory, so every read of it happens here, before the
    // single LocalFree at the end.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl (descriptor, &control, &revision);
    // SE_DACL_PROTECTED means the list takes no entries inherited from the folder; protectedList
    // is written only on this path, so after a nullopt the caller's own starting value stands.
    protectedList = (control & SE_DACL_PROTECTED) != 0;

    std::vector<std::wstring> sids;
    // Only access-allowed entries are collected; deny entries and other types are skipped, so a
    // list with one allow and one deny entry yields one SID.
    for (DWORD i = 0; i < dacl->AceCount; ++i)
    {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (GetAce (dacl, i, reinterpret_cast<void**> (&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE)
        {
            LPWSTR text = nullptr;
            // Each SID's text is copied into the vector before its buffer is freed.
            if (ConvertSidToStringSidW (&ace->SidStart, &text))
            {
                sids.emplace_back (text);
                LocalFree (text);
            }
        }
    }
    LocalFree (descriptor);
    return sids;
}

// The string SID of the user this process runs as, to compare with the SIDs of a file's access
// list.
std::wstring currentUser()
{
    HANDLE token = nullptr;
    OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    // Asked with no buffer, the call only reports in size how many bytes TokenUser needs; the
    // second call fills a buffer of that size.
    GetTokenInformation (token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer (size);
    GetTokenInformation (token, TokenUser, buffer.data(), size, &size);
    CloseHandle (token);
    LPWSTR text = nullptr;
    // The TOKEN_USER at the buffer's start points to a SID inside the same buffer, so the buffer
    // must still exist during this conversion.
    ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (buffer.data())->User.Sid, &text);
    std::wstring user (text);
    LocalFree (text);
    return user;
}

TEST (WindowsPlatform, OwnerOnlyFileAllowsThisUserAlone)
{
    TempFolder temp;
    const auto file = temp / "credential.tmp";
    ASSERT_TRUE (createFileExclusively (file, FilePrivacy::ownerOnly));

    // Skipped before reading the list, because under Wine the list read back would not be the one
    // the file was created with.
    if (runningUnderWine())
        GTEST_SKIP() << "Wine makes a file's access list from its Unix permissions and does not keep the one given";

    bool isProtected = false;
    const auto sids = accessListOf (file, isProtected);
    // An empty list is skipped as well as a missing one, since either means the system kept no
    // list to check.
    if (! sids.has_value() || sids->empty())
        GTEST_SKIP() << "the system keeps no access list for this file (Wine keeps none on a Unix folder)";
    EXPECT_TRUE (isProtected) << "the folder's permissions must not be inherited";
    // Exactly one allow entry, and it must be the test user's SID, so no group or other account is
    // allowed in.
    ASSERT_EQ (sids->size(), 1u);
    EXPECT_EQ (sids->front(), currentUser());
}

TEST (WindowsPlatform, PluginBundlesLoadFromTheirWindowsModule)
{
    // The bundle layout, Contents/x86_64-win/Echo.vst3, is built by hand with an empty file
    // standing as the module.
    TempFolder temp;
    const auto bundle = temp / "Echo.vst3";
    const auto module = bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile ("Echo.vst3");
    ASSERT_TRUE (module.getParentDirectory().createDirectory());
    ASSERT_TRUE (module.create());
    const auto emptyBundle = temp / "Empty.vst3";
    ASSERT_TRUE (emptyBundle.createDirectory());
    const auto singleFile = temp / "Single.vst3";
    ASSERT_TRUE (singleFile.create());

    struct Case
    {
        juce::File given, loaded;
    };
    const Case cases[] = {
        { bundle, module },           // a bundle: the module inside it
        { module, module },           // the module itself: unchanged
        { singleFile, singleFile },   // an old single-file plugin: unchanged
        { emptyBundle, emptyBundle }, // a bundle without a Windows module: left for JUCE to refuse
    };
    // pluginFileToLoad must turn a bundle folder that has a Windows module into that module's
    // path, and give back any other path unchanged.
    for (const auto& c : cases)
        EXPECT_EQ (pluginFileToLoad (c.given.getFullPathName()), c.loaded.getFullPathName())
            << c.given.getFullPathName();
}

TEST (WindowsPlatform, PluginFoldersEndWithTheCommonVst3Folder)
{
    // Only the last entry is checked: it must be the VST3 folder under the folder named by
    // CommonProgramFiles.
    const auto folders = pluginFolders();
    ASSERT_GE (folders.getNumPaths(), 1);
    const auto common = juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", {});
    ASSERT_TRUE (common.isNotEmpty());
    EXPECT_EQ (folders[folders.getNumPaths() - 1].getFullPathName(),
               juce::File (common).getChildFile ("VST3").getFullPathName());
}

bool hasEnded (DWORD processId)
{
    // A process that can no longer be opened counts as ended; otherwise a zero-timeout wait tells
    // whether its handle is signalled, which a process handle becomes when the process exits.
    const HANDLE process = OpenProcess (SYNCHRONIZE, FALSE, processId);
    if (process == nullptr)
        return true;
    const bool ended = WaitForSingleObject (process, 0) == WAIT_OBJECT_0;
    CloseHandle (process);
    return ended;
}

bool waitForEnd (DWORD processId, int timeoutMs)
{
    // Polls every 50 ms; with 300 ms this makes six checks, at 0, 50 and so on up to 250 ms, then
    // a last check after the loop, so a process that ends during the final sleep is still seen.
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        if (hasEnded (processId))
            return true;
        Sleep (50);
    }
    return hasEnded (processId);
}

/** A child of this process that sleeps for ms milliseconds, then exits with code 7. */
struct Sleeper
{
    explicit Sleeper (int ms)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof (startup);
        // The helper's path is quoted so that a path with spaces stays one argument; the sleep
        // time follows as the only argument.
        const auto commandLine = juce::String ("\"") + WINDOWS_TEST_SLEEPER + "\" " + juce::String (ms);
        // CreateProcessW may write into its command-line buffer, so it gets a writable copy and
        // not the String's own pointer.
        std::wstring writable (commandLine.toWideCharPointer());
        // started keeps CreateProcessW's result; when it fails, info stays zeroed and the
        // destructor does nothing.
        started =
            CreateProcessW (nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    }

    ~Sleeper()
    {
        if (! started)
            return;
        // Whether or not the child is still running, the destructor asks for it to be ended with
        // code 1 and closes both handles, so no sleeper outlives the test.
        TerminateProcess (info.hProcess, 1);
        CloseHandle (info.hThread);
        CloseHandle (info.hProcess);
    }

    DWORD exitCode() const
    {
        DWORD code = 0;
        // While the child runs this reports STILL_ACTIVE, so the tests read it only after
        // waitForEnd has returned true.
        GetExitCodeProcess (info.hProcess, &code);
        return code;
    }

    bool started = false;
    PROCESS_INFORMATION info{};
};

TEST (WindowsPlatform, RetireChildProcessEndsAChildThatStaysOn)
{
    // The child would run a minute; the first wait shows it is still alive at 300 ms, so any later
    // end must come from retireChildProcess.
    const Sleeper child (60000); // would stay a minute
    ASSERT_TRUE (child.started);
    ASSERT_FALSE (waitForEnd (child.info.dwProcessId, 300)) << "the sleeper should still be running";

    retireChildProcess ((int) child.info.dwProcessId, 100);
    EXPECT_TRUE (waitForEnd (child.info.dwProcessId, 10000)) << "the child was not ended";
    // The sleeper only exits with 7 when it returns by itself, so any other code shows it was
    // ended by force.
    EXPECT_NE (child.exitCode(), 7u) << "it was ended by force";
}

TEST (WindowsPlatform, RetireChildProcessWaitsForAChildThatEnds)
{
    // The child exits after about a second, well inside the 20 s given, so retireChildProcess must
    // wait for it rather than end it.
    const Sleeper child (1000); // ends by itself after a second
    ASSERT_TRUE (child.started);
    retireChildProcess ((int) child.info.dwProcessId, 20000);
    ASSERT_TRUE (waitForEnd (child.info.dwProcessId, 15000));
    EXPECT_EQ (child.exitCode(), 7u) << "it ended on its own, with its own exit code, not by force";
}

TEST (WindowsPlatform, RetireChildProcessLeavesOtherProcessesAlone)
{
    // The test's own id, 0 and a negative id are none of this process's children; the test passes
    // as long as the process survives these calls and the pause.
    retireChildProcess ((int) GetCurrentProcessId(), 0); // not a child of itself
    retireChildProcess (0, 0);
    retireChildProcess (-5, 0);
    Sleep (300);
    SUCCEED() << "still running";
}

TEST (WindowsPlatform, MixerThreadRegistersForProAudio)
{
    if (runningUnderWine())
        GTEST_SKIP() << "Wine's multimedia class scheduler is a stub: it hands out a registration and changes nothing";

    bool granted = false;
    int priorityInside = 0;
    // The scheduling is taken inside a fresh thread so that whatever it changes touches only that
    // thread; both results are copied out before the join.
    std::thread thread (
        [&]
        {
            const RealtimeScheduling scheduling;
            granted = scheduling.granted();
            priorityInside = GetThreadPriority (GetCurrentThread());
        });
    thread.join();
    if (! granted)
        GTEST_SKIP() << "the multimedia class scheduler refused the \"Pro Audio\" registration";
    // Only a failed GetThreadPriority is ruled out; no particular priority value is required.
    EXPECT_NE (priorityInside, THREAD_PRIORITY_ERROR_RETURN);
}

TEST (WindowsPlatform, FullSpeedWhenHiddenIsSetOrSaysWhy)
{
    // Windows 11 takes both settings, Windows 10 only the execution speed (asked again alone);
    // which one took effect is what the log line says.
    const auto result = keepFullSpeedWhenHidden();
    // Two answers count as success; any other must have the shape "could not set (…, then …)", and
    // the test is then skipped, not failed.
    if (result != "on" && result != "on (execution speed only: this Windows has no timer-resolution setting)")
    {
        EXPECT_TRUE (result.startsWith ("could not set (") && result.contains (", then ") && result.endsWith (")"))
            << result;
        GTEST_SKIP() << "power throttling could not be set here (" << result
                     << "); Wine's power-throttling call is a stub";
    }
}

TEST (WindowsPlatform, AThreadOfOursReachesWindowsAudioOnceItJoinsCom)
{
    // The look for a missing sound board runs on the diagnostics thread, not the message thread
    // that JUCE joins to COM itself. Windows Audio's device list is a COM object.
    // MMDeviceEnumerator and IMMDeviceEnumerator, as Windows' mmdeviceapi.h names them.
    static const CLSID enumeratorClass = {
        0xBCDE0395, 0xE52F, 0x467C, { 0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E }
    };
    static const IID enumeratorInterface = {
        0xA95664D2, 0x9614, 0x4F35, { 0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6 }
    };
    // Only the HRESULT matters: a created enumerator is released at once.
    const auto makeEnumerator = []
    {
        IUnknown* enumerator = nullptr;
        const auto result = CoCreateInstance (enumeratorClass, nullptr, CLSCTX_ALL, enumeratorInterface,
                                              reinterpret_cast<void**> (&enumerator));
        if (enumerator != nullptr)
            enumerator->Release();
        return result;
    };
    // Each result starts at a value its expectation rejects, so an expectation holds only if the
    // thread really wrote that result.
    HRESULT before = S_OK, inside = E_FAIL, after = S_OK;
    bool joined = false, scanned = false;
    std::thread (
        [&]
        {
            // Before ThreadUse the fresh thread has not joined COM, so creating the enumerator
            // must give CO_E_NOTINITIALIZED.
            before = makeEnumerator();
            {
                // deviceAccess keeps the thread in COM for this scope only; JUCE's scan runs
                // inside it, and after the scope the same call must fail again.
                const systemaudio::ThreadUse deviceAccess;
                joined = deviceAccess.joined();
                inside = makeEnumerator();
                // JUCE's own Windows Audio scan, from this thread, as the look makes it.
                if (std::unique_ptr<juce::AudioIODeviceType> type (systemaudio::create()); type != nullptr)
                {
                    type->scanForDevices();
                    scanned = true;
                }
            }
            after = makeEnumerator();
        })
        .join();
    EXPECT_EQ (before, CO_E_NOTINITIALIZED) << "a plain thread cannot reach Windows Audio";
    EXPECT_TRUE (joined);
    EXPECT_EQ (inside, S_OK);
    EXPECT_TRUE (scanned);
    EXPECT_EQ (after, CO_E_NOTINITIALIZED) << "and the thread leaves COM as it found it";
}
} // namespace
