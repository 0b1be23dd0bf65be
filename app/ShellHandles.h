#pragma once
// Owners for the shell, GDI and COM resources the window uses, one type per kind: handles
// in the family of win32/Handles.h, COM interfaces their own.
#include <windows.h>
#include <shlobj.h>

#include <utility>

#include "win32/Handles.h"

namespace quenrel {

// A COM interface pointer, released once.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& Other) noexcept : P_(std::exchange(Other.P_, nullptr)) {}
    ComPtr& operator=(ComPtr&& Other) noexcept
    {
        Reset(std::exchange(Other.P_, nullptr));
        return *this;
    }
    ~ComPtr() { Reset(); }

    T* Get() const { return P_; }
    T* operator->() const { return P_; }
    explicit operator bool() const { return P_ != nullptr; }
    // For out-parameters: releases what is held first.
    T** Put()
    {
        Reset();
        return &P_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    void Reset(T* P = nullptr)
    {
        if (P_) P_->Release();
        P_ = P;
    }

    template <class U>
    ComPtr<U> As(REFIID Iid) const
    {
        ComPtr<U> Out;
        if (P_) P_->QueryInterface(Iid, Out.PutVoid());
        return Out;
    }

private:
    T* P_ = nullptr;
};

// An item identifier list from the shell's allocator.
struct PidlTraits {
    using Type = PIDLIST_ABSOLUTE;
    static PIDLIST_ABSOLUTE Invalid() { return nullptr; }
    static void Close(PIDLIST_ABSOLUTE P) { CoTaskMemFree(P); }
};
using Pidl = UniqueHandle<PidlTraits>;

struct MenuTraits {
    using Type = HMENU;
    static HMENU Invalid() { return nullptr; }
    static void Close(HMENU H) { DestroyMenu(H); }
};
using PopupMenu = UniqueHandle<MenuTraits>;

struct FontTraits {
    using Type = HFONT;
    static HFONT Invalid() { return nullptr; }
    static void Close(HFONT H) { DeleteObject(H); }
};
using Font = UniqueHandle<FontTraits>;

// Joins the thread to a single-threaded apartment with OLE on top (the shell's context
// menus use OLE drag and drop and the clipboard), for the life of the object.
class OleApartment {
public:
    OleApartment() : Result_(OleInitialize(nullptr)) {}
    OleApartment(const OleApartment&) = delete;
    OleApartment& operator=(const OleApartment&) = delete;
    ~OleApartment()
    {
        if (Ok()) OleUninitialize();
    }
    bool Ok() const { return SUCCEEDED(Result_); }
    HRESULT Result() const { return Result_; }

private:
    HRESULT Result_;
};

}  // namespace quenrel
