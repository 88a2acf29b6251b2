#pragma once
// The X11 facility's state and its conductor: what each unit does is in its
// own file; this joins them. Event thread only, except where marked.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "keyboard/command_queue.h"
#include "keyboard/key_handler.h"
#include "keyboard/shown_word.h"
#include "keyboard/suggestion_reporter.h"
#include "keyboard/word_end_typing.h"
#include "platform/x11/focus_window.h"
#include "platform/x11/grabbed_press.h"
#include "platform/x11/hotkey_grabs.h"
#include "platform/x11/injection_log.h"
#include "platform/x11/keymap_claim.h"
#include "platform/x11/output_queue.h"
#include "platform/x11/press_reading.h"
#include "platform/x11/read_tracker.h"
#include "platform/x11/record_stream.h"
#include "platform/x11/typing_grabs.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_keyboard.h"

namespace kalamora {

struct X11Keyboard::Impl {
    using Clock = std::chrono::steady_clock;

    Impl();
    ~Impl();

    // Declared first, destroyed last. Once the event thread runs, only it
    // uses the connections, and it closes them as it ends: after a lost
    // connection Xlib leaves that connection locked to the thread that saw
    // the loss.
    x11::Connections conn;
    Display* dpy = nullptr;  // grabs, injection, events
    Window root = 0;
    Atom net_active_window = None;
    unsigned numlock_mask = Mod2Mask;

    // Posted from any thread; run by the event thread between events.
    CommandQueue commands{[this] { conn.wake(); }};
    std::atomic<bool> stopping{false};
    std::mutex shutdown_mutex;
    bool stopped = false;  // under shutdown_mutex
    std::promise<void> event_loop_finished;
    std::future<void> event_loop_done;

    // The handler, with its buffer and its copy of the mode; in Telugu mode
    // the typing keys are grabbed.
    KeyHandler handler;
    ShownWord shown_word;
    // Programs that decide themselves what Backspace removes get the Latin
    // letters, converted once the word ends; the way is chosen as a word
    // starts, from the focused window's WM_CLASS.
    TypingWayChooser typing_way;
    WordEndTyping word_end_typing;
    bool word_at_end = false;        // the open word is converted at its end
    bool click_keeps_caret = false;  // and a click in its program leaves the caret
    bool started = false;
    FailureReporter report_failure;
    bool blocking = false;
    bool release_grabs_when_idle = false;
    bool desktop_released = false;
    bool keymap_dirty = false;
    Window last_focus = None;

    x11::InjectionLog injections;  // our key events, until the record stream reports them
    x11::KeymapClaim keymap;
    x11::TypingGrabs typing;
    x11::HotkeyGrabs hotkeys;
    x11::FocusWindow focus;
    x11::ReadTracker reader;
    x11::RecordStream record;
    x11::PressReader presses;  // reads dead keys across two presses
    x11::OutputQueue out{injections};
    x11::OutputSink sink;

    // The suggestion list: kept apart from the handler, which start() makes
    // anew; its place is found once per word, so the list stays put.
    std::shared_ptr<const Suggester> suggester;
    SuggestionOptions suggestion_options;
    SuggestionReporter reporter;

    // Joined by stop(), which the destructor calls first.
    std::thread event_thread;

    // The conductor (x11_keyboard.cpp).
    bool init(std::string& why);
    void event_loop();
    void run_event_thread();
    void stop();  // any thread but the event thread
    void release_desktop();
    void on_x_event(XEvent& ev);
    void on_xkb_event(XkbEvent& ev);
    void follow_keymap();
    void grab_typing_keys();
    void release_typing_keys();
    void pump();
    bool chord_down_now();
    bool level_shift_down_now();

    // One key's way (x11_key_path.cpp).
    static void on_record(XPointer closure, XRecordInterceptData* data);
    void on_device_event(int type, unsigned detail, Time time);
    void observe(KeyCode kc);
    void wait_for_record(x11::PressId id);
    void on_grabbed_press(XKeyEvent& e);
    void decide_grabbed_press(XKeyEvent& e);
    bool users_altgr_down_at_press(bool recorded);
    x11::PressReading read_press(KeyCode keycode, unsigned state);
    KeyDecision ask_handler(const x11::PressReading& reading, const XKeyEvent& e, unsigned state, Window focus,
                            x11::PressFacts& facts);
    void on_grabbed_click(const XButtonEvent& e);
    void end_word();
    void inject(const x11::Batch& batch);
    void report_suggestions() noexcept;
};

}  // namespace kalamora
