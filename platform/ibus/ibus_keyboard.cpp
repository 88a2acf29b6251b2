#include "platform/ibus/ibus_keyboard.h"

#include <ibus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "system/console.h"
#include "system/error_text.h"
#include "system/paths.h"
#include "keyboard/hotkey_registry.h"
#include "platform/ibus/gobject_ptr.h"
#include "platform/ibus/ibus_keys.h"
#include "platform/ibus/ibus_properties.h"
#include "platform/ibus/input_sources.h"
#if defined(KALAMORA_IBUS_CLICKS)
#include <glib-unix.h>

#include "platform/x11/pointer_clicks.h"
#endif

namespace kalamora {

struct IBusKeyboard::Impl {
    // Owned by the engine thread unless noted.
    ibus::MainContextPtr context;
    ibus::MainLoopPtr loop;
    std::thread thread;
    std::promise<void> thread_exited;
    ibus::GObjectPtr<IBusBus> bus;
    ibus::GObjectPtr<IBusFactory> factory;
    IBusEngine* focused = nullptr;  // the engine instance whose client has the focus
    std::string shown_preedit;
    bool password_field = false;
    // Qt's client commits its own copy of the pre-edit on a click and then
    // resets: ibus-daemon must not commit it a second time. GTK's client
    // (Firefox in particular) gets text with a pre-edit around it. Keys and
    // text for an XIM client are paced (see XimPacing).
    ibus::Client client = ibus::Client::other;
    bool word_shown_blind = false;
    // GTK's client, in its default asynchronous mode, commits its own copy of
    // the pre-edit on a click or a focus change, then tells the new text
    // around its caret; on a reset the application asks for, nobody commits
    // (LibreOffice then drops the word). The text around the caret tells the
    // two apart where the client sends it.
    bool client_sends_surrounding = false;
    bool asked_for_surrounding = false;
    bool client_took_word = false;   // since the pre-edit was last shown
    bool keep_virama_apart = false;  // see ibus::joins_across_virama
    // The client was told to take the word (a focus change or a reset, in
    // commit mode). It is forgotten at the next event; but ibus-daemon ending
    // (`ibus restart`) says the same before it goes, and then nobody took it,
    // so a lost connection right behind keeps it.
    bool word_given_away = false;
    ibus::XimPacing xim;
    ibus::SourcePtr xim_backstop;  // see arm_xim_backstop
#if defined(KALAMORA_IBUS_CLICKS)
    std::unique_ptr<x11::PointerClicks> clicks;  // see watch_clicks
    ibus::SourcePtr clicks_source;
    bool clicks_tried = false;
#endif
    ibus::HotkeyReleases hotkey_releases;
    ibus::PassOrder pass_order;  // GTK clients only
    ibus::SourcePtr pass_timeout;
    std::string previous_engine;
    bool took_selection = false;
    // Where the desktop selects the engine itself (GNOME), its choice is
    // followed. Set before the engine thread starts.
    ibus::DesktopFacts desktop;
    ibus::SourceFollower follower;
    std::unique_ptr<KeyHandler> composer;
    FailureReporter report_failure;
    // Kept for a composer made later (set_suggester before start).
    std::shared_ptr<const Suggester> suggester;
    SuggestionOptions suggestion_options;
    SuggestionList shown_list;             // in the candidate window; empty: hidden
    std::unique_ptr<ibus::ModeMenu> menu;  // made on the engine thread
    // Set before start; called on this thread.
    KeyboardFacility::MenuListener menu_listener;

    // Shared with the GUI thread.
    HotkeyRegistry hotkeys;
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> requested_telugu{false};
    // Hotkeys fired whose mode answer (set_telugu) has not arrived yet: keys
    // typed right after a hotkey wait briefly for it, so they are handled in
    // the mode the hotkey chose.
    std::mutex mode_mutex;
    std::condition_variable mode_cv;
    int pending_mode_answers = 0;

    bool on_engine_thread() const { return std::this_thread::get_id() == thread.get_id(); }

    void report(const std::string& what) {
        try {
            if (report_failure)
                report_failure("IBus: " + what);
            else
                print_error_line("IBus: " + what);
        } catch (...) {
        }
    }

    // -- engine thread --------------------------------------------------

    bool connect(std::string* why) {
        std::promise<std::string> ready;
        auto result = ready.get_future();
        context.reset(g_main_context_new());
        loop.reset(g_main_loop_new(context.get(), FALSE));
        thread = std::thread([this, &ready] {
            g_main_context_push_thread_default(context.get());
            ibus_init();
            bus.reset(ibus_bus_new());
            if (!bus || !ibus_bus_is_connected(bus.get())) {
                bus.reset();
                g_main_context_pop_thread_default(context.get());
                ready.set_value("ibus-daemon does not answer");
                return;
            }
            g_signal_connect(bus.get(), "connected",
                             G_CALLBACK(+[](IBusBus*, gpointer self) { static_cast<Impl*>(self)->on_connected(); }),
                             this);
            g_signal_connect(bus.get(), "disconnected",
                             G_CALLBACK(+[](IBusBus*, gpointer self) { static_cast<Impl*>(self)->on_disconnected(); }),
                             this);
            // The desktop's choice of source, where it makes it.
            ibus_bus_set_watch_ibus_signal(bus.get(), TRUE);
            g_signal_connect(bus.get(), "global-engine-changed",
                             G_CALLBACK(+[](IBusBus*, const gchar* name, gpointer self) {
                                 auto* k = static_cast<Impl*>(self);
                                 if (!k->stopped && k->started) k->follow(name ? name : "");
                             }),
                             this);
            ready.set_value({});
            g_main_loop_run(loop.get());
            unwatch_clicks();
            drop_engine_objects();
            menu.reset();
            // The bus is IBus's one per process: nothing of it may call back here.
            g_signal_handlers_disconnect_by_data(bus.get(), this);
            bus.reset();
            g_main_context_pop_thread_default(context.get());
            thread_exited.set_value();
        });
        std::string error = result.get();
        if (!error.empty()) {
            thread.join();
            if (why) *why = error;
            return false;
        }
        return true;
    }

    void drop_engine_objects() {
        set_focused(nullptr);
        factory.reset();
    }

    // Not a reference: an engine clears this when it is destroyed.
    void set_focused(IBusEngine* engine) {
        if (engine != focused) {
            // Kept keys belong to the client that had the focus.
            while (pass_order.waiting() && focused) resume_keys();
            send_xim_held(focused);
        }
        focused = engine;
    }

    void send_xim_held(IBusEngine* engine) {
        const std::string text = xim.take_held();
        if (!text.empty() && engine) ibus_engine_commit_text(engine, ibus_text_new_from_string(text.c_str()));
    }

    // Held text normally goes out behind its key's release. At full speed a
    // release may never reach the engine (the bridge or the client drops
    // it), and the text would wait for the next key: it goes out once
    // typing has paused this long instead (counted from the last press).
    static constexpr guint XIM_BACKSTOP_MS = 120;

    void arm_xim_backstop() {
        GSource* source = g_timeout_source_new(XIM_BACKSTOP_MS);
        g_source_set_callback(
            source,
            +[](gpointer self) -> gboolean {
                auto* k = static_cast<Impl*>(self);
                try {
                    k->send_xim_held(k->focused);
                } catch (...) {
                }
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(source, context.get());
        xim_backstop.reset(source);  // the previous one, if any, is taken off
    }

    void register_engine();

    // An XIM client says nothing to its input method when a click moves its
    // caret or starts a selection (xterm), so the next letter would join
    // the word typed before the click: the clicks come from the X server.
    // Opened when the first XIM client has the focus, so a Wayland session
    // never starts Xwayland for it.
    void watch_clicks() {
#if defined(KALAMORA_IBUS_CLICKS)
        if (clicks_tried) return;
        clicks_tried = true;
        try {
            clicks = x11::PointerClicks::open();
            if (!clicks) return;
            GSource* source =
                g_unix_fd_source_new(clicks->fd(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
            GUnixFDSourceFunc on_readable = +[](gint, GIOCondition, gpointer self) -> gboolean {
                auto* k = static_cast<Impl*>(self);
                try {
                    if (k->clicks->take_clicks()) k->on_click();
                    if (!k->clicks->lost()) return G_SOURCE_CONTINUE;
                } catch (...) {
                }
                g_source_unref(k->clicks_source.release());  // the context drops it on return
                return G_SOURCE_REMOVE;
            };
            g_source_set_callback(source, G_SOURCE_FUNC(on_readable), this, nullptr);
            g_source_attach(source, context.get());
            clicks_source.reset(source);
        } catch (...) {
            clicks.reset();  // typing goes on without clicks
        }
#endif
    }

    void unwatch_clicks() {
#if defined(KALAMORA_IBUS_CLICKS)
        clicks_source.reset();
        clicks.reset();
#endif
    }

    // A click ends the word where it stands, in XIM clients only: the other
    // clients reset the input method themselves when the caret moves.
    void on_click() {
        try {
            settle();
            IBusEngine* engine = focused;
            if (!engine || client != ibus::Client::xim || !composer || password_field) return;
            send_xim_held(engine);
            if (!composer->buffer().is_active()) return;
            commit_word(engine);
            composer->end_word();
            hide_suggestions(engine);
        } catch (...) {
            report("click: " + describe_exception(std::current_exception()));
        }
    }

    bool daemon_knows_engine() {
        const gchar* names[] = {IBUS_ENGINE_NAME, nullptr};
        IBusEngineDesc** descs = ibus_bus_get_engines_by_names(bus.get(), names);
        bool known = false;
        for (IBusEngineDesc** d = descs; d && *d; ++d) {
            known = true;
            g_object_unref(*d);
        }
        g_free(descs);
        return known;
    }

    void on_connected() {
        if (stopped) return;
        print_line("IBus: connected again to ibus-daemon; registering the Kalamora engine.");
        register_engine();
    }

    void on_disconnected() {
        word_given_away = false;
        drop_engine_objects();
        shown_preedit.clear();
        shown_list = {};
        if (stopped) return;
        print_line("IBus: lost the connection to ibus-daemon; the word being typed is kept until it is back.");
    }

    // The desktop selected an engine: the mode its choice asks for goes to
    // the program as a menu choice would.
    void follow(const std::string& engine_name) {
        const auto mode = follower.on_selected(engine_name);
        if (mode && menu_listener) {
            menu_listener(*mode ? KeyboardFacility::MenuCommand::telugu : KeyboardFacility::MenuCommand::english);
        }
    }

    std::string global_engine_name() {
        std::string name;
        if (IBusEngineDesc* current = ibus_bus_get_global_engine(bus.get())) {
            if (const char* n = ibus_engine_desc_get_name(current)) name = n;
            g_object_unref(current);
        }
        return name;
    }

    void wait_for_mode_answers() {
        std::unique_lock<std::mutex> lock(mode_mutex);
        if (pending_mode_answers == 0) return;
        if (!mode_cv.wait_for(lock, std::chrono::milliseconds(250), [this] { return pending_mode_answers == 0; })) {
            pending_mode_answers = 0;
        }
    }

    // The word given away is gone for good once anything else happens.
    void settle() {
        if (!word_given_away) return;
        word_given_away = false;
        if (composer) composer->end_word();
    }

    void apply_mode() {
        settle();
        const bool want = requested_telugu.load();
        update_menu(focused, want);
        if (!composer || want == composer->telugu_on()) return;
        send_xim_held(focused);
        if (composer->buffer().is_active() && focused) commit_word(focused);
        composer->set_telugu(want);
        show_suggestions(focused);
    }

    void apply_suggester(std::shared_ptr<const Suggester> s, SuggestionOptions options) {
        suggester = std::move(s);
        suggestion_options = options;
        if (composer) composer->set_suggester(suggester, suggestion_options);
    }

    // The engine's menu and mode indicator (IBus properties), all of them:
    // the panel forgets them at every focus change.
    void show_menu(IBusEngine* engine) {
        if (!engine) return;
        if (!menu) menu = std::make_unique<ibus::ModeMenu>();
        menu->set_mode(requested_telugu.load());
        ibus_engine_register_properties(engine, menu->list());
    }

    // Every mode change, whatever caused it (a hotkey, the tray, this menu),
    // updates the indicator and the radio items.
    void update_menu(IBusEngine* engine, bool telugu) {
        if (!engine || !menu) return;
        menu->set_mode(telugu);
        ibus_engine_update_property(engine, menu->input_mode());
        ibus_engine_update_property(engine, menu->telugu_item());
        ibus_engine_update_property(engine, menu->english_item());
    }

    void on_property_activate(const gchar* key, guint state) {
        try {
            const auto command = ibus::menu_command(key ? key : "", state);
            if (command && menu_listener) menu_listener(*command);
        } catch (...) {
            report("menu: " + describe_exception(std::current_exception()));
        }
    }

    // The candidate window follows the composer's list; an empty list hides it.
    void show_suggestions(IBusEngine* engine) {
        const SuggestionList& list = composer ? composer->suggestions() : SuggestionList{};
        if (list.words.empty() || !engine) {
            hide_suggestions(engine);
            return;
        }
        if (list == shown_list) return;
        const std::size_t page = ibus::candidate_page_size(list.words.size());
        IBusLookupTable* table =
            ibus_lookup_table_new(static_cast<guint>(page), static_cast<guint>(list.highlighted), TRUE, TRUE);
        for (const std::string& word : list.words) {
            ibus_lookup_table_append_candidate(table, ibus_text_new_from_string(word.c_str()));
            // No numbers: digits type themselves, Tab and Shift+Tab choose.
            ibus_lookup_table_append_label(table, ibus_text_new_from_static_string(""));
        }
        ibus_lookup_table_set_orientation(table, IBUS_ORIENTATION_HORIZONTAL);
        ibus_lookup_table_set_cursor_pos(table, static_cast<guint>(list.highlighted));
        ibus_engine_update_lookup_table(engine, table, TRUE);
        shown_list = list;
    }

    void hide_suggestions(IBusEngine* engine) {
        if (shown_list.words.empty()) return;
        shown_list = {};
        if (engine) ibus_engine_hide_lookup_table(engine);
    }

    // A click on the candidate window: the word ends as that candidate.
    void on_candidate_clicked(IBusEngine* engine, guint index_on_page) {
        try {
            settle();
            if (engine != focused || !composer || password_field) return;
            const std::size_t index = ibus::clicked_candidate(composer->suggestions(), index_on_page);
            if (index == std::string::npos) return;
            const std::string word = ibus::pick(*composer, index);
            if (word.empty()) return;
            send_xim_held(engine);
            ibus::EngineStep step;
            step.update_preedit = true;
            step.commit = word;
            send(engine, step, 0, 0, 0);
            show_suggestions(engine);
        } catch (...) {
            report("candidate click: " + describe_exception(std::current_exception()));
        }
    }

    // The word goes to the client as it stands.
    void commit_word(IBusEngine* engine) {
        ibus::EngineStep step;
        step.update_preedit = true;
        step.commit = ibus::word_of(*composer);
        send(engine, step, 0, 0, 0);
    }

    void show_preedit(IBusEngine* engine, const std::string& text) {
        std::string shown;
        if (text.empty()) {
            if (!shown_preedit.empty()) {
                ibus_engine_update_preedit_text_with_mode(engine, ibus_text_new_from_static_string(""), 0, FALSE,
                                                          IBUS_ENGINE_PREEDIT_CLEAR);
            }
        } else {
            shown = ibus::preedit_text(text, keep_virama_apart);
            IBusText* t = ibus_text_new_from_string(shown.c_str());
            const guint length = static_cast<guint>(g_utf8_strlen(shown.c_str(), -1));
            ibus_text_append_attribute(t, IBUS_ATTR_TYPE_UNDERLINE, IBUS_ATTR_UNDERLINE_SINGLE, 0,
                                       static_cast<gint>(length));
            // Commit mode: on a reset or a focus change (a click, another
            // window) the word is committed where it stands, by GTK's client
            // itself or by ibus-daemon for the others.
            ibus_engine_update_preedit_text_with_mode(
                engine, t, length, TRUE,
                client == ibus::Client::qt ? IBUS_ENGINE_PREEDIT_CLEAR : IBUS_ENGINE_PREEDIT_COMMIT);
        }
        shown_preedit = shown;  // a client's own copy of it is this text
        client_took_word = false;
        pass_order.sent_output();
    }

    void send(IBusEngine* engine, const ibus::EngineStep& step, guint keyval, guint keycode, guint state) {
        // Firefox takes text committed with no pre-edit shown as typed
        // outside any composition, and a word later resets the input
        // method, which drops the letter being composed. So GTK clients get
        // a word committed while it is still shown, and text on its own
        // shown for a moment first.
        const bool around = client == ibus::Client::gtk && !step.commit.empty() &&
                            (step.update_preedit ? step.preedit.empty() : shown_preedit.empty());
        if (around) {
            if (shown_preedit.empty()) show_preedit(engine, step.commit);
        } else if (step.update_preedit) {
            show_preedit(engine, step.preedit);
        }
        if (!step.commit.empty()) {
            ibus_engine_commit_text(engine, ibus_text_new_from_string(step.commit.c_str()));
            pass_order.sent_output(step.commit, now_ms());
        }
        if (around) show_preedit(engine, {});
        if (step.forward) {
            ibus_engine_forward_key_event(engine, keyval, keycode, state);
            handed_back(keyval);
        }
    }

    // One key through the composer; whether the engine took it.
    bool compose_key(IBusEngine* engine, guint keyval, guint keycode, guint state) {
        const Modifiers held = ibus::modifiers(state);
        const std::string before = ibus::word_of(*composer);
        const KeyDecision decision = composer->handle_key_event(ibus::key_event(keyval, state));
        const std::string after = ibus::word_of(*composer);
        ibus::EngineStep step = ibus::plan_step(decision, composer->telugu_on(), before, after,
                                                ibus::typed_text(keyval, state), held.ctrl || held.alt || held.win);
        if (client == ibus::Client::xim) {
            step = xim.press(std::move(step), keyval);
            if (!xim.held().empty()) arm_xim_backstop();
        }
        send(engine, step, keyval, keycode, state);
        show_suggestions(engine);
        return step.consume;
    }

    // The candidate window's arrows move the highlight as Tab and Shift+Tab do.
    void on_list_arrow(IBusEngine* engine, bool forward) {
        try {
            settle();
            if (engine != focused || !composer || password_field || composer->suggestions().words.size() < 2) return;
            if (forward) {
                compose_key(engine, IBUS_KEY_Tab, 0, 0);
            } else {
                compose_key(engine, IBUS_KEY_ISO_Left_Tab, 0, IBUS_SHIFT_MASK);
            }
        } catch (...) {
            report("candidate window: " + describe_exception(std::current_exception()));
        }
    }

    static long long now_ms() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    gboolean process_key(IBusEngine* engine, guint keyval, guint keycode, guint state) {
        try {
            set_focused(engine);
            settle();
            if (pass_order.waiting()) {
                pass_order.keep({keyval, keycode, state});
                return TRUE;
            }
            const gboolean taken = handle_key(engine, keyval, keycode, state);
            if (!taken && !(state & IBUS_RELEASE_MASK)) handed_back(keyval);
            return taken;
        } catch (...) {
            return FALSE;
        }
    }

    void handed_back(guint keyval) {
        // In English mode nothing of the engine's follows the key to overtake it.
        if (client != ibus::Client::gtk || !composer || !composer->telugu_on() || !pass_order.passed(keyval)) return;
        GSource* source = g_timeout_source_new(pass_order.timeout_ms());
        g_source_set_callback(
            source,
            +[](gpointer self) -> gboolean {
                static_cast<Impl*>(self)->resume_keys();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(source, context.get());
        pass_timeout.reset(source);
    }

    // The keys kept behind a handed-back one, in order; one the engine hands
    // back now goes to the client as a forwarded key.
    void resume_keys() {
        try {
            pass_timeout.reset();
            for (const ibus::PassOrder::Key& key : pass_order.resume()) {
                if (pass_order.waiting() || !focused) {
                    if (focused) pass_order.keep(key);
                    continue;
                }
                const bool release = (key.state & IBUS_RELEASE_MASK) != 0;
                if (!handle_key(focused, key.keyval, key.keycode, key.state) && !release) {
                    ibus_engine_forward_key_event(focused, key.keyval, key.keycode, key.state);
                    handed_back(key.keyval);
                }
            }
        } catch (...) {
            report("kept keys: " + describe_exception(std::current_exception()));
        }
    }

    // From the engine thread or, for Kalamora's own windows, the GUI thread:
    // the callbacks only post.
    void run_hotkeys(const std::vector<HotkeyRegistry::Callback>& callbacks) {
        for (const auto& callback : callbacks) {
            try {
                callback();
            } catch (...) {
                report("hotkey: " + describe_exception(std::current_exception()));
            }
        }
    }

    gboolean handle_key(IBusEngine* engine, guint keyval, guint keycode, guint state) {
        try {
            if (state & IBUS_RELEASE_MASK) {
                if (hotkey_releases.take_release(keyval, keycode)) return TRUE;
                send_xim_held(engine);  // behind this release, which passes
                return FALSE;
            }
            const Modifiers held = ibus::modifiers(state);
            auto callbacks = hotkeys.matching(ibus::hotkey_key_name(keyval), held);
            if (!callbacks.empty()) {
                send_xim_held(engine);
                {
                    std::lock_guard<std::mutex> lock(mode_mutex);
                    pending_mode_answers += static_cast<int>(callbacks.size());
                }
                hotkey_releases.consumed(keycode, state);
                run_hotkeys(callbacks);
                return TRUE;
            }
            hotkey_releases.other_press();
            word_shown_blind = false;
            if (client == ibus::Client::gtk && !asked_for_surrounding) {
                asked_for_surrounding = true;
                ibus_engine_get_surrounding_text(engine, nullptr, nullptr, nullptr);
            }
            wait_for_mode_answers();
            apply_mode();
            if (password_field || !composer) return FALSE;

            return compose_key(engine, keyval, keycode, state) ? TRUE : FALSE;
        } catch (...) {
            try {
                if (composer) composer->end_word();
                hide_suggestions(engine);
                report("key: " + describe_exception(std::current_exception()));
            } catch (...) {
            }
            return FALSE;
        }
    }

    // known_client: the focus came with the client's name, and it is a real
    // client (not ibus-daemon's stand-in for "no focus").
    void on_focus_in(IBusEngine* engine, bool known_client) {
        settle();
        set_focused(engine);
        pass_order.resume();  // nothing of ours is on its way to this client
        show_menu(engine);
        apply_mode();
        // A word survives a restart of ibus-daemon: show it again. Until the
        // daemon has asked for client names, a focus may be its stand-in,
        // which would take the word when the real client gets the focus.
        shown_preedit.clear();
        shown_list = {};
        if (composer && composer->buffer().is_active()) {
            show_preedit(engine, ibus::word_of(*composer));
            word_shown_blind = !known_client;
            if (known_client) show_suggestions(engine);
        }
    }

    // The client has lost or reset its caret: the pre-edit it showed has
    // been committed where it stood (commit mode), so the word is forgotten
    // here. A word not shown to anyone yet (typed before ibus-daemon
    // restarted) is kept for the next focus.
    void on_word_taken(IBusEngine* engine) {
        send_xim_held(engine);
        hide_suggestions(engine);
        if (shown_preedit.empty()) return;
        if (word_shown_blind) {
            word_shown_blind = false;
            shown_preedit.clear();
            return;
        }
        word_given_away = true;
        shown_preedit.clear();
    }

    // Whether the text before the client's caret ends with the word shown as
    // pre-edit, that is, the client has just committed it. Nothing of the
    // text is kept.
    void on_surrounding_text(IBusEngine* engine, IBusText* text, guint cursor) {
        if (engine != focused || !text) return;
        client_sends_surrounding = true;
        const char* all = ibus_text_get_text(text);
        client_took_word = all && ibus::ends_before_caret(all, cursor, shown_preedit);
        if (all && pass_order.surrounding(all, cursor, now_ms())) resume_keys();
    }

    void on_reset(IBusEngine* engine) {
        try {
            settle();
            if (client == ibus::Client::gtk && client_sends_surrounding && !client_took_word && !word_shown_blind &&
                composer && composer->buffer().is_active() && !shown_preedit.empty()) {
                commit_word(engine);
                composer->end_word();
                hide_suggestions(engine);
                return;
            }
        } catch (...) {
            report("reset: " + describe_exception(std::current_exception()));
        }
        on_word_taken(engine);
    }

    void on_engine_destroyed(IBusEngine* engine) {
        if (engine == focused) focused = nullptr;
    }
};

}  // namespace kalamora

namespace {

struct KalamoraIBusEngine {
    IBusEngine parent;
    // The keyboard whose factory made this engine; null once it is destroyed
    // (or for one IBus made without the factory's signal: its keys pass).
    kalamora::IBusKeyboard::Impl* owner;
};
struct KalamoraIBusEngineClass {
    IBusEngineClass parent;
};

G_DEFINE_TYPE(KalamoraIBusEngine, kalamora_ibus_engine, IBUS_TYPE_ENGINE)

kalamora::IBusKeyboard::Impl* owner_of(gpointer engine) { return static_cast<KalamoraIBusEngine*>(engine)->owner; }

gboolean engine_process_key_event(IBusEngine* engine, guint keyval, guint keycode, guint state) {
    auto* k = owner_of(engine);
    return k ? k->process_key(engine, keyval, keycode, state) : FALSE;
}
void engine_focus_in(IBusEngine* engine) {
    if (auto* k = owner_of(engine)) k->on_focus_in(engine, false);
}
void engine_focus_out(IBusEngine* engine) {
    if (auto* k = owner_of(engine)) k->on_word_taken(engine);
}
void engine_focus_in_id(IBusEngine* engine, const gchar*, const gchar* client) {
    auto* k = owner_of(engine);
    if (!k) return;
    k->client = kalamora::ibus::client_kind(client);
    if (k->client == kalamora::ibus::Client::xim) k->watch_clicks();
    k->client_sends_surrounding = false;
    k->asked_for_surrounding = false;
    k->keep_virama_apart = kalamora::ibus::joins_across_virama(client);
    if (g_strcmp0(client, "fake") == 0) {
        k->set_focused(engine);  // nothing to show there but the menu
        k->show_menu(engine);
        k->shown_preedit.clear();
        return;
    }
    k->on_focus_in(engine, true);
}
void engine_focus_out_id(IBusEngine* engine, const gchar*) {
    if (auto* k = owner_of(engine)) k->on_word_taken(engine);
}
void engine_reset(IBusEngine* engine) {
    if (auto* k = owner_of(engine)) k->on_reset(engine);
}
void engine_enable(IBusEngine* engine) {
    if (auto* k = owner_of(engine)) k->show_menu(engine);
}
void engine_property_activate(IBusEngine* engine, const gchar* key, guint state) {
    if (auto* k = owner_of(engine)) k->on_property_activate(key, state);
}
void engine_disable(IBusEngine* engine) {
    if (auto* k = owner_of(engine)) k->on_word_taken(engine);
}
void engine_set_surrounding_text(IBusEngine* engine, IBusText* text, guint cursor, guint anchor) {
    if (auto* k = owner_of(engine)) k->on_surrounding_text(engine, text, cursor);
    IBUS_ENGINE_CLASS(kalamora_ibus_engine_parent_class)->set_surrounding_text(engine, text, cursor, anchor);
}
void engine_set_content_type(IBusEngine* engine, guint purpose, guint) {
    auto* k = owner_of(engine);
    if (k) k->password_field = purpose == IBUS_INPUT_PURPOSE_PASSWORD || purpose == IBUS_INPUT_PURPOSE_PIN;
}
void engine_candidate_clicked(IBusEngine* engine, guint index, guint, guint) {
    if (auto* k = owner_of(engine)) k->on_candidate_clicked(engine, index);
}
void engine_list_back(IBusEngine* engine) {
    if (auto* k = owner_of(engine)) k->on_list_arrow(engine, false);
}
void engine_list_forward(IBusEngine* engine) {
    if (auto* k = owner_of(engine)) k->on_list_arrow(engine, true);
}
void engine_destroy(IBusObject* object) {
    if (auto* k = owner_of(object)) k->on_engine_destroyed(IBUS_ENGINE(object));
    reinterpret_cast<KalamoraIBusEngine*>(object)->owner = nullptr;
    IBUS_OBJECT_CLASS(kalamora_ibus_engine_parent_class)->destroy(object);
}

void kalamora_ibus_engine_init(KalamoraIBusEngine* engine) { engine->owner = nullptr; }

void kalamora_ibus_engine_class_init(KalamoraIBusEngineClass* klass) {
    IBusEngineClass* engine_class = IBUS_ENGINE_CLASS(klass);
    engine_class->process_key_event = engine_process_key_event;
    engine_class->focus_in = engine_focus_in;
    engine_class->focus_out = engine_focus_out;
    engine_class->focus_in_id = engine_focus_in_id;
    engine_class->focus_out_id = engine_focus_out_id;
    engine_class->reset = engine_reset;
    engine_class->enable = engine_enable;
    engine_class->disable = engine_disable;
    engine_class->property_activate = engine_property_activate;
    engine_class->set_content_type = engine_set_content_type;
    engine_class->set_surrounding_text = engine_set_surrounding_text;
    engine_class->candidate_clicked = engine_candidate_clicked;
    engine_class->page_up = engine_list_back;
    engine_class->page_down = engine_list_forward;
    engine_class->cursor_up = engine_list_back;
    engine_class->cursor_down = engine_list_forward;
    IBUS_OBJECT_CLASS(klass)->destroy = engine_destroy;
}

}  // namespace

namespace kalamora {

void IBusKeyboard::Impl::register_engine() {
    drop_engine_objects();
    factory.reset(ibus_factory_new(ibus_bus_get_connection(bus.get())));
    g_object_ref_sink(factory.get());
    ibus_factory_add_engine(factory.get(), IBUS_ENGINE_NAME, kalamora_ibus_engine_get_type());
    // Built here rather than by the factory so the engine learns, on each
    // focus, which kind of client it is typing into.
    g_signal_connect(factory.get(), "create-engine", G_CALLBACK(+[](IBusFactory*, const gchar* name, gpointer self) {
                         auto* k = static_cast<Impl*>(self);
                         if (g_strcmp0(name, IBUS_ENGINE_NAME) != 0 || !k->bus)
                             return static_cast<IBusEngine*>(nullptr);
                         static unsigned serial = 0;
                         gchar* path = g_strdup_printf("/org/freedesktop/IBus/Engine/Kalamora/%u", ++serial);
                         auto* engine = static_cast<KalamoraIBusEngine*>(g_object_new(
                             kalamora_ibus_engine_get_type(), "engine-name", name, "object-path", path, "connection",
                             ibus_bus_get_connection(k->bus.get()), "has-focus-id", TRUE, nullptr));
                         g_free(path);
                         engine->owner = k;
                         return IBUS_ENGINE(engine);
                     }),
                     this);

    // An installed component (ibus-daemon read it at start) only needs its
    // bus name owned. Otherwise the component is registered for this
    // connection; ibus-daemon 1.5 then drops its global engine when the
    // connection ends, whichever engine is selected by then.
    if (!daemon_knows_engine()) {
        const std::string icon = get_resource_path("icon.png").string();
        const std::string exec = get_program_path().string();
        const std::string setup = exec + " --settings";
        IBusComponent* component = ibus_component_new_varargs(
            "name", IBUS_COMPONENT_NAME, "description", "Kalamora: Telugu from romanized typing", "version", "1.0",
            "license", "", "author", "Kalamora", "homepage", "", "command-line", (exec + " --ibus").c_str(),
            "textdomain", "kalamora", nullptr);
        IBusEngineDesc* desc = ibus_engine_desc_new_varargs(
            "name", IBUS_ENGINE_NAME, "longname", "Kalamora", "description",
            "Romanized Telugu, shown as pre-edit text while a word is typed", "language", "te", "author", "Kalamora",
            "icon", icon.c_str(), "layout", "us", "symbol", "\u0C15", "rank", 0, "setup", setup.c_str(), nullptr);
        ibus_component_add_engine(component, desc);
        g_object_ref_sink(component);
        const bool registered = ibus_bus_register_component(bus.get(), component);
        g_object_unref(component);
        if (!registered) {
            report("ibus-daemon refused to register the Kalamora engine; keys are not handled");
            return;
        }
    }
    // Lets ibus-daemon find this process for an installed component, so it
    // does not start a second one.
    if (ibus_bus_request_name(bus.get(), IBUS_COMPONENT_NAME, 0) == 0) {
        report("the name " + std::string(IBUS_COMPONENT_NAME) + " is taken on the IBus bus");
    }

    if (!follower.selects_engine()) {
        // The desktop selects the engine: its choice is followed, never made.
        follow(global_engine_name());
        return;
    }
    if (!took_selection) {
        const std::string name = global_engine_name();
        if (name != IBUS_ENGINE_NAME) previous_engine = name;
        took_selection = true;
    }
    // Asynchronous: ibus-daemon creates the engine through this thread while
    // it answers.
    ibus_bus_set_global_engine_async(
        bus.get(), IBUS_ENGINE_NAME, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            if (!ibus_bus_set_global_engine_async_finish(IBUS_BUS(source), result, &error)) {
                static_cast<Impl*>(self)->report(std::string("could not select the Kalamora engine: ") +
                                                 (error ? error->message : "unknown error"));
            }
            if (error) g_error_free(error);
        },
        this);
}

IBusKeyboard::IBusKeyboard() : impl_(std::make_unique<Impl>()) {}

IBusKeyboard::~IBusKeyboard() { shutdown(); }

std::unique_ptr<IBusKeyboard> IBusKeyboard::open(std::string* why_unavailable) {
    // No daemon, no address: checked without GLib's warnings, and without
    // initialising IBus in a process that will not use it.
    if (!ibus_get_address()) {
        if (why_unavailable) *why_unavailable = "no ibus-daemon is running for this session";
        return nullptr;
    }
    std::unique_ptr<IBusKeyboard> keyboard(new IBusKeyboard());
    Impl* impl = keyboard->impl_.get();
    impl->desktop = ibus::read_desktop_facts();
    impl->follower = ibus::SourceFollower(ibus::source_manager(impl->desktop));
    if (!impl->connect(why_unavailable)) return nullptr;
    return keyboard;
}

void IBusKeyboard::start(FailureReporter report_failure) {
    Impl* impl = impl_.get();
    if (impl->started.exchange(true) || impl->stopped) return;
    std::promise<void> done;
    auto finished = done.get_future();
    struct Call {
        Impl* impl;
        FailureReporter report;
        std::promise<void>* done;
    };
    auto* call = new Call{impl, std::move(report_failure), &done};
    g_main_context_invoke(
        impl->context.get(),
        +[](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            c->impl->report_failure = std::move(c->report);
            c->impl->composer = std::make_unique<KeyHandler>(c->impl->report_failure);
            c->impl->composer->set_suggester(c->impl->suggester, c->impl->suggestion_options);
            c->impl->register_engine();
            c->done->set_value();
            delete c;
            return G_SOURCE_REMOVE;
        },
        call);
    finished.wait();
}

void IBusKeyboard::set_telugu(bool on) {
    Impl* impl = impl_.get();
    impl->requested_telugu = on;
    {
        std::lock_guard<std::mutex> lock(impl->mode_mutex);
        if (impl->pending_mode_answers > 0) --impl->pending_mode_answers;
    }
    impl->mode_cv.notify_all();
    if (!impl->started || impl->stopped) return;
    if (impl->on_engine_thread()) {
        impl->apply_mode();
    } else {
        g_main_context_invoke(
            impl->context.get(),
            +[](gpointer data) -> gboolean {
                static_cast<Impl*>(data)->apply_mode();
                return G_SOURCE_REMOVE;
            },
            impl);
    }
}

void IBusKeyboard::set_suggester(std::shared_ptr<const Suggester> suggester, SuggestionOptions options) {
    Impl* impl = impl_.get();
    if (impl->stopped || !impl->context) return;
    struct Call {
        Impl* impl;
        std::shared_ptr<const Suggester> suggester;
        SuggestionOptions options;
    };
    // Runs at once on the engine thread, else queued behind the keys already there.
    g_main_context_invoke_full(
        impl->context.get(), G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            c->impl->apply_suggester(std::move(c->suggester), c->options);
            return G_SOURCE_REMOVE;
        },
        new Call{impl, std::move(suggester), options}, +[](gpointer data) { delete static_cast<Call*>(data); });
}

void IBusKeyboard::register_hotkey(const Hotkey& hotkey, HotkeyCallback callback) {
    impl_->hotkeys.add(hotkey, std::move(callback));
}

void IBusKeyboard::unregister_hotkey(const Hotkey& hotkey) { impl_->hotkeys.remove(hotkey); }

bool IBusKeyboard::own_window_key(unsigned keysym, unsigned state) {
    // From the GUI thread: the registry is shared.
    const auto callbacks = impl_->hotkeys.matching(ibus::hotkey_key_name(keysym), ibus::modifiers(state));
    impl_->run_hotkeys(callbacks);
    return !callbacks.empty();
}

void IBusKeyboard::set_menu_listener(MenuListener listener) { impl_->menu_listener = std::move(listener); }

bool IBusKeyboard::desktop_selects_engine() const { return !impl_->follower.selects_engine(); }

std::string IBusKeyboard::start_line() const {
    if (impl_->follower.selects_engine()) {
        return "Typing through IBus: the input method \"Telugu (Kalamora)\" is selected while Kalamora runs.";
    }
    std::string line =
        "Typing through IBus: GNOME manages the input sources, so Kalamora types while its source \"Telugu "
        "(Kalamora)\" is selected (Super+Space), in Telugu mode once it is selected, and never changes the source "
        "itself.";
    if (!ibus::lists_kalamora(impl_->desktop))
        line += " Add it under Settings > Keyboard > Input Sources > + > Telugu.";
    return line;
}

void IBusKeyboard::shutdown() {
    Impl* impl = impl_.get();
    if (impl->stopped.exchange(true) || !impl->thread.joinable()) return;
    if (impl->on_engine_thread()) return;  // a hotkey callback exiting: the process ends anyway
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    struct Call {
        Impl* impl;
        std::shared_ptr<std::promise<void>> finished;
    };
    g_main_context_invoke(
        impl->context.get(),
        +[](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            Impl* k = c->impl;
            // Switching the engine off commits the word.
            k->requested_telugu = false;
            k->apply_mode();
            if (k->bus && ibus_bus_is_connected(k->bus.get()) && k->took_selection && !k->previous_engine.empty()) {
                ibus_bus_set_global_engine_async(
                    k->bus.get(), k->previous_engine.c_str(), 2000, nullptr,
                    +[](GObject* source, GAsyncResult* result, gpointer loop) {
                        GError* error = nullptr;
                        if (!ibus_bus_set_global_engine_async_finish(IBUS_BUS(source), result, &error)) {
                            print_error_line(std::string("IBus: could not give back the previous input method: ") +
                                             (error ? error->message : "unknown error"));
                        }
                        if (error) g_error_free(error);
                        g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    },
                    k->loop.get());
            } else {
                // The last word and the indicator's EN go out before the
                // connection closes with the process.
                if (k->bus && ibus_bus_is_connected(k->bus.get()))
                    g_dbus_connection_flush_sync(ibus_bus_get_connection(k->bus.get()), nullptr, nullptr);
                g_main_loop_quit(k->loop.get());
            }
            c->finished->set_value();
            delete c;
            return G_SOURCE_REMOVE;
        },
        new Call{impl, finished});
    done.wait_for(std::chrono::seconds(2));
    // The loop ends once the previous engine is back (bounded by the call's timeout).
    if (impl->thread_exited.get_future().wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        // It still runs on this state, its loop and its context: all of it is
        // left to the process's end rather than freed under it.
        print_error_line("IBus: the engine thread did not stop in time");
        impl->thread.detach();
        static_cast<void>(impl_.release());
        return;
    }
    impl->thread.join();
}

}  // namespace kalamora
