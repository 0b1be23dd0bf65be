#pragma once
// The application object: its own window (the task-bar entry, owner of the main form and of
// the error box), the message loop, message processing on demand and the default error box.
#include <windows.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace quenrel {

class TApplication {
public:
    // Creates the application window; it stays zero-sized so only its task-bar entry shows.
    bool Initialize(HINSTANCE Instance, const std::wstring& Title);
    void Finalize();

    HWND Handle() const { return Handle_; }
    void SetMainForm(HWND Form) { MainForm_ = Form; }

    // Runs until a quit request, met here or inside ProcessMessages.
    void Run();
    // Handles every pending message and returns without waiting for new ones.
    void ProcessMessages();
    // Asks the application to end once the current command has returned.
    void Terminate() { PostQuitMessage(0); }

    // The default error handling: a modal stop box owned by the application window.
    void ShowException(const std::exception& E);

private:
    static LRESULT CALLBACK WndProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L);
    void Dispatch(MSG& Msg);

    HWND Handle_ = nullptr;
    HWND MainForm_ = nullptr;
    std::wstring Title_;
    bool Terminated_ = false;
};

extern TApplication Application;

// Every window procedure of the program runs its handlers through this, so that no C++
// exception crosses a Win32 callback: what escapes goes to the default error box.
template <class F>
LRESULT GuardedCall(F&& Handler, LRESULT OnError = 0)
{
    try {
        return Handler();
    } catch (const std::exception& E) {
        Application.ShowException(E);
    } catch (...) {
        Application.ShowException(std::runtime_error(""));
    }
    return OnError;
}

}  // namespace quenrel
