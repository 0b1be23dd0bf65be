/*
 * Holds a named mutex for the run: Take tries it without waiting, then, if asked, waits on it
 * together with the console's stop event. Own records that the mutex was gained, so that the
 * destructor releases it only then, before closing the handle. Windows lets only the owning thread
 * release a mutex, so the object must be destroyed on the thread that called Take.
 */
#include "cli/win/RunLock.h"

#include <sddl.h>

#include <string>

#include "cli/win/ConsoleEvents.h"
#include "win32/Unicode.h"

namespace quenrel::cli {

RunLock::~RunLock()
{
    if (Owned_) ReleaseMutex(Mutex_);
    if (Mutex_) CloseHandle(Mutex_);
}

int RunLock::Take(bool Wait, IConsole& Console)
{
    wchar_t given[128];
    const DWORD length = GetEnvironmentVariableW(L"QUENREL_SCAN_LOCK", given, 128);
    // 0 means unset or empty; 128 or more means the name did not fit the buffer. Both fall back to
    // the usual name.
    const std::wstring name = length > 0 && length < 128 ? given : L"Quenrel-Scan";
    for (const wchar_t* space : {L"Global\\", L"Local\\"})
        if ((Mutex_ = Open(space + name)) != nullptr) break;
    if (!Mutex_) {
        Console.WriteError("无法建立互斥体 " + Narrow(name) + "：" + ErrorText(GetLastError()) + "，未查杀");
        return Failed;
    }
    const DWORD now = WaitForSingleObject(Mutex_, 0);
    if (now == WAIT_OBJECT_0 || now == WAIT_ABANDONED) return Own();
    if (!Wait) {
        Console.WriteError("另一次查杀正在进行，本次未查杀；加 --wait 可等它结束再查杀");
        return Failed;
    }
    Console.WriteError("另一次查杀正在进行，等它结束后开始");
    const HANDLE waits[] = {Mutex_, StopEvent()};
    // Without a stop event the count of 1 keeps the null handle out of the wait. If both are
    // signalled, the lower index, the mutex, is reported.
    const DWORD ended = WaitForMultipleObjects(StopEvent() ? 2 : 1, waits, FALSE, INFINITE);
    if (ended == WAIT_OBJECT_0 || ended == WAIT_ABANDONED_0) {
        // Recorded even when a stop came in the meantime: the mutex is owned by then, and the
        // destructor has to release it.
        Own();
        if (StopCode() == 0) return 0;
    }
    Console.WriteError(StopCode() != 0 ? std::string("等待另一次查杀时被中止，未查杀")
                                       : "无法等待另一次查杀：" + ErrorText(GetLastError()) + "，未查杀");
    return StopCode() != 0 ? StopCode() : Failed;
}

HANDLE RunLock::Open(const std::wstring& Name)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    // If the conversion fails, the null descriptor stays and the mutex gets the default security.
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;WD)",
                                                             SDDL_REVISION_1, &descriptor, nullptr))
        attributes.lpSecurityDescriptor = descriptor;
    HANDLE mutex = CreateMutexW(&attributes, FALSE, Name.c_str());
    // Made by someone whose rights this user lacks: waiting on it is all it needs.
    if (!mutex && GetLastError() == ERROR_ACCESS_DENIED) mutex = OpenMutexW(SYNCHRONIZE, FALSE, Name.c_str());
    // Kept across LocalFree, which may change the last error that Take puts in its message.
    const DWORD error = GetLastError();
    if (descriptor) LocalFree(descriptor);
    SetLastError(error);
    return mutex;
}

int RunLock::Own()
{
    Owned_ = true;
    return 0;
}

}  // namespace quenrel::cli
