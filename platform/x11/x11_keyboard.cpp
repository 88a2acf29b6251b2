#include "platform/x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <utility>

#include "engine/unicode.h"
#include "engine/utf8.h"
#include "system/console.h"
#include "system/error_text.h"
#include "engine/transliterator.h"
#include "keyboard/hotkey_registry.h"
#include "keyboard/key_handler.h"
#include "keyboard/suggestion_reporter.h"
#include "keyboard/key_names.h"
#include "keyboard/shown_word.h"
#include "keyboard/word_end_typing.h"
#include "platform/x11/injection_log.h"
#include "platform/x11/keycode_pool.h"
#include "platform/x11/level_keys.h"
#include "platform/x11/keysym_names.h"

namespace kalamora {

using namespace x11;

namespace {

// Other clients may hold a grab we ask for, or a keycode may vanish with a
// layout change: such errors must never end the program.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

struct DisplayCloser {
    void operator()(Display* dpy) const noexcept { XCloseDisplay(dpy); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A file descriptor closed by its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        reset(std::exchange(o.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// An XRecord context, freed through the control connection it was made on.
class RecordContext {
public:
    RecordContext() = default;
    RecordContext(const RecordContext&) = delete;
    RecordContext& operator=(const RecordContext&) = delete;
    ~RecordContext() { reset(); }
    void set(Display* control, XRecordContext ctx) {
        reset();
        control_ = control;
        ctx_ = ctx;
    }
    XRecordContext get() const { return ctx_; }
    // Not waited for: the server may first want to write the rest of the
    // record stream, which nobody reads any more.
    void reset() noexcept {
        if (ctx_) {
            XRecordDisableContext(control_, ctx_);
            XRecordFreeContext(control_, ctx_);
            XFlush(control_);
        }
        ctx_ = 0;
    }
    // The server is gone, and the context with it.
    void abandon() noexcept { ctx_ = 0; }

private:
    Display* control_ = nullptr;
    XRecordContext ctx_ = 0;
};

// The facility's connections: losing one ends the facility's thread, never
// the program from inside Xlib. Never destroyed, so a handler that runs while
// another thread is ending the program finds it intact.
struct ConnectionRegistry {
    std::mutex mutex;
    std::map<Display*, std::atomic<bool>*> lost_flags;
    XIOErrorHandler previous = nullptr;
};

ConnectionRegistry& connections() {
    static auto* registry = new ConnectionRegistry;
    return *registry;
}

// Process-wide in Xlib: quiet for our connections, whose exit handler below
// then returns, and as before for everyone else's.
int on_io_error(Display* dpy) {
    ConnectionRegistry& r = connections();
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.lost_flags.count(dpy)) return 0;
        previous = r.previous;
    }
    return previous ? previous(dpy) : 0;
}

void on_connection_lost(Display* dpy, void*) {
    ConnectionRegistry& r = connections();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.lost_flags.find(dpy);
    if (it != r.lost_flags.end()) it->second->store(true);
}

// Toolkits install their own handler, which ends the program from whatever
// thread saw the loss (Qt does, when its application starts): ours goes in
// again when the facility starts, and passes every other connection to it.
void install_io_handler() {
    ConnectionRegistry& r = connections();
    std::lock_guard<std::mutex> lock(r.mutex);
    XIOErrorHandler old = XSetIOErrorHandler(on_io_error);
    if (old != on_io_error) r.previous = old;
}

void watch_connection(Display* dpy, std::atomic<bool>* lost) {
    install_io_handler();
    {
        ConnectionRegistry& r = connections();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.lost_flags[dpy] = lost;
    }
    XSetIOErrorExitHandler(dpy, on_connection_lost, nullptr);
}

void unwatch_connection(Display* dpy) {
    ConnectionRegistry& r = connections();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.lost_flags.erase(dpy);
}

// Set while a hotkey's grabs are checked: another client holding the same
// combination answers BadAccess.
std::atomic<bool> grab_refused{false};
int note_refused_grab(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) grab_refused = true;
    return 0;
}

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
        while (order_.size() > 4096) {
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
    // Declared first, destroyed last. Once the event thread runs, only it
    // uses the connections, and it closes them as it ends: after a lost
    // connection Xlib leaves that connection locked to the thread that saw
    // the loss.
    DisplayPtr dpy_owner, record_dpy_owner;
    Display* dpy = nullptr;         // grabs, injection, events
    Display* record_dpy = nullptr;  // the XRecord data stream
    RecordContext record;           // made on dpy, enabled on record_dpy
    UniqueFd wake_read, wake_write;
    std::atomic<bool> dpy_lost{false}, record_dpy_lost{false};
    std::mutex close_mutex;  // closing the connections, against forcing them down
    Window root = 0;
    Atom net_active_window = None;
    int min_keycode = 8, max_keycode = 255;
    unsigned numlock_mask = Mod2Mask;

    std::thread::id event_thread_id;
    std::promise<void> event_loop_finished;
    std::future<void> event_loop_done;
    std::mutex command_mutex;
    std::deque<std::function<void()>> commands;
    std::atomic<bool> stopping{false};
    std::mutex shutdown_mutex;

    // Event thread state: the handler, with its buffer and its copy of the
    // mode; in Telugu mode the typing keys are grabbed.
    KeyHandler handler;
    ShownWord shown_word;
    // Programs that decide themselves what Backspace removes get the Latin
    // letters, converted once the word ends; the way is chosen as a word
    // starts, from the focused window's WM_CLASS.
    TypingWayChooser typing_way;
    WordEndTyping word_end_typing;
    bool word_at_end = false;        // the open word is converted at its end
    bool click_keeps_caret = false;  // and a click in its program leaves the caret
    Window named_window = None;
    std::vector<std::string> program_names;  // of named_window
    bool buttons_grabbed = false;
    bool started = false;
    FailureReporter report_failure;
    bool blocking = false;
    bool release_grabs_when_idle = false;
    std::set<KeyCode> grabbed;
    std::set<KeyCode> pressed;  // as the server processed them, from the record stream
    RecentPresses seen, injected_presses;
    // Presses we sent on real keys that our own grab takes: each comes back
    // once, in order. Counted, since a frozen key's time may have moved.
    std::map<KeyCode, int> grab_echoes;
    InjectionLog injections;
    // Our keys: every character on fixed levels; the remapping pool only
    // where the keymap has too few free keycodes for that.
    LevelKeys levels;
    KeycodePool pool;
    bool warned_pool = false;
    std::set<KeyCode> injected_down;  // our own presses the server processed, not yet released
    std::chrono::steady_clock::time_point last_level_press{};
    static constexpr std::chrono::seconds SHARED_MODIFIER_HOLD{2};
    Time newest_recorded = 0;  // the latest device event the record stream reported
    Window last_focus = None;

    HotkeyRegistry hotkeys;

    // --- the suggestion list ----------------------------------------------
    // Kept apart from the handler, which start() makes anew.
    std::shared_ptr<const Suggester> suggester;
    SuggestionOptions suggestion_options;
    // The place is found once per word, so the list stays put.
    SuggestionReporter reporter;

    void report_suggestions() noexcept {
        reporter.report(handler.suggestions(), [this](ShownSuggestions& shown) { place_list(shown); });
    }

    // Without an input method no X11 interface tells where the caret is.
    // People click where they type, so the pointer resting inside the
    // focused window is the best guess (the list goes just below it); a
    // pointer elsewhere says nothing, and the list goes to the focused
    // window's bottom-left corner.
    // The window the focus is in: GTK gives the focus to a 1x1 window of
    // its own inside the real one, which then stands for it.
    static constexpr int SMALLEST_AREA = 16;
    Window focus_area(Window w, XWindowAttributes& attrs) {
        for (int depth = 0; depth < 8 && w != None && w != root; ++depth) {
            if (!XGetWindowAttributes(dpy, w, &attrs)) return None;
            if (attrs.c_class == InputOutput && attrs.width >= SMALLEST_AREA && attrs.height >= SMALLEST_AREA) return w;
            Window tree_root = None, parent = None, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(dpy, w, &tree_root, &parent, &children, &count)) return None;
            if (children) XFree(children);
            w = parent;
        }
        return None;
    }

    static constexpr int BELOW_POINTER = 18;  // clears an I-beam pointer and the line under it
    void place_list(ShownSuggestions& shown) {
        shown.placed = false;
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        if (focus == None || focus == PointerRoot || focus == root) return;
        XWindowAttributes attrs{};
        focus = focus_area(focus, attrs);
        if (focus == None) return;
        int left = 0, top = 0;
        Window child = None;
        if (!XTranslateCoordinates(dpy, focus, root, 0, 0, &left, &top, &child)) return;
        Window pointer_root = None, pointer_child = None;
        int px = 0, py = 0, wx = 0, wy = 0;
        unsigned buttons = 0;
        const bool pointer_here =
            XQueryPointer(dpy, root, &pointer_root, &pointer_child, &px, &py, &wx, &wy, &buttons) && px >= left &&
            px < left + attrs.width && py >= top && py < top + attrs.height;
        shown.x = pointer_here ? px : left;
        shown.y = pointer_here ? py + BELOW_POINTER : top + attrs.height;
        shown.placed = true;
    }

    // Declared last, so it is joined (in ~Impl) before anything it uses goes.
    std::thread event_thread;

    ~Impl() {
        stop();
        close_connections();
    }

    bool connection_lost() const { return dpy_lost || record_dpy_lost; }

    void wake() {
        char byte = 1;
        ssize_t ignored = ::write(wake_write.get(), &byte, 1);
        (void)ignored;
    }

    // --- commands ------------------------------------------------------
    // Commands posted after the thread ended are dropped: a caller waiting
    // on one sees its promise broken instead of waiting for ever.
    bool thread_ended = false;  // under command_mutex
    void post(std::function<void()> fn) {
        {
            std::lock_guard<std::mutex> lock(command_mutex);
            if (thread_ended) return;
            commands.push_back(std::move(fn));
        }
        wake();
    }

    void run_commands() {
        char buf[64];
        while (::read(wake_read.get(), buf, sizeof buf) > 0) {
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

    // A user's key that makes chords: Ctrl, Alt, Super or AltGr.
    bool is_chord_modifier(KeyCode code) {
        if (injected_down.count(code)) return false;
        const std::string n = base_name(code);
        return n == "ctrl" || n == "alt" || n == "win" || n == "alt gr";
    }

    // Whether a modifier other than Shift, Lock or NumLock is held: such
    // chords are never grabbed.
    bool chord_held() {
        for (KeyCode code : pressed) {
            if (is_chord_modifier(code)) return true;
        }
        return false;
    }

    // --- grabs ---------------------------------------------------------
    // Every key that types or moves the caret is grabbed, so it reaches the
    // handler in order and can never overtake text that we are still typing.
    // Modifiers, function keys and chords with Ctrl, Alt or Super are not.
    bool wants_grab(KeyCode kc) {
        static const std::set<std::string> editing = {"backspace", "space",  "enter", "tab", "esc",
                                                      "delete",    "insert", "home",  "end", "page up",
                                                      "page down", "left",   "right", "up",  "down"};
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
            if (!owns(kc) && wants_grab(kc)) wanted.insert(kc);
        }
        for (KeyCode kc : grabbed) {
            if (!wanted.count(kc)) XUngrabKey(dpy, kc, AnyModifier, root);
        }
        for (KeyCode kc : wanted) {
            if (grabbed.count(kc)) continue;
            // Also while we hold a level modifier: a user's key arriving
            // between our modifier's press and release stays in order.
            for (unsigned level : level_variants()) {
                for (unsigned shift : {0u, static_cast<unsigned>(ShiftMask)}) {
                    for (unsigned lock : {0u, static_cast<unsigned>(LockMask)}) {
                        for (unsigned num : {0u, numlock_mask}) {
                            XGrabKey(dpy, kc, level | shift | lock | num, root, False, GrabModeAsync, GrabModeSync);
                        }
                    }
                }
            }
        }
        grabbed = std::move(wanted);
        regrab_hotkeys();
    }

    std::vector<unsigned> level_variants() const {
        std::vector<unsigned> out{0u};
        for (const auto& [mod, kc] : levels.modifier_keys()) {
            const std::size_t n = out.size();
            for (std::size_t i = 0; i < n; ++i) out.push_back(out[i] | mod);
        }
        return out;
    }

    bool owns(KeyCode kc) const { return pool.owns(kc) || levels.owns(kc); }

    // The level modifiers in a grabbed key's state that may be ours. The
    // record stream cannot say: it reports events as they enter the
    // server's queue, ahead of a frozen keyboard. A modifier on a key of
    // our own is always ours; one on a key we share with the user (AltGr)
    // counts as ours for a while after we last pressed it, so the user's
    // AltGr right after our typing reads as ours.
    unsigned maybe_our_level_mods() const {
        unsigned mods = 0;
        const auto now = std::chrono::steady_clock::now();
        for (const auto& [mod, kc] : levels.modifier_keys()) {
            if (levels.owns(kc) || now - last_level_press < SHARED_MODIFIER_HOLD) mods |= mod;
        }
        return mods;
    }

    void claim_keys() {
        pool.restore(dpy);
        const LevelKeys::Placement placement = LevelKeys::placement();
        if (levels.claim(dpy, placement.required, placement.optional)) {
            XSync(dpy, False);
            return;
        }
        if (!warned_pool) {
            warned_pool = true;
            print_error_line(
                "X11 keyboard: this keymap has too few free keycodes for fixed keys; typing may be unreliable "
                "under load");
        }
        pool.claim(dpy);
        XSync(dpy, False);
    }

    bool keys_intact() { return levels.claimed() ? levels.intact(dpy) : pool.intact(dpy); }

    // A real key that types sym whatever the Shift and Lock state: typing
    // it again there needs no remap.
    KeyCode real_key_for(KeySym sym) {
        for (int code = min_keycode; code <= max_keycode; ++code) {
            const auto kc = static_cast<KeyCode>(code);
            if (owns(kc) || keysym_at(kc, 0) != sym) continue;
            const KeySym shifted = keysym_at(kc, 1);
            if (shifted == NoSymbol || shifted == sym) return kc;
        }
        return 0;
    }

    void ungrab_keys() {
        for (KeyCode kc : grabbed) XUngrabKey(dpy, kc, AnyModifier, root);
        grabbed.clear();
        regrab_hotkeys();
    }

    // --- injection -----------------------------------------------------
    // Everything we type goes through one ordered queue of keysyms, sent as
    // spare keycodes become free.
    std::deque<KeySym> outbox;
    // --- a remapped place goes only once its last key has been read -------
    // An application reading a key after the remap would read the new
    // symbol. Our keys reach it once no grab of ours holds the keyboard
    // frozen; one that answers _NET_WM_PING (every GTK and Qt window) has
    // read, and looked up, every event before its answer. For one that
    // answers none (xterm), only time can tell: Xlib takes in a keymap
    // change as it reads it from the socket, ahead of keys it read with it.
    static constexpr std::chrono::seconds PING_WAIT{2};
    static constexpr std::chrono::milliseconds UNPINGED_SETTLE{400};
    using TimePoint = std::chrono::steady_clock::time_point;
    TimePoint read_retry{};  // when asking again could tell more
    Atom wm_protocols = None, net_wm_ping = None;
    std::map<KeyCode, TimePoint> last_recorded;  // our keys, as the record stream reported them
    TimePoint read_up_to{};                      // our keys recorded before this have been read
    TimePoint ping_covers{};
    long ping_token = 0;
    bool ping_out = false;

    bool read_by_target(KeyCode kc) {
        auto it = last_recorded.find(kc);
        if (it == last_recorded.end() || it->second <= read_up_to) return true;
        ask_target();
        return false;
    }

    Window ping_window() {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        for (Window w = focus; w != None && w != PointerRoot && w != root;) {
            Atom* protocols = nullptr;
            int count = 0;
            bool pings = false;
            if (XGetWMProtocols(dpy, w, &protocols, &count)) {
                pings = std::find(protocols, protocols + count, net_wm_ping) != protocols + count;
                XFree(protocols);
            }
            if (pings) return w;
            Window r = None, parent = None, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy, w, &r, &parent, &children, &n)) break;
            if (children) XFree(children);
            w = parent;
        }
        return None;
    }

    void ask_target() {
        const auto now = std::chrono::steady_clock::now();
        if (now < read_retry) return;
        if (ping_out) {
            read_up_to = ping_covers;  // no answer in time: typing goes on rather than stall
            ping_out = false;
        }
        // A grabbed key waiting for us may hold our keys back: it goes first.
        XSync(dpy, False);
        if (XEventsQueued(dpy, QueuedAlready) > 0) return;
        const Window target = ping_window();
        if (target == None) {
            read_up_to = now - UNPINGED_SETTLE;
            read_retry = now + std::chrono::milliseconds(20);
            return;
        }
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = wm_protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(net_wm_ping);
        ev.xclient.data.l[1] = ++ping_token;
        ev.xclient.data.l[2] = static_cast<long>(target);
        XSendEvent(dpy, target, False, NoEventMask, &ev);
        XFlush(dpy);
        ping_out = true;
        ping_covers = now;
        read_retry = now + PING_WAIT;
    }

    void on_ping_answer(const XClientMessageEvent& e) {
        if (!ping_out || e.window != root || e.message_type != wm_protocols ||
            static_cast<Atom>(e.data.l[0]) != net_wm_ping || e.data.l[1] != ping_token) {
            return;
        }
        read_up_to = ping_covers;
        ping_out = false;
        read_retry = {};
    }

    // Every key event we send, counted: a user's key reported while none
    // of ours was on its way, with none sent since, has nothing of ours
    // behind it in the server's queue.
    std::uint64_t sent_events = 0;
    std::map<PressId, std::uint64_t> clear_presses;

    void send_key(KeyCode kc, bool press) {
        injections.record(kc, press);
        XTestFakeKeyEvent(dpy, kc, press ? True : False, CurrentTime);
        ++sent_events;
    }

    void fake_key(KeyCode kc) {
        send_key(kc, true);
        send_key(kc, false);
    }

    // The level modifiers go down before the key, in the same stream, so
    // the server gives the key exactly this level. They stay down across
    // the next keys on the same level and go up before anything else (and
    // at the end of each run of typing): every modifier event is work for
    // the server and for every application watching the keyboard.
    unsigned level_held = 0;

    void hold_level(unsigned wanted) {
        if (wanted == level_held) return;
        const auto& keys = levels.modifier_keys();
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
            if ((level_held & it->first) && !(wanted & it->first)) send_key(it->second, false);
        }
        for (const auto& [mod, kc] : keys) {
            if (!(level_held & mod) && (wanted & mod)) send_key(kc, true);
        }
        level_held = wanted;
    }

    void fake_key(const LevelKeys::Slot& slot) {
        if (slot.mods) last_level_press = std::chrono::steady_clock::now();
        hold_level(slot.mods);
        fake_key(slot.keycode);
    }

    // While a hotkey's key is down, its grab takes every key, ours too: no
    // output goes out (pump). The edit that ends a word when the mode
    // changes also waits for the user's Alt or Ctrl, which would make
    // shortcuts of it, and all typing behind it waits with it. Should a
    // release go unseen, each wait lasts two seconds at most.
    static constexpr std::chrono::seconds HELD_KEYS_WAIT{2};
    Batch word_end;
    std::chrono::steady_clock::time_point word_end_since{};

    // Whether the server holds a Ctrl, Alt, Super or AltGr of the user's
    // down now: the record stream reports a release before the server has
    // processed it.
    bool chord_down_now() {
        char keys[32] = {};
        XQueryKeymap(dpy, keys);
        for (int code = min_keycode; code <= max_keycode; ++code) {
            if ((keys[code / 8] & (1 << (code % 8))) && is_chord_modifier(static_cast<KeyCode>(code))) return true;
        }
        return false;
    }

    void send_word_end() {
        if (word_end.empty()) return;
        if (chord_down_now() && std::chrono::steady_clock::now() - word_end_since < HELD_KEYS_WAIT) return;
        queue(word_end);
        word_end = Batch{};
    }

    void pump() {
        follow_keymap();
        if (!hotkeys_down.empty() && std::chrono::steady_clock::now() - hotkey_pressed_at < HELD_KEYS_WAIT) return;
        send_word_end();
        if (outbox.empty() || !word_end.empty()) return;
        // Only a record stream that has gone quiet lost our events: a busy
        // one may report them seconds late, and forgetting them then would
        // take our own keys for the user's.
        if (std::chrono::steady_clock::now() - last_record_event > std::chrono::seconds(2)) injections.expire();
        const auto busy = [this](KeyCode kc) { return injections.busy(kc) || !read_by_target(kc); };
        // Never leaves a level modifier down, whatever happens in between.
        struct LevelRelease {
            Impl* self;
            ~LevelRelease() {
                self->hold_level(0);
                XFlush(self->dpy);
            }
        } release{this};
        while (!outbox.empty()) {
            const KeySym sym = outbox.front();
            if (levels.claimed()) {
                if (const LevelKeys::Slot* slot = levels.static_slot(sym)) {
                    fake_key(*slot);
                } else if (KeyCode real = real_key_for(sym)) {
                    hold_level(0);
                    ++grab_echoes[real];  // our grab of it gives it back at once, in order
                    fake_key(real);
                } else if (const LevelKeys::Slot* dyn = levels.dynamic_slot(dpy, sym, busy)) {
                    fake_key(*dyn);
                } else {
                    break;  // no dynamic slot has settled yet
                }
            } else {
                KeyCode kc = pool.keycode_for(dpy, sym, busy);
                if (!kc) break;  // every slot still has keys on the way: resumed when they arrive
                fake_key(kc);
            }
            outbox.pop_front();
        }
    }

    void queue(const Batch& batch) {
        // Backspace goes through a spare keycode too: the real one is
        // grabbed, and our own keys must never meet our grabs.
        outbox.insert(outbox.end(), batch.backspaces, XK_BackSpace);
        if (auto text = utf8::decode(batch.text)) {
            for (char32_t cp : *text) outbox.push_back(keysym_for(cp));
        }
        outbox.insert(outbox.end(), batch.resend.begin(), batch.resend.end());
    }

    void inject(const Batch& batch) {
        if (batch.empty()) return;
        queue(batch);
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

    std::chrono::steady_clock::time_point last_record_event{};

    void on_device_event(int type, unsigned keycode, Time time) {
        last_record_event = std::chrono::steady_clock::now();
        newest_recorded = std::max(newest_recorded, time);
        const auto kc = static_cast<KeyCode>(keycode);
        if (type == KeyPress) {
            const PressId id{keycode, time};
            if (injections.consume(keycode, true)) {
                last_recorded[kc] = last_record_event;
                pool.processed(kc);
                levels.processed(kc);
                injected_down.insert(kc);
                injected_presses.add(id);
                seen.add(id);
                pressed.insert(kc);
                return;
            }
            if (seen.contains(id)) return;  // a replayed key, already handled
            if (owns(kc)) return;           // ours, reported after we stopped expecting it
            seen.add(id);
            if (injections.empty() && outbox.empty() && word_end.empty()) {
                if (clear_presses.size() > 64) clear_presses.clear();
                clear_presses[id] = sent_events;
            }
            // A key that the passive grab takes is handled when it arrives.
            const bool grabbed_now = grabbed.count(kc) && !chord_held();
            pressed.insert(kc);
            if (!grabbed_now) observe(kc);
        } else if (type == KeyRelease) {
            pressed.erase(kc);
            if (injections.consume(keycode, false)) {
                last_recorded[kc] = last_record_event;
                pool.processed(kc);
                levels.processed(kc);
                injected_down.erase(kc);
            }
        } else if (type == ButtonPress) {
            // Scrolling moves no caret; a click our grab holds is handled
            // as it comes.
            if (word_at_end && word_end_typing.latin_shown() > 0 && (keycode > Button3 || buttons_grabbed)) return;
            end_word();
        }
    }

    // The user's modifiers among the pressed keys, in one pass.
    Modifiers held_modifiers() {
        Modifiers mods;
        for (KeyCode code : pressed) {
            if (injected_down.count(code)) continue;
            const std::string name = base_name(code);
            mods.ctrl = mods.ctrl || name == "ctrl";
            mods.alt = mods.alt || name == "alt";
            mods.shift = mods.shift || name == "shift";
            mods.win = mods.win || name == "win";
        }
        return mods;
    }

    // --- hotkeys ----------------------------------------------------------
    // Each bound hotkey is a passive grab of its key with its exact
    // modifiers, in every Lock and NumLock combination: the press, its
    // repeats and its release come to us and never reach the application.
    struct HotkeyGrab {
        KeyCode keycode;
        unsigned mods;
    };
    std::vector<HotkeyGrab> hotkey_grabs;
    std::set<KeyCode> hotkeys_down;
    std::chrono::steady_clock::time_point hotkey_pressed_at{};
    std::map<KeyCode, bool> caps_lock_before;  // hotkey keys that are Caps Lock, and its state at the press

    std::vector<unsigned> lock_variants() const {
        return {0u, static_cast<unsigned>(LockMask), numlock_mask, LockMask | numlock_mask};
    }

    static unsigned mask_of(const Modifiers& m) {
        return (m.shift ? ShiftMask : 0) | (m.ctrl ? ControlMask : 0) | (m.alt ? Mod1Mask : 0) | (m.win ? Mod4Mask : 0);
    }

    std::vector<HotkeyGrab> grabs_for(const Hotkey& hotkey) {
        std::vector<HotkeyGrab> out;
        for (int code = min_keycode; code <= max_keycode; ++code) {
            const auto kc = static_cast<KeyCode>(code);
            if (owns(kc)) continue;
            const std::string name = base_name(kc);
            if (!name.empty() && hotkey.ends_with_key(name)) out.push_back({kc, mask_of(hotkey.modifiers)});
        }
        return out;
    }

    // Returns false when another client holds one of the combinations.
    bool grab_hotkey(const std::vector<HotkeyGrab>& grabs) {
        XSync(dpy, False);
        grab_refused = false;
        XSetErrorHandler(note_refused_grab);
        for (const auto& g : grabs) {
            for (unsigned locks : lock_variants()) {
                XGrabKey(dpy, g.keycode, g.mods | locks, root, False, GrabModeAsync, GrabModeAsync);
            }
        }
        XSync(dpy, False);
        XSetErrorHandler(ignore_x_errors);
        return !grab_refused;
    }

    void ungrab_hotkey(const std::vector<HotkeyGrab>& grabs) {
        for (const auto& g : grabs) {
            for (unsigned locks : lock_variants()) {
                XUngrabKey(dpy, g.keycode, g.mods | locks, root);
                // A typing key grabbed with the same modifiers gets its grab back.
                if (grabbed.count(g.keycode) && (g.mods & ~static_cast<unsigned>(ShiftMask)) == 0) {
                    XGrabKey(dpy, g.keycode, g.mods | locks, root, False, GrabModeAsync, GrabModeSync);
                }
            }
        }
        XFlush(dpy);
    }

    // Every bound hotkey grabbed again: after the typing keys' grabs changed
    // (an ungrab of a key takes all its modifiers) or the keymap did.
    void regrab_hotkeys() {
        std::vector<HotkeyGrab> all;
        for (const Hotkey& hotkey : hotkeys.combinations()) {
            auto grabs = grabs_for(hotkey);
            all.insert(all.end(), grabs.begin(), grabs.end());
        }
        ungrab_hotkey(hotkey_grabs);
        for (const auto& g : all) {
            for (unsigned locks : lock_variants()) {
                XGrabKey(dpy, g.keycode, g.mods | locks, root, False, GrabModeAsync, GrabModeAsync);
            }
        }
        hotkey_grabs = std::move(all);
        XFlush(dpy);
    }

    bool is_hotkey_grab(KeyCode kc, unsigned state) const {
        const unsigned mods = state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
        for (const auto& g : hotkey_grabs) {
            if (g.keycode == kc && g.mods == mods && (state & ~(mods | LockMask | numlock_mask)) == 0) return true;
        }
        return false;
    }

    // A press that one of our hotkey grabs took.
    bool on_hotkey_event(XKeyEvent& e, bool press) {
        const auto kc = static_cast<KeyCode>(e.keycode);
        if (!press) {
            if (!hotkeys_down.erase(kc)) return false;
            auto caps = caps_lock_before.find(kc);
            if (caps != caps_lock_before.end()) {
                // The server toggled the lock before the grab took the key:
                // put it back as the user had it.
                XkbLockModifiers(dpy, XkbUseCoreKbd, LockMask, caps->second ? LockMask : 0);
                caps_lock_before.erase(caps);
                XFlush(dpy);
            }
            return true;
        }
        if (!is_hotkey_grab(kc, e.state)) return false;
        if (!hotkeys_down.insert(kc).second) return true;  // a repeat
        hotkey_pressed_at = std::chrono::steady_clock::now();
        const std::string name = base_name(kc);
        if (name == keys::caps_lock) caps_lock_before[kc] = (e.state & LockMask) != 0;
        Modifiers mods;
        mods.shift = (e.state & ShiftMask) != 0;
        mods.ctrl = (e.state & ControlMask) != 0;
        mods.alt = (e.state & Mod1Mask) != 0;
        mods.win = (e.state & Mod4Mask) != 0;
        // The callbacks only post to the GUI thread: called here, in order.
        for (auto& cb : hotkeys.matching(name, mods)) cb();
        return true;
    }

    // A key the handler cannot block: it only learns that it happened.
    void observe(KeyCode kc) {
        if (!started || !handler.telugu_on()) return;
        std::string name = base_name(kc);
        if (name.empty() || keys::is_modifier(name)) return;
        if (KeyHandler::is_composing_key(name) || name == keys::backspace) {
            // A hotkey's key never reaches the application: the mode change
            // it brings ends the word where it stands.
            if (!hotkeys.matching(name, held_modifiers()).empty()) return;
            // A letter with an unusual modifier reached the application as
            // it is: the word cannot go on.
            end_word();
            return;
        }
        KeyEvent event{KeyKind::down, name, held_modifiers(), false};
        handler.handle_key_event(event);  // it passes whatever the handler says
        if (!handler.buffer().is_active()) end_word();
    }

    // Reads the record stream until it has reported this press, so every
    // key before it has been observed first. Under a backlog the stream is
    // ahead, and the server may have moved a frozen key's time forward:
    // anything recorded at or after it will do.
    void wait_for_record(PressId id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        XRecordProcessReplies(record_dpy);
        while (!seen.contains(id) && newest_recorded < id.time && !connection_lost()) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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
            end_word();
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
        auto echo = grab_echoes.find(static_cast<KeyCode>(e.keycode));
        const bool ours = echo != grab_echoes.end() && echo->second > 0;
        if (ours && --echo->second == 0) grab_echoes.erase(echo);
        if (ours || injected_presses.contains(id) || !started) {
            XAllowEvents(dpy, ReplayKeyboard, e.time);
            XFlush(dpy);
            return;
        }
        check_focus();
        if (focus_is_ours()) {
            // Kalamora's own windows take the keys as typed.
            end_word();
            report_suggestions();
            XAllowEvents(dpy, ReplayKeyboard, e.time);
            XFlush(dpy);
            return;
        }

        // Our level modifiers are not the user's: the key reads as without
        // them. A level modifier the user holds (AltGr) makes a chord that
        // goes to the application as it is.
        const unsigned state = e.state & ~maybe_our_level_mods();
        if (state & levels.level_mask()) {
            end_word();
            XAllowEvents(dpy, ReplayKeyboard, e.time);
            XFlush(dpy);
            return;
        }
        KeySym sym = NoSymbol;
        unsigned consumed = 0;
        XkbLookupKeySym(dpy, static_cast<KeyCode>(e.keycode), state, &consumed, &sym);
        const std::string name = key_name(sym);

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
                word_at_end = handler.telugu_on() && typing_way.at_word_end(focused_program());
                click_keeps_caret = word_at_end && TypingWayChooser::click_keeps_caret(focused_program());
            }
            const KeyDecision live = handler.handle_key_event(event);
            decision = word_at_end ? word_end_typing.on_key(event, before, live) : shown_word.show(before, live);
            // Clicks are held only where the word can still be converted after
            // one: elsewhere the click goes on untouched and the Latin stays.
            if (word_at_end && click_keeps_caret && word_end_typing.latin_shown() > 0) {
                grab_buttons();
            } else {
                ungrab_buttons();
            }
        }
        const bool pass = decision.pass;
        Batch batch{decision.erase_count, decision.text, {}};

        // A key that passes goes on as it is when nothing of ours can be
        // behind it in the server's queue. Otherwise it is taken from the
        // queue and typed again behind whatever we typed before: replaying
        // it could deliver it ahead of our keys still waiting in the
        // server's frozen queue, which XRecord already reports as processed.
        const auto clear = clear_presses.find(id);
        const bool nothing_behind = clear != clear_presses.end() && clear->second == sent_events &&
                                    injections.empty() && outbox.empty() && word_end.empty();
        if (clear != clear_presses.end()) clear_presses.erase(clear);
        if (pass && batch.empty() && nothing_behind) {
            XAllowEvents(dpy, ReplayKeyboard, e.time);
        } else if (pass && sym == NoSymbol) {
            // Nothing to type it again with: it goes first, so nothing is
            // typed behind it where it may have moved the caret.
            batch = Batch{};
            XAllowEvents(dpy, ReplayKeyboard, e.time);
        } else {
            XUngrabKeyboard(dpy, e.time);
            if (pass) batch.resend.push_back(sym);
        }
        inject(batch);
        XFlush(dpy);
    }

    // --- the way a word is typed ------------------------------------------
    // The focused program's names: both parts of WM_CLASS of the focus
    // window or of its nearest ancestor that has one.
    const std::vector<std::string>& focused_program() {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        if (focus == named_window) return program_names;
        named_window = focus;
        program_names.clear();
        for (Window w = focus; w != None && w != PointerRoot && w != root;) {
            XClassHint hint{};
            if (XGetClassHint(dpy, w, &hint)) {
                for (char* part : {hint.res_name, hint.res_class}) {
                    if (part) {
                        program_names.emplace_back(part);
                        XFree(part);
                    }
                }
                break;
            }
            Window tree_root = None, parent = None, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(dpy, w, &tree_root, &parent, &children, &count)) break;
            if (children) XFree(children);
            w = parent;
        }
        return program_names;
    }

    // While Latin letters wait for their word's end, clicks are held until
    // the word is typed where the caret still is.
    void grab_buttons() {
        if (buttons_grabbed) return;
        XSync(dpy, False);
        grab_refused = false;
        XSetErrorHandler(note_refused_grab);
        for (unsigned button : {unsigned{Button1}, unsigned{Button2}, unsigned{Button3}}) {
            XGrabButton(dpy, button, AnyModifier, root, False, ButtonPressMask, GrabModeSync, GrabModeAsync, None,
                        None);
        }
        XSync(dpy, False);
        XSetErrorHandler(ignore_x_errors);
        buttons_grabbed = true;
        // Another client holds the clicks: a click leaves the word as typed.
        if (grab_refused) ungrab_buttons();
    }

    void ungrab_buttons() {
        if (!buttons_grabbed) return;
        for (unsigned button : {unsigned{Button1}, unsigned{Button2}, unsigned{Button3}})
            XUngrabButton(dpy, button, AnyModifier, root);
        buttons_grabbed = false;
    }

    // The word ends where the caret may have moved: the Latin letters of a
    // word converted at its end stay as typed.
    void end_word() {
        handler.end_word();
        word_end_typing.abandon();
        ungrab_buttons();
    }

    static Bool pressed_by(Display*, XEvent* ev, XPointer time) {
        return ev->type == KeyPress && ev->xkey.time < *reinterpret_cast<Time*>(time) ? True : False;
    }

    void on_grabbed_click(const XButtonEvent& e) {
        // Keys pressed before the click may still wait in the server behind
        // our grab of the one before them: they belong to the word first.
        for (int i = 0; i < 256 && !connection_lost(); ++i) {
            XSync(dpy, False);
            XEvent key;
            Time time = e.time;
            if (!XCheckIfEvent(dpy, &key, pressed_by, reinterpret_cast<XPointer>(&time))) break;
            on_x_event(key);
        }
        // The click goes on at once (held behind keys of ours, XInput 2
        // clients lose it); the caret stayed, and the word is typed after it.
        XAllowEvents(dpy, ReplayPointer, e.time);
        if (word_at_end && click_keeps_caret && word_end_typing.latin_shown() > 0 && handler.buffer().is_active()) {
            const KeyDecision d = word_end_typing.finish(handler.buffer().get_telugu());
            handler.end_word();
            ungrab_buttons();
            inject(Batch{d.erase_count, d.text, {}});
        } else {
            end_word();
        }
        XFlush(dpy);
    }

    void check_focus() {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        if (last_focus != None && focus != last_focus) end_word();
        last_focus = focus;
    }

    // Whether the focused window is one of this process's: the top-level
    // window around it names our process id (_NET_WM_PID) and our host.
    Window own_checked = None;
    bool own_focus = false;
    Atom net_wm_pid = None;

    bool focus_is_ours() {
        if (last_focus == own_checked) return own_focus;
        own_checked = last_focus;
        own_focus = false;
        if (net_wm_pid == None) net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
        for (Window w = last_focus; w != None && w != PointerRoot && w != root;) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            const bool found = XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                                  &after, &data) == Success &&
                               type == XA_CARDINAL && format == 32 && count == 1 && data;
            long pid = 0;
            if (found) std::memcpy(&pid, data, sizeof pid);  // format 32 comes as long
            if (data) XFree(data);
            if (found) {
                own_focus = pid == static_cast<long>(getpid()) && on_this_host(w);
                return own_focus;
            }
            Window tree_root = None, parent = None, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy, w, &tree_root, &parent, &children, &n)) break;
            if (children) XFree(children);
            w = parent;
        }
        return own_focus;
    }

    bool on_this_host(Window w) {
        XTextProperty machine{};
        if (!XGetWMClientMachine(dpy, w, &machine)) return true;  // nothing says otherwise
        char host[256] = {};
        const bool same = machine.value && gethostname(host, sizeof host - 1) == 0 &&
                          std::strncmp(reinterpret_cast<const char*>(machine.value), host, machine.nitems) == 0 &&
                          host[machine.nitems] == '\0';
        if (machine.value) XFree(machine.value);
        return same;
    }

    void on_x_event(XEvent& ev) {
        switch (ev.type) {
            case KeyPress:
                if (on_hotkey_event(ev.xkey, true)) break;
                on_grabbed_press(ev.xkey);
                break;
            case KeyRelease:
                on_hotkey_event(ev.xkey, false);
                break;
            case ClientMessage:
                on_ping_answer(ev.xclient);
                break;
            case ButtonPress:
                on_grabbed_click(ev.xbutton);
                break;

            case MappingNotify: {
                const bool ours = ev.xmapping.request == MappingKeyboard &&
                                  (pool.owns_range(ev.xmapping.first_keycode, ev.xmapping.count) ||
                                   levels.owns_range(ev.xmapping.first_keycode, ev.xmapping.count));
                XRefreshKeyboardMapping(&ev.xmapping);
                if (!ours && ev.xmapping.request == MappingKeyboard) {
                    keymap_changed();
                    regrab_hotkeys();
                }
                break;
            }
            case PropertyNotify:
                if (ev.xproperty.atom == net_active_window) end_word();
                break;
            default:
                if (ev.type == xkb_event_base) on_xkb_event(reinterpret_cast<XkbEvent&>(ev));
                break;
        }
    }

    // --- keymap changes by others ----------------------------------------
    int xkb_event_base = -1;
    bool keymap_dirty = false;

    void on_xkb_event(XkbEvent& ev) {
        if (ev.any.xkb_type == XkbNewKeyboardNotify) {
            XkbRefreshKeyboardMapping(&ev.map);
            keymap_changed();
        } else if (ev.any.xkb_type == XkbMapNotify) {
            XkbRefreshKeyboardMapping(&ev.map);
            const bool ours =
                (ev.map.changed & XkbKeySymsMask) &&
                (pool.owns_range(ev.map.first_key_sym, ev.map.num_key_syms) ||
                 levels.owns_range(ev.map.first_key_sym, ev.map.num_key_syms)) &&
                !(ev.map.changed &
                  ~static_cast<unsigned>(XkbKeySymsMask | XkbKeyActionsMask | XkbModifierMapMask |
                                         XkbVirtualModMapMask | XkbKeyBehaviorsMask | XkbExplicitComponentsMask));
            if (!ours) keymap_changed();
        }
    }

    void keymap_changed() { keymap_dirty = true; }

    // Before the next key we type: a keymap someone else replaced (a new
    // layout, setxkbmap) may have emptied or taken our keycodes, so they are
    // claimed again, and the new keys grabbed.
    void follow_keymap() {
        // Notifications already on the way count too.
        XEventsQueued(dpy, QueuedAfterReading);
        XEvent ev;
        while (XCheckTypedEvent(dpy, MappingNotify, &ev)) on_x_event(ev);
        while (xkb_event_base >= 0 && XCheckTypedEvent(dpy, xkb_event_base, &ev)) on_x_event(ev);
        if (!keymap_dirty) return;
        keymap_dirty = false;
        XDisplayKeycodes(dpy, &min_keycode, &max_keycode);
        if (!keys_intact()) claim_keys();
        if (blocking) grab_keys();
    }

    // --- threads ---------------------------------------------------------
    void event_loop() {
        while (!stopping && !connection_lost()) {
            while (XPending(dpy) > 0) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                on_x_event(ev);
                report_suggestions();
            }
            XRecordProcessReplies(record_dpy);
            pump();
            run_commands();
            report_suggestions();
            // English mode: the grabs go once our typing has arrived, so an
            // English key cannot overtake the end of the last Telugu word.
            if (release_grabs_when_idle && word_end.empty() && outbox.empty() && injections.empty()) {
                release_grabs_when_idle = false;
                ungrab_keys();
            }
            if (stopping || connection_lost()) break;
            if (XPending(dpy) > 0) continue;
            pollfd fds[3] = {{ConnectionNumber(dpy), POLLIN, 0},
                             {ConnectionNumber(record_dpy), POLLIN, 0},
                             {wake_read.get(), POLLIN, 0}};
            // With nothing of ours on its way and nothing to wait out, only
            // an event, a command or the server wakes the thread.
            const bool idle = word_end.empty() && hotkeys_down.empty() && outbox.empty() && injections.empty() &&
                              !release_grabs_when_idle && !ping_out && !keymap_dirty;
            int timeout = idle ? -1 : word_end.empty() && hotkeys_down.empty() ? 1000 : 50;
            if (!outbox.empty() && hotkeys_down.empty()) {
                // Waiting for a spare keycode to settle.
                const auto next =
                    std::max(levels.claimed() ? levels.next_free_time() : pool.next_free_time(), read_retry);
                auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<long long>(1, std::min<long long>(timeout, wait.count() + 1)));
            }
            ::poll(fds, 3, timeout);
        }
    }

    // Undoes everything on the desktop, once; runs on the event thread.
    bool desktop_released = false;
    void release_desktop() {
        if (desktop_released || connection_lost()) return;
        desktop_released = true;
        ungrab_buttons();
        ungrab_keys();
        ungrab_hotkey(hotkey_grabs);
        XUngrabKeyboard(dpy, CurrentTime);
        levels.restore(dpy);
        pool.restore(dpy);
        XSync(dpy, False);  // the keymap is whole again before anything else
        record.reset();
    }

    // The event thread's whole life: the loop, then the desktop given back
    // and the connections closed by this thread.
    void run_event_thread() {
        event_loop();
        release_desktop();
        close_connections();
        std::deque<std::function<void()>> dropped;
        std::lock_guard<std::mutex> lock(command_mutex);
        thread_ended = true;
        dropped.swap(commands);
    }

    // On the thread that used the connections last.
    void close_connections() {
        std::lock_guard<std::mutex> lock(close_mutex);
        if (connection_lost()) {
            // Only the sockets are closed: a lost server usually means the
            // toolkit is in exit() right now, tearing down Xlib's extension
            // state under any thread closing a display. The two Display
            // records are left behind, once per lost server.
            record.abandon();
            record.reset();
            for (Display* d : {record_dpy, dpy}) {
                if (d) ::close(ConnectionNumber(d));
            }
            (void)record_dpy_owner.release();
            (void)dpy_owner.release();
        } else {
            if (dpy) release_desktop();
            record.reset();
            record_dpy_owner.reset();
            dpy_owner.reset();
        }
        unwatch_connection(record_dpy);
        unwatch_connection(dpy);
        record_dpy = dpy = nullptr;
    }

    // Makes a thread stuck on a server that no longer answers see its
    // connections fail, so it ends and can be joined.
    void force_disconnect() {
        std::lock_guard<std::mutex> lock(close_mutex);
        if (dpy) ::shutdown(ConnectionNumber(dpy), SHUT_RDWR);
        if (record_dpy) ::shutdown(ConnectionNumber(record_dpy), SHUT_RDWR);
    }

    // Stops the event thread and waits for it; never from the event thread.
    bool stopped = false;
    void stop() {
        std::lock_guard<std::mutex> lock(shutdown_mutex);
        if (stopped) return;
        stopped = true;
        if (!event_thread.joinable()) return;
        stopping = true;
        wake();
        if (event_loop_done.wait_for(std::chrono::seconds(2)) != std::future_status::ready) force_disconnect();
        event_thread.join();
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

    // Every failure below leaves through impl's destructor, which gives back
    // whatever was claimed and closes what was opened.
    auto impl = std::make_unique<Impl>();
    Impl& d = *impl;
    int xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion, reason = 0, event = 0, error = 0, opcode = 0;
    d.dpy_owner.reset(XkbOpenDisplay(nullptr, &event, &error, &xkb_major, &xkb_minor, &reason));
    d.dpy = d.dpy_owner.get();
    if (!d.dpy) return fail("cannot open the X11 display or it lacks XKB");
    d.xkb_event_base = event;
    watch_connection(d.dpy, &d.dpy_lost);
    d.record_dpy_owner.reset(XOpenDisplay(nullptr));
    d.record_dpy = d.record_dpy_owner.get();
    if (!d.record_dpy) return fail("cannot open more connections to the X11 display");
    watch_connection(d.record_dpy, &d.record_dpy_lost);
    int major = 0, minor = 0;
    if (!XTestQueryExtension(d.dpy, &event, &error, &major, &minor))
        return fail("the X server lacks the XTEST extension");
    if (!XQueryExtension(d.dpy, "RECORD", &opcode, &event, &error))
        return fail("the X server lacks the RECORD extension");

    int pipe_fds[2] = {-1, -1};
    if (::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) return fail("cannot create a pipe");
    d.wake_read.reset(pipe_fds[0]);
    d.wake_write.reset(pipe_fds[1]);

    d.root = DefaultRootWindow(d.dpy);
    XDisplayKeycodes(d.dpy, &d.min_keycode, &d.max_keycode);
    d.numlock_mask = XkbKeysymToModifiers(d.dpy, XK_Num_Lock);
    if (d.numlock_mask == 0) d.numlock_mask = Mod2Mask;
    d.net_active_window = XInternAtom(d.dpy, "_NET_ACTIVE_WINDOW", False);
    d.wm_protocols = XInternAtom(d.dpy, "WM_PROTOCOLS", False);
    d.net_wm_ping = XInternAtom(d.dpy, "_NET_WM_PING", False);
    // Answers to our pings come to the root window, for either of these
    // (GTK's for the one, Qt's for the other).
    XSelectInput(d.dpy, d.root, PropertyChangeMask | SubstructureNotifyMask | StructureNotifyMask);
    XkbSelectEvents(d.dpy, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    d.claim_keys();

    XRecordRange* range = XRecordAllocRange();
    if (!range) return fail("cannot record X11 input events");
    range->device_events.first = KeyPress;
    range->device_events.last = ButtonPress;
    XRecordClientSpec clients = XRecordAllClients;
    d.record.set(d.dpy, XRecordCreateContext(d.dpy, 0, &clients, 1, &range, 1));
    XFree(range);
    XSync(d.dpy, False);
    if (!d.record.get() || d.connection_lost() ||
        !XRecordEnableContextAsync(d.record_dpy, d.record.get(), &Impl::on_record, reinterpret_cast<XPointer>(&d))) {
        return fail("cannot record X11 input events");
    }
    XSync(d.dpy, False);
    if (d.connection_lost()) return fail("the connection to the X11 display was lost");

    std::promise<void> started;
    d.event_loop_done = d.event_loop_finished.get_future();
    d.event_thread = std::thread([&d, &started] {
        pthread_setname_np(pthread_self(), "kalamora-x11");  // as tools show it
        d.event_thread_id = std::this_thread::get_id();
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
    if (std::this_thread::get_id() == d.event_thread_id) {
        // Joined later, by whoever destroys the facility.
        d.release_desktop();
        d.stopping = true;
        return;
    }
    d.stop();
}

void X11Keyboard::run_on_event_thread(const std::function<void()>& fn) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    impl_->post([&fn, done] {
        fn();
        done->set_value();
    });
    done.reset();
    finished.wait();  // also returns when the thread ended without running it
}

void X11Keyboard::start(FailureReporter report_failure) {
    Impl& d = *impl_;
    install_io_handler();
    run_on_event_thread([&] {
        d.report_failure = report_failure;
        d.handler = KeyHandler(std::move(report_failure));
        d.handler.set_suggester(d.suggester, d.suggestion_options);
        d.started = true;
    });
}

void X11Keyboard::set_suggester(std::shared_ptr<const Suggester> suggester, SuggestionOptions options) {
    Impl& d = *impl_;
    d.post([&d, suggester = std::move(suggester), options] {
        d.suggester = suggester;
        d.suggestion_options = options;
        d.handler.set_suggester(suggester, options);
    });
}

void X11Keyboard::set_suggestion_listener(SuggestionListener listener) {
    Impl& d = *impl_;
    run_on_event_thread([&] { d.reporter.set_listener(std::move(listener)); });
}

void X11Keyboard::set_typing_way(TypingWayChooser chooser) {
    Impl& d = *impl_;
    d.post([&d, chooser = std::move(chooser)] { d.typing_way = chooser; });
}

void X11Keyboard::set_telugu(bool on) {
    Impl& d = *impl_;
    d.post([&d, on] {
        // The word ends where it stands, as the converter has it.
        if (d.handler.buffer().is_active()) {
            const std::string word = d.handler.buffer().get_telugu();
            const KeyDecision last = d.word_at_end ? d.word_end_typing.finish(word) : d.shown_word.finish(word);
            d.word_end = Batch{last.erase_count, last.text, {}};
            d.word_end_since = std::chrono::steady_clock::now();
            d.pump();
        }
        d.handler.set_telugu(on);
        d.word_end_typing.abandon();
        d.ungrab_buttons();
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

void X11Keyboard::register_hotkey(const Hotkey& hotkey, HotkeyCallback callback) {
    Impl& d = *impl_;
    std::string error;
    run_on_event_thread([&] {
        auto grabs = d.grabs_for(hotkey);
        if (grabs.empty()) {
            error = "no key of this keyboard is '" + quote_hotkey(hotkey.key) + "'";
            return;
        }
        try {
            d.hotkeys.add(hotkey, std::move(callback));
        } catch (const KeyboardError& e) {
            error = e.what();
            return;
        }
        if (!d.grab_hotkey(grabs)) {
            d.ungrab_hotkey(grabs);
            d.hotkeys.remove(hotkey);
            error = "another program has taken the hotkey '" + quote_hotkey(hotkey.text) + "'";
            return;
        }
        d.hotkey_grabs.insert(d.hotkey_grabs.end(), grabs.begin(), grabs.end());
    });
    if (!error.empty()) throw KeyboardError(error);
}

void X11Keyboard::unregister_hotkey(const Hotkey& hotkey) {
    Impl& d = *impl_;
    std::string error;
    run_on_event_thread([&] {
        try {
            d.hotkeys.remove(hotkey);
            d.regrab_hotkeys();
        } catch (const KeyboardError& e) {
            error = e.what();
        }
    });
    if (!error.empty()) throw KeyboardError(error);
}

}  // namespace kalamora
