// The X11 facility's conductor: opening, the event thread's poll loop, event
// dispatch and the order of a keymap change; the public calls post to the
// event thread from any thread.
#include "platform/x11/x11_keyboard.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "platform/x11/connection_loss.h"
#include "platform/x11/x11_keyboard_impl.h"
#include "platform/x11/x11_keyboard_testing.h"
#include "platform/x11/x_error_trap.h"

namespace kalamora {

using namespace x11;

X11Keyboard::Impl::Impl() : record([this](KeyCode kc) { return keymap.base_name(kc); }) {
    sink.place = [this](KeySym sym, bool anywhere) {
        UserKeys user;
        user.down = [this](KeyCode kc) { return record.pressed().count(kc) > 0; };
        const Modifiers held = record.held_modifiers();
        user.modifiers = held.shift || held.ctrl || held.alt || held.win;
        return keymap.place(
            sym, anywhere, [this](KeyCode kc) { return injections.busy(kc) || !reader.read(kc); }, user);
    };
    sink.send = [this](KeyCode kc, bool press) { XTestFakeKeyEvent(dpy, kc, press ? True : False, CurrentTime); };
    sink.flush = [this] { XFlush(dpy); };
    out.set_level_keys(keymap.level_keys());
}

X11Keyboard::Impl::~Impl() {
    stop();
    conn.close([this] { release_desktop(); });
}

bool X11Keyboard::Impl::init(std::string& why) {
    if (!conn.open(why)) return false;
    dpy = conn.main();
    root = DefaultRootWindow(dpy);
    keymap.init(dpy, [this] { return conn.lost(); });
    numlock_mask = XkbKeysymToModifiers(dpy, XK_Num_Lock);
    if (numlock_mask == 0) numlock_mask = Mod2Mask;
    net_active_window = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    focus.init(dpy, root);
    reader.init(dpy, root, focus);
    typing.init(dpy, root, numlock_mask);
    hotkeys.init(dpy, root, numlock_mask, keymap, typing.keys());
    // Answers to our pings come to the root window, for either of these
    // (GTK's for the one, Qt's for the other).
    XSelectInput(dpy, root, PropertyChangeMask | SubstructureNotifyMask | StructureNotifyMask);
    XkbSelectEvents(dpy, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    keymap.claim();
    return conn.record(&Impl::on_record, reinterpret_cast<XPointer>(this), why);
}

void X11Keyboard::Impl::on_x_event(XEvent& ev) {
    switch (ev.type) {
        case KeyPress:
            if (hotkeys.on_event(ev.xkey, true)) break;
            on_grabbed_press(ev.xkey);
            break;
        case KeyRelease:
            hotkeys.on_event(ev.xkey, false);
            break;
        case ClientMessage:
            reader.on_ping_answer(ev.xclient);
            break;
        case ButtonPress:
            on_grabbed_click(ev.xbutton);
            break;
        case MappingNotify: {
            const bool ours = ev.xmapping.request == MappingKeyboard &&
                              keymap.owns_range(ev.xmapping.first_keycode, ev.xmapping.count);
            XRefreshKeyboardMapping(&ev.xmapping);
            if (!ours && ev.xmapping.request == MappingKeyboard) {
                keymap_dirty = true;
                hotkeys.regrab();
            }
            break;
        }
        case PropertyNotify:
            if (ev.xproperty.atom == net_active_window) end_word();
            break;
        default:
            if (ev.type == conn.xkb_event_base()) on_xkb_event(reinterpret_cast<XkbEvent&>(ev));
            break;
    }
}

// Keymap changes by others; our own remaps are left alone.
void X11Keyboard::Impl::on_xkb_event(XkbEvent& ev) {
    if (ev.any.xkb_type == XkbNewKeyboardNotify) {
        XkbRefreshKeyboardMapping(&ev.map);
        keymap_dirty = true;
    } else if (ev.any.xkb_type == XkbMapNotify) {
        XkbRefreshKeyboardMapping(&ev.map);
        const bool ours = (ev.map.changed & XkbKeySymsMask) &&
                          keymap.owns_range(ev.map.first_key_sym, ev.map.num_key_syms) &&
                          !(ev.map.changed & ~static_cast<unsigned>(XkbKeySymsMask | XkbKeyActionsMask |
                                                                    XkbModifierMapMask | XkbVirtualModMapMask |
                                                                    XkbKeyBehaviorsMask | XkbExplicitComponentsMask));
        if (!ours) keymap_dirty = true;
    }
}

// Before the next key we type: a keymap someone else replaced (a new layout,
// setxkbmap) may have emptied or taken our keycodes, so they are claimed
// again, and the new keys grabbed.
void X11Keyboard::Impl::follow_keymap() {
    // Notifications already on the way count too.
    XEventsQueued(dpy, QueuedAfterReading);
    XEvent ev;
    while (XCheckTypedEvent(dpy, MappingNotify, &ev)) on_x_event(ev);
    while (conn.xkb_event_base() >= 0 && XCheckTypedEvent(dpy, conn.xkb_event_base(), &ev)) on_x_event(ev);
    if (!keymap_dirty) return;
    keymap_dirty = false;
    keymap.refresh_range();
    if (!keymap.intact()) keymap.claim();
    if (blocking) grab_typing_keys();
}

// Hotkeys on the typing keys need their grabs again after any change.
void X11Keyboard::Impl::grab_typing_keys() {
    typing.grab(keymap);
    record.set_level_shift_grabbed(keymap.shared_level_mods() != 0);
    hotkeys.regrab();
}

void X11Keyboard::Impl::release_typing_keys() {
    typing.release();
    hotkeys.regrab();
}

// Whether the server holds a Ctrl, Alt, Super or AltGr of the user's down
// now: the record stream reports a release before the server has processed it.
bool X11Keyboard::Impl::chord_down_now() {
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    for (int code = keymap.min_keycode(); code <= keymap.max_keycode(); ++code) {
        if ((keys[code / 8] & (1 << (code % 8))) && record.is_chord_modifier(static_cast<KeyCode>(code))) return true;
    }
    return false;
}

// Whether the user's AltGr is down in the server now; asked only while the
// record stream says so, since its release may still wait in a frozen queue.
bool X11Keyboard::Impl::level_shift_down_now() {
    const KeyCode code = record.level_shift_held();
    if (!code) return false;
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    return (keys[code / 8] & (1 << (code % 8))) != 0;
}

void X11Keyboard::Impl::pump() {
    follow_keymap();
    const auto now = Clock::now();
    OutputQueue::Facts facts;
    facts.hotkey_held = hotkeys.held(now, OutputQueue::HELD_KEYS_WAIT);
    facts.record_quiet = now - record.last_event() > std::chrono::seconds(2);
    facts.chord_down_now = [this] { return chord_down_now(); };
    facts.level_shift_down_now = [this] { return level_shift_down_now(); };
    // An echo that never came: should a grab of ours still hold the
    // keyboard frozen, the key goes on as it is.
    if (out.waits_for_echo() && now >= out.echo_deadline()) {
        XAllowEvents(dpy, ReplayKeyboard, CurrentTime);
    }
    out.pump(sink, facts, now);
}

void X11Keyboard::Impl::event_loop() {
    while (!stopping && !conn.lost()) {
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            on_x_event(ev);
            report_suggestions();
        }
        XRecordProcessReplies(conn.recorder());
        pump();
        conn.drain_wake();
        commands.run_pending();
        report_suggestions();
        // English mode: the grabs go once our typing has arrived, so an
        // English key cannot overtake the end of the last Telugu word.
        if (release_grabs_when_idle && out.empty() && injections.empty()) {
            release_grabs_when_idle = false;
            release_typing_keys();
        }
        if (stopping || conn.lost()) break;
        if (XPending(dpy) > 0) continue;
        pollfd fds[3] = {{ConnectionNumber(dpy), POLLIN, 0},
                         {ConnectionNumber(conn.recorder()), POLLIN, 0},
                         {conn.wake_fd(), POLLIN, 0}};
        // With nothing of ours on its way and nothing to wait out, only an
        // event, a command or the server wakes the thread.
        const bool holding =
            out.has_word_end() || hotkeys.any_down() || out.waits_for_level_shift() || out.waits_for_echo();
        const bool idle = !holding && !out.has_output() && injections.empty() && !release_grabs_when_idle &&
                          !reader.ping_out() && !keymap_dirty;
        int timeout = idle ? -1 : holding ? 50 : 1000;
        if (out.has_output() && !hotkeys.any_down() && !out.waits_for_level_shift()) {
            // Waiting for a place to settle.
            const auto next = std::max(keymap.next_free_time(), reader.retry_at());
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            timeout = static_cast<int>(std::max<long long>(1, std::min<long long>(timeout, wait.count() + 1)));
        }
        ::poll(fds, 3, timeout);
    }
}

// Undoes everything on the desktop, once.
void X11Keyboard::Impl::release_desktop() {
    if (desktop_released || conn.lost() || !dpy) return;
    desktop_released = true;
    typing.release_buttons();
    release_typing_keys();
    hotkeys.release_all();
    XUngrabKeyboard(dpy, CurrentTime);
    keymap.restore();
    XSync(dpy, False);  // the keymap is whole again before anything else
    conn.stop_recording();
}

// The event thread's whole life: the loop, then the desktop given back and
// the connections closed by this thread; commands posted later are dropped.
void X11Keyboard::Impl::run_event_thread() {
    event_loop();
    release_desktop();
    conn.close([this] { release_desktop(); });
    commands.close();
}

void X11Keyboard::Impl::stop() {
    std::lock_guard<std::mutex> lock(shutdown_mutex);
    if (stopped) return;
    stopped = true;
    if (!event_thread.joinable()) return;
    stopping = true;
    conn.wake();
    if (event_loop_done.wait_for(std::chrono::seconds(2)) != std::future_status::ready) conn.force_down();
    event_thread.join();
}

std::unique_ptr<X11Keyboard> X11Keyboard::open(std::string* why) {
    const char* display = std::getenv("DISPLAY");
    std::string reason = "no X11 display (DISPLAY is not set)";
    if (!display || !*display) {
        if (why) *why = reason;
        return nullptr;
    }
    XInitThreads();
    ignore_x_errors();
    // Every failure leaves through impl's destructor, which gives back
    // whatever was claimed and closes what was opened.
    auto impl = std::make_unique<Impl>();
    Impl& d = *impl;
    if (!d.init(reason)) {
        if (why) *why = reason;
        return nullptr;
    }
    std::promise<void> started;
    d.event_loop_done = d.event_loop_finished.get_future();
    d.event_thread = std::thread([&d, &started] {
        pthread_setname_np(pthread_self(), "kalamora-x11");  // as tools show it
        d.commands.bind_owner();
        started.set_value();
        d.run_event_thread();
        d.event_loop_finished.set_value();
    });
    started.get_future().wait();
    return std::unique_ptr<X11Keyboard>(new X11Keyboard(std::move(impl)));
}

X11Keyboard::X11Keyboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Calls nothing virtual: the Impl's destructor stops and joins the thread,
// gives the desktop back and closes every connection.
X11Keyboard::~X11Keyboard() = default;

void X11Keyboard::shutdown() {
    Impl& d = *impl_;
    if (d.commands.on_owner()) {
        // Joined later, by whoever destroys the facility.
        d.release_desktop();
        d.stopping = true;
        return;
    }
    d.stop();
}

void X11Keyboard::start(FailureReporter report_failure) {
    Impl& d = *impl_;
    install_io_handler();
    d.commands.run_and_wait([&] {
        d.report_failure = report_failure;
        d.handler = KeyHandler(std::move(report_failure));
        d.handler.set_suggester(d.suggester, d.suggestion_options);
        d.started = true;
    });
}

void X11Keyboard::set_suggester(std::shared_ptr<const Suggester> suggester, SuggestionOptions options) {
    Impl& d = *impl_;
    d.commands.post([&d, suggester = std::move(suggester), options] {
        d.suggester = suggester;
        d.suggestion_options = options;
        d.handler.set_suggester(suggester, options);
    });
}

void X11Keyboard::set_suggestion_listener(SuggestionListener listener) {
    Impl& d = *impl_;
    d.commands.run_and_wait([&] { d.reporter.set_listener(std::move(listener)); });
}

void X11Keyboard::set_typing_way(TypingWayChooser chooser) {
    Impl& d = *impl_;
    d.commands.post([&d, chooser = std::move(chooser)] { d.typing_way = chooser; });
}

void X11Keyboard::set_telugu(bool on) {
    Impl& d = *impl_;
    d.commands.post([&d, on] {
        // The word ends where it stands, as the converter has it.
        if (d.handler.buffer().is_active()) {
            const std::string word = d.handler.buffer().get_telugu();
            const KeyDecision last = d.word_at_end ? d.word_end_typing.finish(word) : d.shown_word.finish(word);
            d.out.set_word_end(Batch{last.erase_count, last.text, {}});
            d.pump();
        }
        d.handler.set_telugu(on);
        d.presses.reset();
        d.word_end_typing.abandon();
        d.typing.release_buttons();
        d.blocking = on;
        d.release_grabs_when_idle = !on;
        if (on) d.grab_typing_keys();
    });
}

void X11Keyboard::register_hotkey(const Hotkey& hotkey, HotkeyCallback callback) {
    Impl& d = *impl_;
    std::string error;
    d.commands.run_and_wait([&] {
        auto grabs = d.hotkeys.grabs_for(hotkey);
        if (grabs.empty()) {
            error = "no key of this keyboard is '" + quote_hotkey(hotkey.key) + "'";
            return;
        }
        try {
            d.hotkeys.registry().add(hotkey, std::move(callback));
        } catch (const KeyboardError& e) {
            error = e.what();
            return;
        }
        if (!d.hotkeys.grab(grabs)) {
            d.hotkeys.release(grabs);
            d.hotkeys.registry().remove(hotkey);
            error = "another program has taken the hotkey '" + quote_hotkey(hotkey.text) + "'";
            return;
        }
        d.hotkeys.keep(grabs);
    });
    if (!error.empty()) throw KeyboardError(error);
}

void X11Keyboard::unregister_hotkey(const Hotkey& hotkey) {
    Impl& d = *impl_;
    std::string error;
    d.commands.run_and_wait([&] {
        try {
            d.hotkeys.registry().remove(hotkey);
            d.hotkeys.regrab();
        } catch (const KeyboardError& e) {
            error = e.what();
        }
    });
    if (!error.empty()) throw KeyboardError(error);
}

bool X11KeyboardTesting::is_composing(X11Keyboard& keyboard) {
    bool active = false;
    keyboard.impl_->commands.run_and_wait([&] { active = keyboard.impl_->handler.buffer().is_active(); });
    return active;
}

}  // namespace kalamora
