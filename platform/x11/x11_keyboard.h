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

class X11Keyboard final : public KeyboardFacility {
public:
    // Connects to $DISPLAY; null (with the reason in why) when there is no
    // X server or it lacks XTest, XRecord or XKB.
    static std::unique_ptr<X11Keyboard> open(std::string* why = nullptr);
    ~X11Keyboard() override;

    void start(FailureReporter report_failure) override;
    void set_telugu(bool on) override;
    void register_hotkey(const Hotkey& hotkey, HotkeyCallback callback) override;
    void unregister_hotkey(const Hotkey& hotkey) override;
    void set_suggester(std::shared_ptr<const Suggester> suggester, SuggestionOptions options) override;
    void set_suggestion_listener(SuggestionListener listener) override;
    void set_typing_way(TypingWayChooser chooser) override;
    void shutdown() override;

    // Runs fn on the event thread and waits for it (tests).
    void run_on_event_thread(const std::function<void()>& fn);
    // Whether a word is being composed (tests).
    bool is_composing();

    struct Impl;

private:
    explicit X11Keyboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kalamora
