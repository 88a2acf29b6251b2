#pragma once
// Owned Windows handles, given back by their owner on whichever thread
// destroys it (a hook by the thread that set it).
#include <windows.h>

#include <utility>

namespace kalamora::win {

template <class H, BOOL(WINAPI* Close)(H)>
class Owned {
public:
    Owned() = default;
    explicit Owned(H h) : h_(h) {}
    Owned(Owned&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Owned& operator=(Owned&& o) noexcept {
        reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    void reset(H h = nullptr) noexcept {
        if (h_) Close(h_);
        h_ = h;
    }
    H get() const { return h_; }
    H release() noexcept { return std::exchange(h_, nullptr); }
    explicit operator bool() const { return h_ != nullptr; }

private:
    H h_ = nullptr;
};

using UniqueHandle = Owned<HANDLE, CloseHandle>;
using UniqueHook = Owned<HHOOK, UnhookWindowsHookEx>;
using UniqueWinEventHook = Owned<HWINEVENTHOOK, UnhookWinEvent>;

}  // namespace kalamora::win
