#include "platform/ibus/word_composer.h"

#include "engine/buffer.h"
#include "keyboard/key_handler.h"
#include "keyboard/keyboard_facility.h"
#include "keyboard/key_names.h"

namespace kalamora {
namespace {

// What the handler asks of a facility, answered from the event itself; the
// handler's erase-and-type output is not used here (pre-edit instead).
class EventFacility final : public KeyboardFacility {
public:
    Modifiers held;
    bool caps = false;

    bool is_key_down(const std::string& name) override {
        if (name == keys::ctrl) return held.ctrl;
        if (name == keys::alt) return held.alt;
        if (name == keys::shift) return held.shift;
        if (name == keys::win) return held.win;
        return false;
    }
    bool is_caps_lock_on() override { return caps; }
    void tap_key(const std::string&) override {}
    void type_text(const std::string&) override {}
    void erase_and_type(std::size_t, const std::string&) override {}
    void install_key_hook(KeyHook, CaretMovedHook) override {}
    void register_hotkey(const std::string&, HotkeyCallback) override {}
    void unregister_hotkey(const std::string&) override {}
};

}  // namespace

struct WordComposer::Impl {
    std::atomic<bool> telugu{false};
    TypingBuffer buffer;
    EventFacility facility;
    KeyHandler handler;
    explicit Impl(FailureReporter report) : handler(telugu, buffer, facility, std::move(report)) {}
};

WordComposer::WordComposer(FailureReporter report_failure)
    : impl_(std::make_unique<Impl>(std::move(report_failure))) {}
WordComposer::~WordComposer() = default;

ComposeDecision WordComposer::handle(const KeyEvent& event, const Modifiers& held, bool caps_lock) noexcept {
    ComposeDecision d;
    try {
        impl_->facility.held = held;
        impl_->facility.caps = caps_lock;
        const bool was_active = impl_->buffer.is_active();
        d.pass = impl_->handler.handle_key_event(event);
        d.ends_word = was_active && !impl_->buffer.is_active() && d.pass;
    } catch (...) {
        d = ComposeDecision{};
    }
    return d;
}

void WordComposer::set_telugu(bool on) {
    impl_->telugu = on;
    impl_->buffer.commit();
}

bool WordComposer::telugu_on() const { return impl_->telugu.load(); }
void WordComposer::end_word() { impl_->buffer.commit(); }
bool WordComposer::composing() const { return impl_->buffer.is_active(); }
std::string WordComposer::word() const { return impl_->buffer.get_telugu(); }

}  // namespace kalamora
