#pragma once
// Small owners for the Win32 and COM resources the window uses, one type per kind.
#include <windows.h>
#include <shlobj.h>

#include <utility>

namespace quenrel {

// A COM interface pointer, released once.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& Other) noexcept : P_(std::exchange(Other.P_, nullptr)) {}
    ComPtr& operator=(ComPtr&& Other) noexcept { Reset(std::exchange(Other.P_, nullptr)); return *this; }
    ~ComPtr() { Reset(); }

    T* Get() const { return P_; }
    T* operator->() const { return P_; }
    explicit operator bool() const { return P_ != nullptr; }
    // For out-parameters: releases what is held first.
    T** Put() { Reset(); return &P_; }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    void Reset(T* P = nullptr) { if (P_) P_->Release(); P_ = P; }

    template <class U>
    ComPtr<U> As(REFIID Iid) const {
        ComPtr<U> Out;
        if (P_) P_->QueryInterface(Iid, Out.PutVoid());
        return Out;
    }

private:
    T* P_ = nullptr;
};

// An item identifier list from the shell's allocator.
class Pidl {
public:
    Pidl() = default;
    explicit Pidl(PIDLIST_ABSOLUTE P) : P_(P) {}
    Pidl(const Pidl&) = delete;
    Pidl& operator=(const Pidl&) = delete;
    Pidl(Pidl&& Other) noexcept : P_(std::exchange(Other.P_, nullptr)) {}
    Pidl& operator=(Pidl&& Other) noexcept { Reset(std::exchange(Other.P_, nullptr)); return *this; }
    ~Pidl() { Reset(); }

    PIDLIST_ABSOLUTE Get() const { return P_; }
    explicit operator bool() const { return P_ != nullptr; }
    PIDLIST_ABSOLUTE* Put() { Reset(); return &P_; }
    // Hands ownership to the caller (a tree item's lParam, freed in TVN_DELETEITEM).
    PIDLIST_ABSOLUTE Release() { return std::exchange(P_, nullptr); }
    void Reset(PIDLIST_ABSOLUTE P = nullptr) { if (P_) CoTaskMemFree(P_); P_ = P; }
    Pidl Clone() const { return Pidl(P_ ? ILCloneFull(P_) : nullptr); }

private:
    PIDLIST_ABSOLUTE P_ = nullptr;
};

class PopupMenu {
public:
    PopupMenu() : H_(CreatePopupMenu()) {}
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;
    ~PopupMenu() { if (H_) DestroyMenu(H_); }
    HMENU Get() const { return H_; }

private:
    HMENU H_;
};

class Font {
public:
    Font() = default;
    explicit Font(HFONT H) : H_(H) {}
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    Font(Font&& Other) noexcept : H_(std::exchange(Other.H_, nullptr)) {}
    Font& operator=(Font&& Other) noexcept { std::swap(H_, Other.H_); return *this; }
    ~Font() { if (H_) DeleteObject(H_); }
    HFONT Get() const { return H_; }

private:
    HFONT H_ = nullptr;
};

// Joins the thread to a single-threaded apartment with OLE on top (the shell's context
// menus use OLE drag and drop and the clipboard), for the life of the object.
class OleApartment {
public:
    OleApartment() : Result_(OleInitialize(nullptr)) {}
    OleApartment(const OleApartment&) = delete;
    OleApartment& operator=(const OleApartment&) = delete;
    ~OleApartment() { if (Ok()) OleUninitialize(); }
    bool Ok() const { return SUCCEEDED(Result_); }
    HRESULT Result() const { return Result_; }

private:
    HRESULT Result_;
};

} // namespace quenrel
