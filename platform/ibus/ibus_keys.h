#pragma once
// IBus key events (keyval, state) as the key path sees them, and what the
// engine does with a key once the key path has decided.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard/key_event.h"
#include "keyboard/key_handler.h"

namespace kalamora::ibus {

// The character the key types ("a", "A", "~", also "~" for a dead tilde)
// or its English name ("space", "backspace", "f8"); empty for keyvals with
// neither.
std::string key_name(unsigned keyval);
// The name a hotkey is matched against: letters in lower case.
std::string hotkey_key_name(unsigned keyval);
KeyEvent key_event(unsigned keyval, unsigned state);
Modifiers modifiers(unsigned state);
bool caps_lock(unsigned state);
// The text the key types by itself in an editor ("", for Enter, Tab,
// arrows, function keys and chords with Ctrl, Alt or Super).
std::string typed_text(unsigned keyval, unsigned state);

// What the engine sends for one key press, in this order: the pre-edit
// update, the commit, then the key forwarded; consume says whether the
// engine keeps the key from the application.
struct EngineStep {
    bool consume = false;
    bool update_preedit = false;
    std::string preedit;  // shown when update_preedit; empty hides it
    std::string commit;
    bool forward = false;
};

// word_before / word_after: the word's Telugu text around the decision.
// In Telugu mode every key that types text is committed by the engine, the
// word-ending one together with the word as one string: a key handed back
// to the client is re-queued there and can land behind (GTK at full speed)
// or before (XIM) text the engine commits. A key that ends a word and types
// nothing is forwarded behind the commit for the same reason, except
// chords, which pass.
EngineStep plan_step(const KeyDecision& decision, bool telugu_on, const std::string& word_before,
                     const std::string& word_after, const std::string& key_text, bool chord);

// The word being typed, as the engine shows it (empty when none), and the
// word a click on the list commits (empty for an index outside the list,
// which changes nothing). The handler's erase-and-type answers are not used:
// the engine shows the word as pre-edit text instead.
std::string word_of(const KeyHandler& handler);
std::string pick(KeyHandler& handler, std::size_t index);

// IBus shows a candidate list one page at a time, the page holding the
// cursor. The page size for a list of n words (at least 1), and the list's
// index of the entry a click on the shown page names (npos: none).
std::size_t candidate_page_size(std::size_t n);
std::size_t clicked_candidate(const SuggestionList& list, unsigned index_on_page);

// The kind of IBus client, from the name it gives on a focus: each needs
// its own handling of commits and resets.
enum class Client {
    other,
    gtk,  // IBus's GTK module (GTK 2, 3, 4 programs, Firefox, LibreOffice)
    qt,   // Qt's own IBus client
    xim,  // ibus-daemon's XIM bridge (xterm and other Xlib programs)
};
Client client_kind(const char* name);

// Whether the text before the caret (counted in code points, as IBus
// gives it) ends with word: the client has just committed the word shown
// as its pre-edit. False for an empty word.
bool ends_before_caret(std::string_view text, unsigned caret, std::string_view word);

// Whether the client, by the name it gives, takes a consonant with a virama
// and the letter after it as one unit (Chromium and programs built on it):
// updating or committing a pre-edit that ends in a virama then took the
// text after the caret's first letter (or its whole cluster) along.
bool joins_across_virama(const char* name);

// The pre-edit text for a word. With keep_apart, a word ending in a virama
// is shown with a zero-width non-joiner after it, which keeps the text
// after the caret out of the composition; it is only shown, never
// committed by the engine.
std::string preedit_text(const std::string& word, bool keep_apart);

// Pacing for XIM clients (xterm through ibus-x11). The bridge hands a key the
// engine passes back to the client at once and takes no further key from it
// until the client has taken that one; committed text goes out later and
// never holds the client's keys back, and Xlib gives a client messages that
// arrive while it waits on the bridge in reverse order. So text is held until
// the release of the key that typed it and goes out right behind that
// release, which passes.
class XimPacing {
public:
    // planned: plan_step's answer for a press of keyval. Text the engine
    // would consume is held (Enter or Tab ending a word joins it as "\n" or
    // "\t"); a key that goes on to the client is forwarded behind the held
    // text. Returns what to send now.
    EngineStep press(EngineStep planned, unsigned keyval);
    // The held text, to commit now: on a release, and before anything else
    // reaches the client (focus change, hotkey, mode change).
    std::string take_held();
    const std::string& held() const { return held_; }

private:
    std::string held_;
};

// The releases a consumed hotkey leaves behind. Its key's release is not
// the client's; nor is the release of a modifier held with it, as long as
// the client has seen no other key since: a client that saw Alt pressed
// and released alone (a Qt or Windows-style menu bar) takes the keyboard
// into its menu bar, and the next letter opens a menu.
class HotkeyReleases {
public:
    void consumed(unsigned keycode, unsigned state);
    // A press that is not a hotkey: the modifiers held are no longer alone.
    void other_press();
    // Whether this release is to be consumed.
    bool take_release(unsigned keyval, unsigned keycode);

private:
    std::set<unsigned> keycodes_;
    unsigned modifiers_ = 0;  // state masks whose key's release is consumed
};

// Order for GTK's client, which is asynchronous: a key the engine hands
// back (or forwards) is put at the end of GTK's event queue, behind keys
// GTK has read but not yet sent, while text the engine commits for those
// keys is applied as soon as it arrives; a lagging client would get the
// handed-back key late. So after handing back a press while its own text
// may still be on its way, the engine keeps the keys that follow until the
// client shows it has handled that key, or a timeout passes, and then runs
// them in order. The sign: the text around the caret, which the client
// sends before a key when it has changed, first ends with the engine's last
// commit (that has arrived) and later no longer does (the handed-back key
// has changed it: a new line, a character less, the caret moved). Modifier
// presses do not count. The timeout follows the client's lag, measured from
// a commit to the text showing it: short while the client keeps up (a field
// where Enter changes nothing gives no sign), longer while it lags.
class PassOrder {
public:
    struct Key {
        unsigned keyval = 0, keycode = 0, state = 0;
    };
    // Text was committed, or the pre-edit changed (empty text); now_ms on
    // any steady clock.
    void sent_output(const std::string& committed = {}, long long now_ms = 0);
    // A press was handed back or forwarded; true when the keys that follow
    // now wait (the caller starts the timeout).
    bool passed(unsigned keyval);
    bool waiting() const { return waiting_; }
    void keep(const Key& key) { kept_.push_back(key); }
    // The text around the client's caret (caret in code points); true when
    // it shows the handed-back key handled: time to resume.
    bool surrounding(std::string_view text, unsigned caret, long long now_ms = 0);
    // How long kept keys wait at most, from the lag measured.
    unsigned timeout_ms() const;
    // The client has caught up (or the timeout passed): the keys kept, to
    // run in order (those that come while a key they hand back is waiting
    // are kept again).
    std::vector<Key> resume();

private:
    bool output_pending_ = false;
    bool waiting_ = false;
    bool commit_arrived_ = false;
    std::string last_commit_;
    std::vector<Key> kept_;
    long long commit_sent_ms_ = 0;
    bool commit_seen_ = true;  // the last commit has been seen around the caret
    long long lag_ms_ = 0;
};

}  // namespace kalamora::ibus
