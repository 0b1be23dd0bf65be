/*
 * Drives another process's main window through its child controls. FindWindows fills the window
 * handles and Info_, and the tree, list, log and button methods depend on them, so it has to
 * succeed first. Messages are sent where the result is needed on return and posted where the order
 * in the target's queue matters. Item structures travel through RemoteMemory, because a pointer is
 * valid just in its own process. Questions that need code inside the target go through AskInside:
 * a LogCaptureHook on the window thread, a registered message to the form, and the answer back as
 * WM_COPYDATA to a CopyDataSink.
 */
#include "tests/window/WindowDriver.h"

#include <cmath>
#include <map>
#include <stdexcept>

#include "tests/win/TestFiles.h"
#include "win32/Unicode.h"

namespace quenrel::test {

// The zeroed buffer makes the result an empty string when the window no longer exists.
std::wstring ClassOf(HWND Wnd)
{
    wchar_t Name[256] = {};
    GetClassNameW(Wnd, Name, 256);
    return Name;
}

namespace {

// Carries the search through EnumWindows' LPARAM. Class is a reference, which is enough because
// the enumeration ends before FindVisibleWindow returns.
struct WindowSearch {
    DWORD Pid;
    const std::wstring& Class;
    HWND Found;
};

BOOL CALLBACK MatchVisibleWindow(HWND W, LPARAM L)
{
    auto* S = reinterpret_cast<WindowSearch*>(L);
    DWORD P = 0;
    GetWindowThreadProcessId(W, &P);
    // The class is compared with its case here, unlike in ChildAt and ChildNear, which lower both
    // sides.
    if ((S->Pid == 0 || P == S->Pid) && ClassOf(W) == S->Class && IsWindowVisible(W)) {
        S->Found = W;
        // FALSE ends the enumeration, so the first match in the order of EnumWindows wins.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindVisibleWindow(DWORD Pid, const std::wstring& Class)
{
    WindowSearch S = {Pid, Class, nullptr};
    // EnumWindows also returns FALSE when the callback stops it, so its result says nothing about
    // success; Found does.
    EnumWindows(MatchVisibleWindow, reinterpret_cast<LPARAM>(&S));
    return S.Found;
}

// Uses WM_GETTEXT because GetWindowTextW does not fetch the text of a control in another process.
// Each of the two messages may take up to 60 seconds, so a busy target delays the caller instead
// of failing at once.
std::wstring TextOf(HWND Wnd)
{
    DWORD_PTR Length = 0;
    if (!SendMessageTimeoutW(Wnd, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 60000, &Length)) return {};
    // WM_GETTEXT counts the terminator in the room it is given but not in its result: for "abc"
    // the length is 3, the buffer 4 and Got 3.
    std::wstring Text(Length + 1, L'\0');
    DWORD_PTR Got = 0;
    SendMessageTimeoutW(Wnd, WM_GETTEXT, Text.size(), reinterpret_cast<LPARAM>(&Text[0]), SMTO_NORMAL, 60000, &Got);
    // Drops the terminator, and the unused tail if the text became shorter between the two
    // messages.
    Text.resize(Got);
    return Text;
}

RECT BoundsInParent(HWND Wnd)
{
    RECT R = {};
    GetWindowRect(Wnd, &R);
    // A RECT is laid out as two POINTs, so a count of 2 converts both corners. Without a parent or
    // owner GetParent gives null, which means the screen, and the rectangle stays in screen
    // coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(Wnd), reinterpret_cast<POINT*>(&R), 2);
    return R;
}

int ScreenDpi()
{
    HDC Screen = GetDC(nullptr);
    int Dpi = GetDeviceCaps(Screen, LOGPIXELSY);
    ReleaseDC(nullptr, Screen);
    return Dpi;
}

// Dividing by 96.0 keeps the fraction: 88 at 120 DPI gives 110, while 5 gives 6.25. ChildNear's
// slack absorbs the rounding of the real layout.
double AtScreenDpi(int Design) { return Design * ScreenDpi() / 96.0; }

// Empty lines in the middle are kept: "a\r\n\r\nb\r\n" gives "a", "" and "b", since Start goes 0,
// 3, 5, 8 and 8 is the size. A lone CR or LF does not split and stays in its line.
std::vector<std::wstring> SplitLines(const std::wstring& Text)
{
    std::vector<std::wstring> Lines;
    size_t Start = 0;
    while (Start < Text.size()) {
        size_t Break = Text.find(L"\r\n", Start);
        if (Break == std::wstring::npos) {
            Lines.push_back(Text.substr(Start));
            break;
        }
        Lines.push_back(Text.substr(Start, Break - Start));
        Start = Break + 2;
    }
    return Lines;
}

// ---------------------------------------------------------------------------------------

RemoteMemory::RemoteMemory(HANDLE Process, size_t Size)
    : Process_(Process), Address_(VirtualAllocEx(Process, nullptr, Size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))
{
    // The destructor does not run after a throw from here, so it has no null address to release.
    if (!Address_) throw std::runtime_error("VirtualAllocEx failed");
}

// MEM_RELEASE requires a size of 0 and the address VirtualAllocEx returned. Process_ is borrowed
// and not closed here, so the handle must stay open for as long as this object lives.
RemoteMemory::~RemoteMemory() { VirtualFreeEx(Process_, Address_, 0, MEM_RELEASE); }

void RemoteMemory::Write(const void* Data, size_t Size, size_t Offset)
{
    SIZE_T Done = 0;
    // A partial copy counts as a failure too. Offset counts from the start of the block, and the
    // caller keeps Offset + Size within the size given to the constructor.
    if (!WriteProcessMemory(Process_, static_cast<char*>(Address_) + Offset, Data, Size, &Done) || Done != Size)
        throw std::runtime_error("WriteProcessMemory failed");
}

void RemoteMemory::Read(void* Data, size_t Size, size_t Offset) const
{
    SIZE_T Done = 0;
    if (!ReadProcessMemory(Process_, static_cast<char*>(Address_) + Offset, Data, Size, &Done) || Done != Size)
        throw std::runtime_error("ReadProcessMemory failed");
}

// ---------------------------------------------------------------------------------------

namespace {

using SinkStore = std::map<ULONG_PTR, std::vector<uint8_t>>;

// Runs on the thread that created the sink, while that thread handles messages or waits in a
// SendMessageTimeoutW with SMTO_NORMAL. That is how an answer can arrive in the middle of
// AskInside's own call.
LRESULT CALLBACK SinkProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L)
{
    if (Msg == WM_COPYDATA) {
        auto* Store = reinterpret_cast<SinkStore*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
        const auto* Data = reinterpret_cast<const COPYDATASTRUCT*>(L);
        // Store is null for messages that arrive before the constructor has attached it.
        if (Store && Data) {
            // The sender's block is valid just during this message, so its bytes are copied. A
            // later block with the same tag replaces the earlier one.
            const auto* Bytes = static_cast<const uint8_t*>(Data->lpData);
            (*Store)[Data->dwData].assign(Bytes, Bytes + Data->cbData);
        }
        return TRUE;
    }
    return DefWindowProcW(Wnd, Msg, W, L);
}

}  // namespace

CopyDataSink::CopyDataSink()
{
    // The static initializer registers the class once for the process; a second registration under
    // the same name would fail, and later sinks need none.
    static ATOM Class = [] {
        WNDCLASSW C = {};
        C.lpfnWndProc = SinkProc;
        C.hInstance = GetModuleHandleW(nullptr);
        C.lpszClassName = SinkClassName;
        return RegisterClassW(&C);
    }();
    (void)Class;
    // Message-only: never shown, yet found by FindWindowEx(HWND_MESSAGE, ...) from the hook.
    Wnd_ = CreateWindowExW(0, SinkClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
    // The window's user data is the one place that holds the store: SinkProc, Has, Get and Clear
    // read it from there, and the destructor deletes it.
    SetWindowLongPtrW(Wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new SinkStore));
}

CopyDataSink::~CopyDataSink()
{
    delete reinterpret_cast<SinkStore*>(GetWindowLongPtrW(Wnd_, GWLP_USERDATA));
    // Windows lets just the creating thread destroy a window, so a sink must be destroyed on the
    // thread that made it.
    DestroyWindow(Wnd_);
}

bool CopyDataSink::Has(ULONG_PTR Tag) const
{
    auto* Store = reinterpret_cast<SinkStore*>(GetWindowLongPtrW(Wnd_, GWLP_USERDATA));
    return Store->count(Tag) != 0;
}

// Returns a copy. An unknown tag and a received block of zero bytes both give an empty vector; Has
// tells them apart.
std::vector<uint8_t> CopyDataSink::Get(ULONG_PTR Tag) const
{
    auto* Store = reinterpret_cast<SinkStore*>(GetWindowLongPtrW(Wnd_, GWLP_USERDATA));
    auto It = Store->find(Tag);
    return It == Store->end() ? std::vector<uint8_t>{} : It->second;
}

void CopyDataSink::Clear() { reinterpret_cast<SinkStore*>(GetWindowLongPtrW(Wnd_, GWLP_USERDATA))->clear(); }

// ---------------------------------------------------------------------------------------

namespace {

// Changes A to Z alone, whatever the locale. Names that differ in the case of other letters, such
// as accented ones, therefore do not match in TreeFind.
std::wstring Lower(std::wstring S)
{
    for (wchar_t& C : S)
        if (C >= L'A' && C <= L'Z') C = static_cast<wchar_t>(C - L'A' + L'a');
    return S;
}

}  // namespace

QuenrelProcess::QuenrelProcess(const std::string& WorkFolder, const std::string& ExePath)
{
    std::wstring Exe = ExePath.empty() ? Widen(ExeFolder()) + L"\\quenrel.exe" : Widen(ExePath);
    // The quotes keep a path with spaces together as the first argument.
    std::wstring CommandLine = L"\"" + Exe + L"\"";
    STARTUPINFOW Startup = {};
    Startup.cb = sizeof Startup;
    std::wstring Work = Widen(WorkFolder);
    // CreateProcessW may write into its command line, hence the writable buffer instead of
    // c_str().
    if (!CreateProcessW(Exe.c_str(), &CommandLine[0], nullptr, nullptr, FALSE, 0, nullptr, Work.c_str(), &Startup,
                        &Info_))
        throw std::runtime_error("cannot start quenrel.exe");

    if (!FindWindows(Info_.dwProcessId, 60000)) throw std::runtime_error("quenrel.exe shows no main window");
}

std::unique_ptr<QuenrelProcess> QuenrelProcess::Attach(DWORD TimeoutMs)
{
    std::unique_ptr<QuenrelProcess> P(new QuenrelProcess);
    // Set before the search, so that when it fails and P is destroyed, the destructor closes no
    // program that was already running. It also keeps Running() from being asked without a process
    // handle.
    P->Owned_ = false;
    if (!P->FindWindows(0, TimeoutMs)) return nullptr;
    return P;
}

bool QuenrelProcess::FindWindows(DWORD Pid, DWORD TimeoutMs)
{
    HWND Found = nullptr;
    WaitUntil(
        [&] {
            Found = FindVisibleWindow(Pid, L"TForm1");
            // Ends the wait early when the started process has already exited. Attach has no
            // process handle yet, so there the time limit alone ends it.
            return Found != nullptr || (Info_.hProcess && !Running());
        },
        TimeoutMs);
    if (!Found) return false;
    Form = Found;
    // The Attach case: the window tells which process it belongs to, and the handle opened here
    // serves RemoteMemory and the waits. hThread stays null.
    if (!Info_.hProcess) {
        GetWindowThreadProcessId(Form, &Info_.dwProcessId);
        Info_.hProcess = OpenProcess(PROCESS_ALL_ACCESS, FALSE, Info_.dwProcessId);
        if (!Info_.hProcess) return false;
    }
    Owner = GetWindow(Form, GW_OWNER);
    // Walks the form's direct children, not deeper ones. If two share a class, the later one
    // replaces the earlier. A null Log, Start, Combo or Display does not make this method fail.
    for (HWND C = GetWindow(Form, GW_CHILD); C; C = GetWindow(C, GW_HWNDNEXT)) {
        std::wstring Class = Lower(ClassOf(C));
        if (Class == L"edit") Log = C;
        else if (Class == L"button") Start = C;
        else if (Class == L"comboboxex32") Combo = C;
        else if (Class == L"systreeview32") Tree = C;
    }
    // At 120 DPI the target is (110, 10), so a corner from 107 to 113 across and 7 to 13 down is
    // accepted.
    Display = ChildNear(L"Static", AtScreenDpi(88), AtScreenDpi(8), 3);
    // The tree is filled before the window shows; wait for the root's folders all the same.
    return WaitUntil([&] { return TreeRoot() && !TreeChildren(TreeRoot()).empty(); }, 20000);
}

QuenrelProcess::~QuenrelProcess()
{
    if (Owned_ && Running()) {
        // Asks the program to close as a user would, and ends it by force if it is still there
        // after 30 seconds. A WM_CLOSE that was posted does not block this thread, so WaitForExit
        // can handle messages meanwhile.
        PostMessageW(Form, WM_CLOSE, 0, 0);
        if (!WaitForExit(30000)) TerminateProcess(Info_.hProcess, 1);
    }
    if (Info_.hThread) CloseHandle(Info_.hThread);
    // Closing the handle does not end the process, so an attached program runs on.
    if (Info_.hProcess) CloseHandle(Info_.hProcess);
}

bool QuenrelProcess::WaitForExit(DWORD TimeoutMs)
{
    DWORD Start = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 0x20, or 32 ms.
        DWORD Elapsed = GetTickCount() - Start;
        if (Elapsed > TimeoutMs) return false;
        // The check above keeps the remaining time from going below zero. The result is
        // WAIT_OBJECT_0 when the process has ended and one more when a message is waiting.
        DWORD R = MsgWaitForMultipleObjects(1, &Info_.hProcess, FALSE, TimeoutMs - Elapsed, QS_ALLINPUT);
        if (R == WAIT_OBJECT_0) return true;
        if (R != WAIT_OBJECT_0 + 1) return false;
        // PeekMessageW also delivers messages sent by other threads, so a WM_COPYDATA reaches the
        // sink here. Without this loop its sender would stay blocked and the process might not get
        // to its end.
        MSG Msg;
        while (PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&Msg);
    }
}

// Gives STILL_ACTIVE (259) while the process runs, so wait for its end first.
DWORD QuenrelProcess::ExitCode() const
{
    DWORD Code = 0;
    GetExitCodeProcess(Info_.hProcess, &Code);
    return Code;
}

HWND QuenrelProcess::ChildAt(const wchar_t* Class, int X, int Y) const
{
    for (HWND C = GetWindow(Form, GW_CHILD); C; C = GetWindow(C, GW_HWNDNEXT)) {
        RECT R = BoundsInParent(C);
        if (Lower(ClassOf(C)) == Lower(Class) && R.left == X && R.top == Y) return C;
    }
    return nullptr;
}

// Slack limits each axis by itself; among the children left, the smallest sum of both distances
// wins and a tie keeps the earlier one. For (110, 10) with slack 3, (112, 11) scores 3 and beats
// (113, 13) with 6, while (114, 10) is out.
HWND QuenrelProcess::ChildNear(const wchar_t* Class, double X, double Y, int Slack) const
{
    HWND Nearest = nullptr;
    double Best = 0;
    for (HWND C = GetWindow(Form, GW_CHILD); C; C = GetWindow(C, GW_HWNDNEXT)) {
        if (Lower(ClassOf(C)) != Lower(Class)) continue;
        RECT R = BoundsInParent(C);
        double Dx = std::abs(R.left - X), Dy = std::abs(R.top - Y);
        if (Dx > Slack || Dy > Slack) continue;
        if (!Nearest || Dx + Dy < Best) {
            Nearest = C;
            Best = Dx + Dy;
        }
    }
    return Nearest;
}

// A timeout ends just the waiting: a command that has begun goes on in the other process.
bool QuenrelProcess::ClickStart(DWORD TimeoutMs)
{
    DWORD_PTR R = 0;
    return SendMessageTimeoutW(Start, BM_CLICK, 0, 0, SMTO_NORMAL, TimeoutMs, &R) != 0;
}

void QuenrelProcess::PressStart() { PostMessageW(Start, BM_CLICK, 0, 0); }

bool QuenrelProcess::WaitForLines(size_t Count, DWORD TimeoutMs) const
{
    return WaitUntil([&] { return LogLines().size() >= Count; }, TimeoutMs);
}

namespace {

// Asks the tests' DLL inside the process a question about Control; its answer, empty when none came.
std::vector<uint8_t> AskInside(const QuenrelProcess& App, const wchar_t* Question, HWND Control)
{
    // RegisterWindowMessageW gives the same number for the same string in all processes of the
    // session, so both sides agree on it. The number is also the tag under which the answer is
    // looked up.
    const UINT Message = RegisterWindowMessageW(Question);
    // The hook must be in before the question is sent, and it stays until the answer has been
    // read.
    LogCaptureHook Hook(App.ThreadId());
    if (!Hook.Installed()) return {};
    CopyDataSink Sink;
    // The DLL answers while the form handles the message, so the answer is in when this returns.
    DWORD_PTR Ignored = 0;
    SendMessageTimeoutW(App.Form, Message, reinterpret_cast<WPARAM>(Control), reinterpret_cast<LPARAM>(Sink.Handle()),
                        SMTO_NORMAL, 10000, &Ignored);
    return Sink.Get(Message);
}

}  // namespace

LOGFONTW QuenrelProcess::FontOf(HWND Control) const
{
    LOGFONTW Lf = {};
    std::vector<uint8_t> Data = AskInside(*this, DescribeFontMessageName, Control);
    // An answer of another size, or none, leaves the font all zero, which is how a caller
    // recognises failure.
    if (Data.size() == sizeof Lf) memcpy(&Lf, Data.data(), sizeof Lf);
    return Lf;
}

std::vector<double> QuenrelProcess::TextChanges(HWND Control) const
{
    std::vector<uint8_t> Data = AskInside(*this, TextChangesMessageName, Control);
    // The answer is a plain array of doubles; leftover bytes are dropped, so 20 bytes give 2
    // times.
    std::vector<double> Times(Data.size() / sizeof(double));
    if (!Times.empty()) memcpy(Times.data(), Data.data(), Times.size() * sizeof(double));
    return Times;
}

// ---------------------------------------------------------------------------------------

namespace {

// Item (a TVITEMW or a COMBOBOXEXITEMW) asked for with Message, its text into room beside it
// inside the other process; Item as the control filled it in. False when there is no such item.
template <class ItemType>
bool ItemWithText(HANDLE Process, HWND Control, UINT Message, ItemType& Item, std::wstring& Text)
{
    const size_t Chars = 520;
    // One block holds the item first and the text right behind it, so sizeof(ItemType) is the
    // offset of the text for both pszText and the later Read.
    RemoteMemory Mem(Process, sizeof(ItemType) + Chars * sizeof(wchar_t));
    Item.pszText = reinterpret_cast<wchar_t*>(Mem.Param(sizeof(ItemType)));
    Item.cchTextMax = static_cast<int>(Chars);
    Mem.Write(&Item, sizeof Item);
    if (!SendMessageW(Control, Message, 0, Mem.Param())) return false;
    // Brings back the fields the control filled in, such as iIndent. Item.pszText still holds an
    // address of the other process, and the block is freed on return, so callers use Text instead.
    Item = Mem.ReadAs<ItemType>();
    std::wstring Buffer(Chars, L'\0');
    Mem.Read(&Buffer[0], Chars * sizeof(wchar_t), sizeof(ItemType));
    // Cuts at the terminator; wcsnlen's limit covers a buffer filled to the end.
    Text = Buffer.substr(0, wcsnlen(Buffer.c_str(), Chars));
    return true;
}

}  // namespace

HTREEITEM QuenrelProcess::TreeRoot() const
{
    return reinterpret_cast<HTREEITEM>(SendMessageW(Tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
}

HTREEITEM QuenrelProcess::TreeSelection() const
{
    return reinterpret_cast<HTREEITEM>(SendMessageW(Tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

// Lists items already in the control, in their order; an item without children gives an empty
// vector.
std::vector<HTREEITEM> QuenrelProcess::TreeChildren(HTREEITEM Item) const
{
    std::vector<HTREEITEM> Out;
    for (auto C = reinterpret_cast<HTREEITEM>(
             SendMessageW(Tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(Item)));
         C;
         C = reinterpret_cast<HTREEITEM>(SendMessageW(Tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(C))))
        Out.push_back(C);
    return Out;
}

std::wstring QuenrelProcess::TreeText(HTREEITEM Item) const
{
    TVITEMW Tv = {};
    Tv.mask = TVIF_TEXT | TVIF_HANDLE;
    Tv.hItem = Item;
    std::wstring Text;
    return ItemWithText(Info_.hProcess, Tree, TVM_GETITEMW, Tv, Text) ? Text : std::wstring();
}

UINT QuenrelProcess::TreeState(HTREEITEM Item) const
{
    return static_cast<UINT>(SendMessageW(Tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(Item), 0xFFFF));
}

void QuenrelProcess::TreeSelect(HTREEITEM Item)
{
    SendMessageW(Tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item));
}

void QuenrelProcess::TreeExpand(HTREEITEM Item)
{
    // On an expanded item the right-arrow key would move the selection to its first child instead.
    if (TreeState(Item) & TVIS_EXPANDED) return;
    // The key acts on the selected item, so the selection has to move first. The keys are sent,
    // not posted, so the control has handled them when this returns.
    TreeSelect(Item);
    SendMessageW(Tree, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageW(Tree, WM_KEYUP, VK_RIGHT, 0);
}

HTREEITEM QuenrelProcess::TreeFind(HTREEITEM Parent, const std::wstring& Text) const
{
    for (HTREEITEM C : TreeChildren(Parent))
        if (Lower(TreeText(C)) == Lower(Text)) return C;
    return nullptr;
}

HTREEITEM QuenrelProcess::TreeSelectPath(const std::string& Path)
{
    std::wstring Wide = Widen(Path);
    wchar_t Long[MAX_PATH] = {};
    // Turns short names into the long ones the tree is searched for, as in PROGRA~1 to Program
    // Files. A result of zero, as for a path that does not exist, keeps Path as given.
    if (GetLongPathNameW(Wide.c_str(), Long, MAX_PATH)) Wide = Long;
    // A path without a drive letter, such as a network share, cannot be reached from the drive
    // entries.
    if (Wide.size() < 2 || Wide[1] != L':') return nullptr;

    HTREEITEM Item = nullptr;
    for (HTREEITEM C : TreeChildren(TreeRoot()))
        if (IsDriveEntry(TreeText(C), Wide[0])) Item = C;
    if (!Item) return nullptr;

    // Skips "C:\". For "C:\Work\In", Name is characters 3 to 6, "Work", then 8 to 9, "In", and Pos
    // ends at 11. For "C:\" alone the loop does not run and the drive itself is selected.
    size_t Pos = 3;
    while (Pos < Wide.size()) {
        size_t End = Wide.find(L'\\', Pos);
        if (End == std::wstring::npos) End = Wide.size();
        std::wstring Name = Wide.substr(Pos, End - Pos);
        Pos = End + 1;
        // Doubled or trailing backslashes give empty names, which are no step in the tree.
        if (Name.empty()) continue;
        // TreeFind sees just what the control already holds, so a tree that fills a folder when it
        // is expanded needs this step first.
        TreeExpand(Item);
        HTREEITEM Next = TreeFind(Item, Name);
        if (!Next) return nullptr;
        Item = Next;
    }
    // Up to here the selection was at most on the parent, because TreeExpand selects what it
    // opens.
    TreeSelect(Item);
    return Item;
}

RECT QuenrelProcess::TreeItemRect(HTREEITEM Item) const
{
    RemoteMemory Mem(Info_.hProcess, sizeof(RECT));
    // TVM_GETITEMRECT takes the item in the rectangle's first bytes.
    Mem.Write(&Item, sizeof Item);
    // TRUE asks for the rectangle of the item's text alone, not the whole row; it is in the tree's
    // client coordinates.
    SendMessageW(Tree, TVM_GETITEMRECT, TRUE, Mem.Param());
    return Mem.ReadAs<RECT>();
}

// ---------------------------------------------------------------------------------------

int QuenrelProcess::ComboCount() const { return static_cast<int>(SendMessageW(Combo, CB_GETCOUNT, 0, 0)); }

int QuenrelProcess::ComboSelection() const { return static_cast<int>(SendMessageW(Combo, CB_GETCURSEL, 0, 0)); }

ComboEntry QuenrelProcess::ComboItem(int Index) const
{
    COMBOBOXEXITEMW Cb = {};
    Cb.mask = CBEIF_TEXT | CBEIF_INDENT;
    Cb.iItem = Index;
    ComboEntry Entry;
    // When there is no such item, the entry keeps its empty text and an indent of 0.
    if (ItemWithText(Info_.hProcess, Combo, CBEM_GETITEMW, Cb, Entry.Text)) Entry.Indent = Cb.iIndent;
    return Entry;
}

std::vector<ComboEntry> QuenrelProcess::ComboItems() const
{
    std::vector<ComboEntry> Out;
    for (int I = 0, N = ComboCount(); I < N; ++I) Out.push_back(ComboItem(I));
    return Out;
}

std::wstring QuenrelProcess::ComboEditText() const { return TextOf(ComboEdit()); }

HWND QuenrelProcess::ComboEdit() const
{
    return reinterpret_cast<HWND>(SendMessageW(Combo, CBEM_GETEDITCONTROL, 0, 0));
}

// GetFocus would see just the calling thread's own focus, so the target thread is asked by its id.
HWND QuenrelProcess::FocusedWindow() const
{
    GUITHREADINFO Info = {};
    Info.cbSize = sizeof Info;
    return GetGUIThreadInfo(ThreadId(), &Info) ? Info.hwndFocus : nullptr;
}

bool QuenrelProcess::ComboType(const std::wstring& Text)
{
    // Posted, like the keyboard's and the mouse's messages, so that they arrive in order.
    HWND Edit = ComboEdit();
    PostMessageW(Edit, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    PostMessageW(Edit, WM_LBUTTONUP, 0, 0);
    // From 0 to -1 selects all the text, so the first character typed replaces it.
    PostMessageW(Edit, EM_SETSEL, 0, -1);
    // With nothing to type, no character would replace the selection, so a backspace deletes it.
    if (Text.empty()) PostMessageW(Edit, WM_CHAR, VK_BACK, 0);
    for (wchar_t C : Text) PostMessageW(Edit, WM_CHAR, C, 0);
    // Posting returns before the field has handled anything, so wait until the focus and the whole
    // text are there.
    return WaitUntil([&] { return FocusedWindow() == Edit && ComboEditText() == Text; }, 10000);
}

namespace {

// The key's lParam as the keyboard gives it: repeat count 1, its scan code; released for WM_KEYUP.
const LPARAM ReturnDown = 0x001C0001, ReturnUp = static_cast<LPARAM>(0xC01C0001);

}  // namespace

void QuenrelProcess::ComboEnter()
{
    PostMessageW(ComboEdit(), WM_KEYDOWN, VK_RETURN, ReturnDown);
    PostMessageW(ComboEdit(), WM_KEYUP, VK_RETURN, ReturnUp);
}

void QuenrelProcess::ComboEnterToTheControl()
{
    SendMessageW(ComboEdit(), WM_KEYDOWN, VK_RETURN, ReturnDown);
    SendMessageW(ComboEdit(), WM_KEYUP, VK_RETURN, ReturnUp);
}

void QuenrelProcess::ComboChoose(int Index)
{
    // Every step is a choice the form follows (the list may be rebuilt), so aim by text.
    std::wstring Target = ComboItem(Index).Text;
    // The extended combo box wraps an ordinary one, and that inner control takes the arrow keys.
    HWND Inner = reinterpret_cast<HWND>(SendMessageW(Combo, CBEM_GETCOMBOCONTROL, 0, 0));
    // One key press a turn, with everything read anew: from entry 2 to entry 5 takes three times
    // VK_DOWN. The limit of 100 ends the loop if the selection never gets there, without telling
    // the caller.
    for (int Step = 0; Step < 100; ++Step) {
        int Current = ComboSelection();
        // The index is -1 while nothing is selected; any entry found is then greater, so the key
        // below is VK_DOWN.
        if (Current >= 0 && ComboItem(Current).Text == Target) return;
        int Wanted = -1;
        std::vector<ComboEntry> Items = ComboItems();
        for (size_t I = 0; I < Items.size(); ++I)
            if (Items[I].Text == Target) Wanted = static_cast<int>(I);
        // The target has gone from a rebuilt list, so the selection stays where the last step left
        // it.
        if (Wanted < 0) return;
        WPARAM Key = Wanted > Current ? VK_DOWN : VK_UP;
        SendMessageW(Inner, WM_KEYDOWN, Key, 0);
        SendMessageW(Inner, WM_KEYUP, Key, 0);
    }
}

// ---------------------------------------------------------------------------------------

bool IsDriveEntry(const std::wstring& Text, wchar_t Letter)
{
    std::wstring Upper = Text;
    for (wchar_t& C : Upper)
        if (C >= L'a' && C <= L'z') C = static_cast<wchar_t>(C - L'a' + L'A');
    wchar_t L = (Letter >= L'a' && Letter <= L'z') ? static_cast<wchar_t>(Letter - L'a' + L'A') : Letter;
    return Upper.find(std::wstring(L"(") + L + L":)") != std::wstring::npos;
}

namespace {}  // namespace

// ---------------------------------------------------------------------------------------

LogCaptureHook::LogCaptureHook(DWORD ThreadId)
{
    std::wstring Dll = Widen(ExeFolder()) + L"\\quenrel_logcapture.dll";
    Module_ = LoadLibraryW(Dll.c_str());
    // A failure here or below does not throw; it leaves Hook_ null, and callers ask Installed().
    if (!Module_) return;
    auto Proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(Module_, "CaptureCallWndProc")));
    // A hook on a thread of another process needs its procedure in a DLL, which Windows loads into
    // that process.
    if (Proc) Hook_ = SetWindowsHookExW(WH_CALLWNDPROC, Proc, Module_, ThreadId);
}

LogCaptureHook::~LogCaptureHook()
{
    // The hook goes before the library, because its procedure lives in that module.
    if (Hook_) UnhookWindowsHookEx(Hook_);
    if (Module_) FreeLibrary(Module_);
}

}  // namespace quenrel::test
