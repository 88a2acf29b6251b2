/*
 * Forwards keys to one KeyHandler kept behind a private pointer and narrows its answer to whether
 * the key passes and whether the word ended. The engine calls handle() first and then reads word()
 * and suggestions(), which show the handler's state after that key.
 */
#include "platform/ibus/word_composer.h"

namespace kalamora {

// The handler's erase-and-type answer is not used here: the engine shows
// the word as pre-edit text instead.
struct WordComposer::Impl {
    KeyHandler handler;
    explicit Impl(FailureReporter report) : handler(std::move(report)) {}
};

WordComposer::WordComposer(FailureReporter report_failure) : impl_(std::make_unique<Impl>(std::move(report_failure))) {}
// Defined here, where Impl is complete: unique_ptr cannot delete an incomplete type, so a default
// in the header would not compile.
WordComposer::~WordComposer() = default;

ComposeDecision WordComposer::handle(const KeyEvent& event) noexcept {
    const KeyDecision d = impl_->handler.handle_key_event(event);
    ComposeDecision out;
    out.pass = d.pass;
    out.ends_word = d.ends_word;
    return out;
}

void WordComposer::set_telugu(bool on) { impl_->handler.set_telugu(on); }
bool WordComposer::telugu_on() const { return impl_->handler.telugu_on(); }
void WordComposer::end_word() { impl_->handler.end_word(); }
bool WordComposer::composing() const { return impl_->handler.buffer().is_active(); }
std::string WordComposer::word() const { return impl_->handler.buffer().get_telugu(); }

void WordComposer::set_suggester(std::shared_ptr<const Suggester> suggester, SuggestionOptions options) {
    impl_->handler.set_suggester(std::move(suggester), options);
}
const SuggestionList& WordComposer::suggestions() const { return impl_->handler.suggestions(); }

std::string WordComposer::pick(std::size_t index) noexcept {
    const KeyDecision d = impl_->handler.pick_suggestion(index);
    // A pass means the handler picked nothing, so there is no text to commit.
    if (d.pass) return {};
    return d.text;
}

}  // namespace kalamora
