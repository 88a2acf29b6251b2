// The ordered queue of what we type, sent through a sink; event thread.
#include "platform/x11/output_queue.h"

#include <X11/keysym.h>

#include "engine/utf8.h"
#include "platform/x11/keysym_names.h"

namespace kalamora::x11 {

void OutputQueue::queue(const Batch& batch) {
    // Backspace goes through a key of ours too: the real one is grabbed,
    // and our own keys must never meet our grabs.
    outbox_.insert(outbox_.end(), batch.backspaces, Item{XK_BackSpace, true});
    if (auto text = utf8::decode(batch.text)) {
        for (char32_t cp : *text) outbox_.push_back({keysym_for(cp), true});
    }
    for (KeySym sym : batch.resend) outbox_.push_back({sym, true});
}

void OutputQueue::set_word_end(const Batch& batch, Clock::time_point now) {
    word_end_ = batch;
    word_end_since_ = now;
}

bool OutputQueue::take_echo(KeyCode kc, KeySym* expected) {
    auto echo = echoes_.find(kc);
    if (echo == echoes_.end() || echo->second.empty()) return false;
    if (expected) *expected = echo->second.front();
    echo->second.pop_front();
    if (echo->second.empty()) echoes_.erase(echo);
    return true;
}

void OutputQueue::echo_read(KeyCode kc, bool right) {
    if (!awaiting_ || kc != awaiting_key_) return;  // one waited for no longer: what followed is sent
    awaiting_ = false;
    if (!right) outbox_.push_front({last_real_sym_, false});
}

void OutputQueue::send_key(const OutputSink& sink, KeyCode kc, bool press, bool shared) {
    injections_.record(kc, press, Clock::now(), shared);
    sink.send(kc, press);
    ++sent_events_;
}

// The level modifiers go down before the key, in the same stream, so the
// server gives the key exactly this level. They stay down across the next
// keys on the same level and go up before anything else (and at the end of
// each run of typing): every modifier event is work for the server and for
// every application watching the keyboard.
void OutputQueue::hold_level(const OutputSink& sink, unsigned wanted) {
    if (wanted == level_held_ || !level_keys_) return;
    for (auto it = level_keys_->rbegin(); it != level_keys_->rend(); ++it) {
        if ((level_held_ & it->first) && !(wanted & it->first)) send_key(sink, it->second, false);
    }
    for (const auto& [mod, kc] : *level_keys_) {
        if (!(level_held_ & mod) && (wanted & mod)) send_key(sink, kc, true);
    }
    level_held_ = wanted;
}

void OutputQueue::pump(const OutputSink& sink, const Facts& facts, Clock::time_point now) {
    waits_for_level_shift_ = false;
    if (awaiting_ && now - awaiting_since_ < ECHO_WAIT) return;
    awaiting_ = false;
    if (facts.hotkey_held) return;
    if (!word_end_.empty()) {
        // The record stream reports a release before the server has
        // processed it: the server is asked whether the chord is still down.
        const bool wait = facts.chord_down_now && facts.chord_down_now() && now - word_end_since_ < HELD_KEYS_WAIT;
        if (wait) return;
        queue(word_end_);
        word_end_ = Batch{};
    }
    if (outbox_.empty()) return;
    if (facts.level_shift_down_now && facts.level_shift_down_now()) {
        waits_for_level_shift_ = true;
        return;
    }
    // Only a record stream that has gone quiet lost our events: a busy one
    // may report them seconds late, and forgetting them then would take our
    // own keys for the user's.
    if (facts.record_quiet) injections_.expire(now);
    // Never leaves a level modifier down, whatever happens in between.
    struct LevelRelease {
        OutputQueue* self;
        const OutputSink& sink;
        ~LevelRelease() {
            self->hold_level(sink, 0);
            sink.flush();
        }
    } release{this, sink};
    while (!outbox_.empty()) {
        const Item item = outbox_.front();
        const Place place = sink.place(item.sym, item.anywhere);
        if (!place.keycode) break;  // every place still has keys on the way: resumed when they arrive
        if (place.mods) last_level_press_ = Clock::now();
        hold_level(sink, place.mods);
        send_key(sink, place.keycode, true, place.real);
        send_key(sink, place.keycode, false, place.real);
        outbox_.pop_front();
        if (place.real) {
            // Our grab of it gives it back at once, in order: read then
            // whether it typed what it was sent for.
            echoes_[place.keycode].push_back(item.sym);
            awaiting_ = true;
            awaiting_key_ = place.keycode;
            awaiting_since_ = now;
            last_real_sym_ = item.sym;
            break;
        }
    }
}

}  // namespace kalamora::x11
