#pragma once
// The keyboard facility on X11: passive grabs block the keys the handler
// may swallow, XRecord observes everything else (passing keys, hotkeys,
// clicks), XTest types the result. All key handling runs on one event
// thread, in the order the server processed the keys; the public calls may
// come from any thread.
#include <memory>
#include <string>

#include "keyboard/keyboard_facility.h"

namespace kalamora {

struct X11KeyboardTesting;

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

    struct Impl;

private:
    friend struct X11KeyboardTesting;
    explicit X11Keyboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kalamora
