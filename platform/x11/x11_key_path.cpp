// One key's way through the X11 facility, on the event thread: the record
// stream's events, the grabbed presses and clicks, and what gets typed.
#include <X11/Xproto.h>
#include <poll.h>

#include "keyboard/key_names.h"
#include "platform/x11/keysym_names.h"
#include "platform/x11/x11_keyboard_impl.h"
#include "system/error_text.h"

namespace kalamora {

using namespace x11;

void X11Keyboard::Impl::on_record(XPointer closure, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<Impl*>(closure);
    if (data->category == XRecordFromServer && data->data_len > 0) {
        const auto* ev = reinterpret_cast<const xEvent*>(data->data);
        self->on_device_event(ev->u.u.type & 0x7F, ev->u.u.detail, ev->u.keyButtonPointer.time);
    }
    XRecordFreeData(data);
}

void X11Keyboard::Impl::on_device_event(int type, unsigned detail, Time time) {
    const auto kc = static_cast<KeyCode>(detail);
    const RecordStream::Facts facts{keymap.owns(kc), typing.holds(kc), injections.empty() && out.empty(),
                                    out.sent_events()};
    switch (record.on_event(type, detail, time, injections, facts)) {
        case Recorded::our_press:
        case Recorded::our_release:
            reader.recorded(kc, record.last_event());
            keymap.processed(kc);
            break;
        case Recorded::user_press:
            observe(kc);
            break;
        case Recorded::click:
            // Scrolling moves no caret; a click our grab holds is handled as
            // it comes.
            if (word_at_end && word_end_typing.latin_shown() > 0 && (detail > Button3 || typing.buttons_held())) break;
            end_word();
            break;
        default:
            break;
    }
}

// A key the handler cannot block: it only learns that it happened.
void X11Keyboard::Impl::observe(KeyCode kc) {
    if (!started || !handler.telugu_on()) return;
    std::string name = keymap.base_name(kc);
    if (name.empty() || keys::is_modifier(name)) return;
    if (KeyHandler::is_composing_key(name) || name == keys::backspace) {
        // A hotkey's key never reaches the application: the mode change it
        // brings ends the word where it stands.
        if (!hotkeys.registry().matching(name, record.held_modifiers()).empty()) return;
        // A letter with an unusual modifier reached the application as it
        // is: the word cannot go on.
        end_word();
        return;
    }
    KeyEvent event{KeyKind::down, name, record.held_modifiers(), false};
    handler.handle_key_event(event);  // it passes whatever the handler says
    if (!handler.buffer().is_active()) end_word();
}

// Reads the record stream until it has reported this press, so every key
// before it has been observed first. Under a backlog the stream is ahead,
// and the server may have moved a frozen key's time forward: anything
// recorded at or after it will do.
void X11Keyboard::Impl::wait_for_record(PressId id) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(100);
    XRecordProcessReplies(conn.recorder());
    while (!record.seen(id) && record.newest() < id.time && !conn.lost()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        pollfd p{ConnectionNumber(conn.recorder()), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
        XRecordProcessReplies(conn.recorder());
    }
}

void X11Keyboard::Impl::on_grabbed_press(XKeyEvent& e) {
    try {
        decide_grabbed_press(e);
    } catch (...) {
        // Fail open: a key still frozen in the server goes on as it is.
        end_word();
        XAllowEvents(dpy, ReplayKeyboard, CurrentTime);
        XFlush(dpy);
        try {
            if (report_failure) report_failure("X11 keyboard: " + describe_exception(std::current_exception()));
        } catch (...) {
        }
    }
}

void X11Keyboard::Impl::decide_grabbed_press(XKeyEvent& e) {
    const PressId id{e.keycode, e.time};
    wait_for_record(id);
    PressFacts facts;
    const auto kc = static_cast<KeyCode>(e.keycode);
    const unsigned marker = keymap.echo_marker();
    KeySym expected = NoSymbol;
    if (keymap.owns(kc) || !marker) {
        const bool echo = out.take_echo(kc, &expected);
        facts.ours = echo || record.injected(id);
        if (echo) out.echo_read(kc, true);  // no mark to tell it by: taken as it comes
    } else if ((e.state & marker) && out.take_echo(kc, &expected)) {
        // One of our keys typed on the user's key: the user's Shift or
        // Caps Lock may have changed its level since we planned it.
        facts.ours = true;
        facts.misread = keymap.reads_as(kc, e.state) != expected;
        out.echo_read(kc, !facts.misread);
    }
    facts.started = started;
    Window now_focused = None;
    PressReading reading;
    unsigned state = e.state;
    if (!facts.ours && facts.started) {
        // Asked once per key, and passed along.
        now_focused = focus.query();
        if (last_focus != None && now_focused != last_focus) end_word();
        last_focus = now_focused;
        facts.focus_ours = focus.is_ours(now_focused);
        // The level modifiers in the key's state are ours (keys we typed
        // around it) unless the user's AltGr was down as it came: then
        // AltGr's level counts, as the application would read it.
        const unsigned shared = keymap.shared_level_mods();
        const bool users = (e.state & shared) && users_altgr_down_at_press(record.level_shift_held_at(id));
        state = e.state & ~(keymap.level_mask() & ~(users ? shared : 0u));
        if (!facts.focus_ours) {
            reading = read_press(static_cast<KeyCode>(e.keycode), state);
            facts.user_level_mod = (state & keymap.level_mask()) != 0 && reading.name.empty() && !reading.swallow;
            facts.swallow = reading.swallow;
            facts.retype = reading.retype;
        }
    }
    KeyDecision decision;
    if (goes_to_handler(facts)) decision = ask_handler(reading, e, state, now_focused, facts);
    const PressPlan plan = plan_grabbed_press(facts, decision);
    if (plan.end_word) end_word();
    if (plan.report_suggestions) report_suggestions();
    // A key that waited in the frozen queue may come with a time older than
    // the grab it set off, and a request with that time would be ignored,
    // leaving the keyboard frozen for good. The keyboard is frozen at this
    // very key, so the server's time names this grab.
    if (plan.action == PressAction::replay) {
        XAllowEvents(dpy, ReplayKeyboard, CurrentTime);
    } else {
        XUngrabKeyboard(dpy, CurrentTime);
    }
    inject(plan.batch);
    XFlush(dpy);
}

// The grab froze the keyboard at this press, so the server's key state is
// the one the press came with: an AltGr key down other than the one we type
// with is the user's. Only on our own AltGr key does the record stream
// decide (recorded says whether it saw the user's AltGr down at this press).
bool X11Keyboard::Impl::users_altgr_down_at_press(bool recorded) {
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    for (int code = keymap.min_keycode(); code <= keymap.max_keycode(); ++code) {
        const auto kc = static_cast<KeyCode>(code);
        if (!(keys[code / 8] & (1 << (code % 8))) || keymap.base_name(kc) != "alt gr") continue;
        bool ours = false;
        for (const auto& [mod, level_key] : keymap.level_keys()) ours = ours || level_key == kc;
        if (!ours || recorded) return true;
    }
    return false;
}

// What the user typed with the key, at the level its state chooses.
PressReading X11Keyboard::Impl::read_press(KeyCode keycode, unsigned state) {
    KeySym sym = NoSymbol;
    unsigned consumed = 0;
    XkbLookupKeySym(dpy, keycode, state, &consumed, &sym);
    if (handler.telugu_on()) return presses.read(sym, (state & (ControlMask | Mod1Mask | Mod4Mask)) != 0);
    // In English mode a dead key goes on to compose as usual.
    PressReading reading;
    reading.name = key_name(sym);
    reading.sym = sym;
    return reading;
}

KeyDecision X11Keyboard::Impl::ask_handler(const PressReading& reading, const XKeyEvent& e, unsigned state,
                                           Window focused, PressFacts& facts) {
    const std::string& name = reading.name;
    KeyEvent event{KeyKind::down, name, {}, (state & LockMask) != 0};
    event.modifiers.shift = (state & ShiftMask) != 0;
    event.modifiers.ctrl = (state & ControlMask) != 0;
    event.modifiers.alt = (state & Mod1Mask) != 0;
    event.modifiers.win = (state & Mod4Mask) != 0;
    KeyDecision decision;
    if (!name.empty()) {
        const std::string before = handler.buffer().get_telugu();
        if (!handler.buffer().is_active()) {
            word_end_typing.abandon();
            const std::vector<std::string>& program = focus.program(focused);
            word_at_end = handler.telugu_on() && typing_way.at_word_end(program);
            click_keeps_caret = word_at_end && TypingWayChooser::click_keeps_caret(program);
        }
        const KeyDecision live = handler.handle_key_event(event);
        decision = word_at_end ? word_end_typing.on_key(event, before, live) : shown_word.show(before, live);
        // Clicks are held only where the word can still be converted after
        // one: elsewhere the click goes on untouched and the Latin stays.
        if (word_at_end && click_keeps_caret && word_end_typing.latin_shown() > 0) {
            typing.grab_buttons();
        } else {
            typing.release_buttons();
        }
    }
    facts.sym = reading.sym;
    const PressId id{e.keycode, e.time};
    facts.nothing_behind = record.nothing_behind(id, out.sent_events()) && injections.empty() && out.empty();
    return decision;
}

namespace {

Bool pressed_before(Display*, XEvent* ev, XPointer time) {
    return ev->type == KeyPress && ev->xkey.time < *reinterpret_cast<Time*>(time) ? True : False;
}

}  // namespace

void X11Keyboard::Impl::on_grabbed_click(const XButtonEvent& e) {
    // Keys pressed before the click may still wait in the server behind our
    // grab of the one before them: they belong to the word first.
    for (int i = 0; i < 256 && !conn.lost(); ++i) {
        XSync(dpy, False);
        XEvent key;
        Time time = e.time;
        if (!XCheckIfEvent(dpy, &key, pressed_before, reinterpret_cast<XPointer>(&time))) break;
        on_x_event(key);
    }
    // The click goes on at once (held behind keys of ours, XInput 2 clients
    // lose it); the caret stayed, and the word is typed after it.
    XAllowEvents(dpy, ReplayPointer, e.time);
    if (word_at_end && click_keeps_caret && word_end_typing.latin_shown() > 0 && handler.buffer().is_active()) {
        const KeyDecision d = word_end_typing.finish(handler.buffer().get_telugu());
        handler.end_word();
        typing.release_buttons();
        inject(Batch{d.erase_count, d.text, {}});
    } else {
        end_word();
    }
    XFlush(dpy);
}

// The word ends where the caret may have moved: the Latin letters of a word
// converted at its end stay as typed.
void X11Keyboard::Impl::end_word() {
    handler.end_word();
    presses.reset();
    word_end_typing.abandon();
    typing.release_buttons();
}

void X11Keyboard::Impl::inject(const Batch& batch) {
    if (batch.empty()) return;
    out.queue(batch);
    pump();
}

void X11Keyboard::Impl::report_suggestions() noexcept {
    reporter.report(handler.suggestions(), [this](ShownSuggestions& shown) { focus.place_list(shown); });
}

}  // namespace kalamora
