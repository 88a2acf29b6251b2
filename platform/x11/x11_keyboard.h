#pragma once
// The keyboard facility on X11: passive grabs block the keys the handler
// may swallow, XRecord observes everything else (passing keys, hotkeys,
// clicks), XTest types the result. All key handling runs on one event
// thread, in the order the server processed the keys.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "keyboard/hotkey.h"
#include "keyboard/keyboard_facility.h"

namespace kalamora {

class X11Keyboard : public KeyboardFacility {
public:
    // Connects to $DISPLAY; null (with the reason in why) when there is no
    // X server or it lacks XTest, XRecord or XKB.
    static std::unique_ptr<X11Keyboard> open(std::string* why = nullptr);
    ~X11Keyboard() override;

    bool is_key_down(const std::string& name) override;
    bool is_caps_lock_on() override;
    void tap_key(const std::string& name) override;
    void type_text(const std::string& text) override;
    void erase_and_type(std::size_t count, const std::string& text) override;
    void install_key_hook(KeyHook handler, CaretMovedHook on_caret_moved) override;
    void set_blocking(bool enabled) override;
    void register_hotkey(const std::string& hotkey, HotkeyCallback callback) override;
    void unregister_hotkey(const std::string& hotkey) override;
    void shutdown() override;

    // Runs fn on the event thread and waits for it (tests).
    void run_on_event_thread(const std::function<void()>& fn);

    struct Impl;

private:
    explicit X11Keyboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kalamora
