#include "platform/x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

#include "engine/unicode.h"
#include "engine/utf8.h"
#include "engine/error_text.h"
#include "keyboard/hotkey_registry.h"
#include "keyboard/key_handler.h"
#include "keyboard/key_names.h"
#include "platform/x11/injection_log.h"
#include "platform/x11/keycode_pool.h"
#include "platform/x11/keysym_names.h"

namespace kalamora {

using namespace x11;

namespace {

// Other clients may hold a grab we ask for, or a keycode may vanish with a
// layout change: such errors must never end the program.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

struct PressId {
    unsigned keycode;
    Time time;
    bool operator<(const PressId& o) const { return keycode != o.keycode ? keycode < o.keycode : time < o.time; }
};

// A bounded set of recent presses.
class RecentPresses {
public:
    void add(PressId id) {
        if (set_.insert(id).second) order_.push_back(id);
        while (order_.size() > 256) {
            set_.erase(order_.front());
            order_.pop_front();
        }
    }
    bool contains(PressId id) const { return set_.count(id) > 0; }

private:
    std::set<PressId> set_;
    std::deque<PressId> order_;
};

struct Batch {
    std::size_t backspaces = 0;
    std::string text;
    std::vector<KeySym> resend;  // passed keys typed again, after the text
    bool empty() const { return backspaces == 0 && text.empty() && resend.empty(); }
};

}  // namespace

struct X11Keyboard::Impl {
    Display* dpy = nullptr;         // event thread: grabs, injection, events
    Display* record_dpy = nullptr;  // event thread: the XRecord data stream
    XRecordContext record_ctx = 0;
    Window root = 0;
    Atom net_active_window = None;
    int min_keycode = 8, max_keycode = 255;
    unsigned numlock_mask = Mod2Mask;

    std::thread event_thread;
    std::thread::id event_thread_id;
    std::promise<void> event_loop_finished;
    std::future<void> event_loop_done;
    int wake_pipe[2] = {-1, -1};
    std::mutex command_mutex;
    std::deque<std::function<void()>> commands;
    std::atomic<bool> stopping{false};
    bool stopped = false;
    std::mutex shutdown_mutex;

    // Event thread state: the handler, with its buffer and its copy of the
    // mode; in Telugu mode the typing keys are grabbed.
    KeyHandler handler;
    bool started = false;
    FailureReporter report_failure;
    bool blocking = false;
    bool release_grabs_when_idle = false;
    std::set<KeyCode> grabbed;
    std::set<KeyCode> pressed;  // as the server processed them, from the record stream
    RecentPresses seen, injected_presses;
    InjectionLog injections;
    KeycodePool pool;
    Window last_focus = None;

    HotkeyRegistry hotkeys;

    // --- commands ------------------------------------------------------
    void post(std::function<void()> fn) {
        {
            std::lock_guard<std::mutex> lock(command_mutex);
            commands.push_back(std::move(fn));
        }
        char byte = 1;
        ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
        (void)ignored;
    }

    void run_commands() {
        char buf[64];
        while (::read(wake_pipe[0], buf, sizeof buf) > 0) {
        }
        std::deque<std::function<void()>> todo;
        {
            std::lock_guard<std::mutex> lock(command_mutex);
            todo.swap(commands);
        }
        for (auto& fn : todo) fn();
    }

    // --- keymap helpers ------------------------------------------------
    KeySym keysym_at(KeyCode code, int level) { return XkbKeycodeToKeysym(dpy, code, 0, level); }

    std::string base_name(KeyCode code) {
        KeySym sym = keysym_at(code, 0);
        std::string name = key_name(sym);
        if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] + 32);
        return name;
    }

    bool held(const char* name) {
        for (KeyCode code : pressed) {
            if (base_name(code) == name) return true;
        }
        return false;
    }

    // Whether a modifier other than Shift, Lock or NumLock is held: such
    // chords are never grabbed.
    bool chord_held() {
        for (KeyCode code : pressed) {
            std::string n = base_name(code);
            if (n == "ctrl" || n == "alt" || n == "win" || n == "alt gr") return true;
        }
        return false;
    }

    // --- grabs ---------------------------------------------------------
    // Every key that types or moves the caret is grabbed, so it reaches the
    // handler in order and can never overtake text that we are still typing.
    // Modifiers, function keys and chords with Ctrl, Alt or Super are not.
    bool wants_grab(KeyCode kc) {
        static const std::set<std::string> editing = {"backspace", "space", "enter",     "tab",  "esc",
                                                      "delete",    "insert", "home",     "end",  "page up",
                                                      "page down", "left",  "right",     "up",   "down"};
        for (int level = 0; level < 2; ++level) {
            const std::string name = key_name(keysym_at(kc, level));
            if (name.empty()) continue;
            if (editing.count(name)) return true;
            auto cp = utf8::decode(name);
            if (cp && cp->size() == 1) return true;  // letters, digits, punctuation
        }
        return false;
    }

    // Grabs what is wanted and releases what is not, key by key: a key is
    // never left ungrabbed in between, where it could overtake our typing.
    void grab_keys() {
        std::set<KeyCode> wanted;
        for (int code = min_keycode; code <= max_keycode; ++code) {
            const auto kc = static_cast<KeyCode>(code);
            if (!pool.owns(kc) && wants_grab(kc)) wanted.insert(kc);
        }
        for (KeyCode kc : grabbed) {
            if (!wanted.count(kc)) XUngrabKey(dpy, kc, AnyModifier, root);
        }
        for (KeyCode kc : wanted) {
            if (grabbed.count(kc)) continue;
            for (unsigned shift : {0u, static_cast<unsigned>(ShiftMask)}) {
                for (unsigned lock : {0u, static_cast<unsigned>(LockMask)}) {
                    for (unsigned num : {0u, numlock_mask}) {
                        XGrabKey(dpy, kc, shift | lock | num, root, False, GrabModeAsync, GrabModeSync);
                    }
                }
            }
        }
        grabbed = std::move(wanted);
        XFlush(dpy);
    }

    void ungrab_keys() {
        for (KeyCode kc : grabbed) XUngrabKey(dpy, kc, AnyModifier, root);
        grabbed.clear();
        XFlush(dpy);
    }

    // --- injection -----------------------------------------------------
    // Everything we type goes through one ordered queue of keysyms, sent as
    // spare keycodes become free.
    std::deque<KeySym> outbox;

    void fake_key(KeyCode kc) {
        injections.record(kc, true);
        XTestFakeKeyEvent(dpy, kc, True, CurrentTime);
        injections.record(kc, false);
        XTestFakeKeyEvent(dpy, kc, False, CurrentTime);
    }

    void pump() {
        if (outbox.empty()) return;
        injections.expire();
        const auto busy = [this](KeyCode kc) { return injections.busy(kc); };
        while (!outbox.empty()) {
            KeyCode kc = pool.keycode_for(dpy, outbox.front(), busy);
            if (!kc) break;  // every slot still has keys on the way: resumed when they arrive
            fake_key(kc);
            outbox.pop_front();
        }
        XFlush(dpy);
    }

    void inject(const Batch& batch) {
        if (batch.empty()) return;
        // Backspace goes through a spare keycode too: the real one is
        // grabbed, and our own keys must never meet our grabs.
        outbox.insert(outbox.end(), batch.backspaces, XK_BackSpace);
        if (auto text = utf8::decode(batch.text)) {
            for (char32_t cp : *text) outbox.push_back(keysym_for(cp));
        }
        outbox.insert(outbox.end(), batch.resend.begin(), batch.resend.end());
        pump();
    }

    // --- the record stream ---------------------------------------------
    static void on_record(XPointer closure, XRecordInterceptData* data) {
        auto* self = reinterpret_cast<Impl*>(closure);
        if (data->category == XRecordFromServer && data->data_len > 0) {
            const auto* ev = reinterpret_cast<const xEvent*>(data->data);
            self->on_device_event(ev->u.u.type & 0x7F, ev->u.u.detail, ev->u.keyButtonPointer.time);
        }
        XRecordFreeData(data);
    }

    void on_device_event(int type, unsigned keycode, Time time) {
        const auto kc = static_cast<KeyCode>(keycode);
        if (type == KeyPress) {
            const bool repeat = pressed.count(kc) > 0;
            const PressId id{keycode, time};
            if (injections.consume(keycode, true)) {
                pool.processed(kc);
                injected_presses.add(id);
                seen.add(id);
                pressed.insert(kc);
                return;
            }
            if (seen.contains(id)) return;  // a replayed key, already handled
            seen.add(id);
            if (!repeat) match_hotkeys(kc);
            // A key that the passive grab takes is handled when it arrives.
            const bool grabbed_now = grabbed.count(kc) && !chord_held();
            pressed.insert(kc);
            if (!grabbed_now) observe(kc);
        } else if (type == KeyRelease) {
            pressed.erase(kc);
            if (injections.consume(keycode, false)) pool.processed(kc);
        } else if (type == ButtonPress) {
            handler.end_word();
        }
    }

    Modifiers held_modifiers() {
        Modifiers mods;
        mods.ctrl = held("ctrl");
        mods.alt = held("alt");
        mods.shift = held("shift");
        mods.win = held("win");
        return mods;
    }

    void match_hotkeys(KeyCode kc) {
        const std::string name = base_name(kc);
        if (!hotkeys.binds_key(name)) return;  // most keys: no modifier lookups
        // The callbacks only post to the GUI thread: called here, in order.
        for (auto& cb : hotkeys.matching(name, held_modifiers())) cb();
    }

    // A key the handler cannot block: it only learns that it happened.
    void observe(KeyCode kc) {
        if (!started || !handler.telugu_on()) return;
        std::string name = base_name(kc);
        if (name.empty() || keys::is_modifier(name)) return;
        if (KeyHandler::is_composing_key(name) || name == keys::backspace) {
            // A letter with an unusual modifier reached the application as
            // it is: the word cannot go on.
            handler.end_word();
            return;
        }
        KeyEvent event{KeyKind::down, name, held_modifiers(), false};
        handler.handle_key_event(event);  // it passes whatever the handler says
    }

    // Reads the record stream until it has reported this press, so every
    // key before it has been observed first.
    void wait_for_record(PressId id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        XRecordProcessReplies(record_dpy);
        while (!seen.contains(id)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd p{ConnectionNumber(record_dpy), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
            XRecordProcessReplies(record_dpy);
        }
    }

    // --- grabbed keys --------------------------------------------------
    void on_grabbed_press(XKeyEvent& e) {
        try {
            decide_grabbed_press(e);
        } catch (...) {
            // Fail open: a key still frozen in the server goes on as it is.
            handler.end_word();
            XAllowEvents(dpy, ReplayKeyboard, e.time);
            XFlush(dpy);
            try {
                if (report_failure) report_failure("X11 keyboard: " + describe_exception(std::current_exception()));
            } catch (...) {
            }
        }
    }

    void decide_grabbed_press(XKeyEvent& e) {
        const PressId id{e.keycode, e.time};
        wait_for_record(id);
        if (injected_presses.contains(id) || !started) {
            XAllowEvents(dpy, ReplayKeyboard, e.time);
            XFlush(dpy);
            return;
        }
        check_focus();

        KeySym sym = NoSymbol;
        unsigned consumed = 0;
        XkbLookupKeySym(dpy, static_cast<KeyCode>(e.keycode), e.state, &consumed, &sym);
        const std::string name = key_name(sym);

        KeyEvent event{KeyKind::down, name, {}, (e.state & LockMask) != 0};
        event.modifiers.shift = (e.state & ShiftMask) != 0;
        event.modifiers.ctrl = (e.state & ControlMask) != 0;
        event.modifiers.alt = (e.state & Mod1Mask) != 0;
        event.modifiers.win = (e.state & Mod4Mask) != 0;
        KeyDecision decision;
        if (!name.empty()) decision = handler.handle_key_event(event);
        const bool pass = decision.pass;
        Batch batch{decision.erase_count, decision.text, {}};

        // The user's key is always taken from the server's queue. A key that
        // passes is typed again behind whatever we typed before: replaying
        // it could deliver it ahead of our keys still waiting in the
        // server's frozen queue, which XRecord already reports as processed.
        if (pass && sym == NoSymbol) {
            XAllowEvents(dpy, ReplayKeyboard, e.time);  // nothing to type it again with
        } else {
            XUngrabKeyboard(dpy, e.time);
            if (pass) batch.resend.push_back(sym);
        }
        inject(batch);
        XFlush(dpy);
    }

    void check_focus() {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        if (last_focus != None && focus != last_focus) handler.end_word();
        last_focus = focus;
    }

    void on_x_event(XEvent& ev) {
        switch (ev.type) {
            case KeyPress:
                on_grabbed_press(ev.xkey);
                break;
            case MappingNotify: {
                const bool ours = ev.xmapping.request == MappingKeyboard &&
                                  pool.owns_range(ev.xmapping.first_keycode, ev.xmapping.count);
                XRefreshKeyboardMapping(&ev.xmapping);
                if (!ours && ev.xmapping.request == MappingKeyboard && blocking) grab_keys();
                break;
            }
            case PropertyNotify:
                if (ev.xproperty.atom == net_active_window) handler.end_word();
                break;
            default:
                break;
        }
    }

    // --- threads ---------------------------------------------------------
    void event_loop() {
        while (!stopping) {
            while (XPending(dpy) > 0) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                on_x_event(ev);
            }
            XRecordProcessReplies(record_dpy);
            pump();
            run_commands();
            // English mode: the grabs go once our typing has arrived, so an
            // English key cannot overtake the end of the last Telugu word.
            if (release_grabs_when_idle && outbox.empty() && injections.empty()) {
                release_grabs_when_idle = false;
                ungrab_keys();
            }
            if (stopping) break;
            if (XPending(dpy) > 0) continue;
            pollfd fds[3] = {{ConnectionNumber(dpy), POLLIN, 0},
                             {ConnectionNumber(record_dpy), POLLIN, 0},
                             {wake_pipe[0], POLLIN, 0}};
            int timeout = 1000;
            if (!outbox.empty()) {
                // Waiting for a spare keycode to settle.
                auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(pool.next_free_time() -
                                                                                  std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<long long>(1, std::min<long long>(timeout, wait.count() + 1)));
            }
            ::poll(fds, 3, timeout);
        }
    }

    // Undoes everything on the desktop; runs on the event thread.
    void release_desktop() {
        ungrab_keys();
        XUngrabKeyboard(dpy, CurrentTime);
        pool.restore(dpy);
        XSync(dpy, False);  // the keymap is whole again before anything else
        if (record_ctx) {
            // Not waited for: the server may first want to write the rest of
            // the record stream, which nobody reads any more.
            XRecordDisableContext(dpy, record_ctx);
            XRecordFreeContext(dpy, record_ctx);
            record_ctx = 0;
            XFlush(dpy);
        }
    }
};

std::unique_ptr<X11Keyboard> X11Keyboard::open(std::string* why) {
    auto fail = [&](const std::string& reason) -> std::unique_ptr<X11Keyboard> {
        if (why) *why = reason;
        return nullptr;
    };
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return fail("no X11 display (DISPLAY is not set)");
    XInitThreads();
    XSetErrorHandler(ignore_x_errors);

    auto impl = std::make_unique<Impl>();
    int xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion, reason = 0, event = 0, error = 0, opcode = 0;
    impl->dpy = XkbOpenDisplay(nullptr, &event, &error, &xkb_major, &xkb_minor, &reason);
    if (!impl->dpy) return fail("cannot open the X11 display or it lacks XKB");
    impl->record_dpy = XOpenDisplay(nullptr);
    auto close_all = [&] {
        if (impl->record_dpy) XCloseDisplay(impl->record_dpy);
        XCloseDisplay(impl->dpy);
    };
    int major = 0, minor = 0;
    if (!impl->record_dpy) {
        close_all();
        return fail("cannot open more connections to the X11 display");
    }
    if (!XTestQueryExtension(impl->dpy, &event, &error, &major, &minor)) {
        close_all();
        return fail("the X server lacks the XTEST extension");
    }
    if (!XQueryExtension(impl->dpy, "RECORD", &opcode, &event, &error)) {
        close_all();
        return fail("the X server lacks the RECORD extension");
    }

    Impl& d = *impl;
    d.root = DefaultRootWindow(d.dpy);
    XDisplayKeycodes(d.dpy, &d.min_keycode, &d.max_keycode);
    d.numlock_mask = XkbKeysymToModifiers(d.dpy, XK_Num_Lock);
    if (d.numlock_mask == 0) d.numlock_mask = Mod2Mask;
    d.net_active_window = XInternAtom(d.dpy, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(d.dpy, d.root, PropertyChangeMask);
    d.pool.claim(d.dpy);

    XRecordRange* range = XRecordAllocRange();
    range->device_events.first = KeyPress;
    range->device_events.last = ButtonPress;
    XRecordClientSpec clients = XRecordAllClients;
    d.record_ctx = XRecordCreateContext(d.dpy, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(d.dpy, False);
    if (!d.record_ctx ||
        !XRecordEnableContextAsync(d.record_dpy, d.record_ctx, &Impl::on_record, reinterpret_cast<XPointer>(&d))) {
        d.pool.restore(d.dpy);
        close_all();
        return fail("cannot record X11 input events");
    }
    XSync(d.dpy, False);

    if (::pipe(d.wake_pipe) != 0) {
        d.pool.restore(d.dpy);
        close_all();
        return fail("cannot create a pipe");
    }
    for (int fd : d.wake_pipe) {
        fcntl(fd, F_SETFL, O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    std::promise<void> started;
    d.event_loop_done = d.event_loop_finished.get_future();
    d.event_thread = std::thread([&d, &started] {
        d.event_thread_id = std::this_thread::get_id();
        started.set_value();
        d.event_loop();
        d.event_loop_finished.set_value();
    });
    started.get_future().wait();
    return std::unique_ptr<X11Keyboard>(new X11Keyboard(std::move(impl)));
}

X11Keyboard::X11Keyboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Keyboard::~X11Keyboard() { shutdown(); }

void X11Keyboard::shutdown() {
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.shutdown_mutex);
    if (d.stopped) return;
    d.stopped = true;
    if (d.event_thread.joinable()) {
        if (std::this_thread::get_id() == d.event_thread_id) {
            d.release_desktop();
        } else {
            std::promise<void> released;
            d.post([&d, &released] {
                d.release_desktop();
                released.set_value();
            });
            released.get_future().wait_for(std::chrono::seconds(2));
        }
    }
    d.stopping = true;
    char byte = 1;
    ssize_t ignored = ::write(d.wake_pipe[1], &byte, 1);
    (void)ignored;
    if (d.event_thread.joinable() && std::this_thread::get_id() != d.event_thread_id) {
        // A thread stuck in a dead X connection must not keep the program
        // from ending.
        if (d.event_loop_done.wait_for(std::chrono::seconds(2)) == std::future_status::ready) {
            d.event_thread.join();
        } else {
            d.event_thread.detach();
        }
    }
}

void X11Keyboard::run_on_event_thread(const std::function<void()>& fn) {
    std::promise<void> done;
    impl_->post([&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

void X11Keyboard::start(FailureReporter report_failure) {
    Impl& d = *impl_;
    run_on_event_thread([&] {
        d.report_failure = report_failure;
        d.handler = KeyHandler(std::move(report_failure));
        d.started = true;
    });
}

void X11Keyboard::set_telugu(bool on) {
    Impl& d = *impl_;
    d.post([&d, on] {
        d.handler.set_telugu(on);
        d.blocking = on;
        d.release_grabs_when_idle = !on;
        if (on) d.grab_keys();
    });
}

bool X11Keyboard::is_composing() {
    bool active = false;
    run_on_event_thread([&] { active = impl_->handler.buffer().is_active(); });
    return active;
}

void X11Keyboard::register_hotkey(const std::string& hotkey, HotkeyCallback callback) {
    impl_->hotkeys.add(hotkey, std::move(callback));
}

void X11Keyboard::unregister_hotkey(const std::string& hotkey) { impl_->hotkeys.remove(hotkey); }

}  // namespace kalamora
