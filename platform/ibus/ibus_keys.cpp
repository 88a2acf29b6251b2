/*
 * Translates IBus key events into names, modifiers and text for the key path, and turns the
 * decision that comes back into what the client is sent. A keyval and state go in through
 * key_event and typed_text; plan_step then combines the decision with the word before and after it
 * into an EngineStep, which XimPacing::press can delay or reorder. HotkeyReleases and PassOrder
 * carry state from one key event to the next, so their calls must follow the real order of events:
 * consumed before take_release, and sent_output, passed, surrounding, then resume.
 */
#include "platform/ibus/ibus_keys.h"

#include <ibus.h>

#include <algorithm>
#include <map>

#include "engine/utf8.h"

namespace kalamora::ibus {
namespace {

// Built once, on the first call. Left, right and keypad variants share one name, and the loop
// relies on consecutive function keyvals: IBUS_KEY_F1 + 7 becomes "f8". typed_text also uses the
// table as its list of keys that type nothing, so adding an entry here silences that key's text.
const std::map<unsigned, std::string>& named_keys() {
    static const std::map<unsigned, std::string> names = [] {
        // clang-format off
        std::map<unsigned, std::string> m = {
            {IBUS_KEY_BackSpace, "backspace"}, {IBUS_KEY_Return, "enter"},        {IBUS_KEY_KP_Enter, "enter"},
            {IBUS_KEY_space, "space"},         {IBUS_KEY_KP_Space, "space"},      {IBUS_KEY_Tab, "tab"},
            {IBUS_KEY_ISO_Left_Tab, "tab"},    {IBUS_KEY_Escape, "esc"},          {IBUS_KEY_Shift_L, "shift"},
            {IBUS_KEY_Shift_R, "shift"},       {IBUS_KEY_Control_L, "ctrl"},      {IBUS_KEY_Control_R, "ctrl"},
            {IBUS_KEY_Alt_L, "alt"},           {IBUS_KEY_Alt_R, "alt"},           {IBUS_KEY_Meta_L, "alt"},
            {IBUS_KEY_Meta_R, "alt"},          {IBUS_KEY_Super_L, "win"},         {IBUS_KEY_Super_R, "win"},
            {IBUS_KEY_Caps_Lock, "caps lock"}, {IBUS_KEY_Num_Lock, "num lock"},   {IBUS_KEY_Scroll_Lock, "scroll lock"},
            {IBUS_KEY_ISO_Level3_Shift, "alt gr"}, {IBUS_KEY_Mode_switch, "alt gr"},
            {IBUS_KEY_Delete, "delete"},       {IBUS_KEY_KP_Delete, "delete"},    {IBUS_KEY_Insert, "insert"},
            {IBUS_KEY_Home, "home"},           {IBUS_KEY_KP_Home, "home"},        {IBUS_KEY_End, "end"},
            {IBUS_KEY_KP_End, "end"},          {IBUS_KEY_Page_Up, "page up"},     {IBUS_KEY_Page_Down, "page down"},
            {IBUS_KEY_Left, "left"},           {IBUS_KEY_KP_Left, "left"},        {IBUS_KEY_Right, "right"},
            {IBUS_KEY_KP_Right, "right"},      {IBUS_KEY_Up, "up"},               {IBUS_KEY_KP_Up, "up"},
            {IBUS_KEY_Down, "down"},           {IBUS_KEY_KP_Down, "down"},        {IBUS_KEY_Print, "print screen"},
            {IBUS_KEY_Pause, "pause"},         {IBUS_KEY_Menu, "menu"},
        };
        // clang-format on
        for (unsigned i = 0; i < 24; ++i) m[IBUS_KEY_F1 + i] = "f" + std::to_string(i + 1);
        return m;
    }();
    return names;
}

// A dead key's own character, as it types before a space ("us intl" and
// others); empty for other keys.
std::string dead_key_character(unsigned keyval) {
    switch (keyval) {
        case IBUS_KEY_dead_tilde:
            return "~";
        case IBUS_KEY_dead_grave:
            return "`";
        case IBUS_KEY_dead_acute:
            return "'";
        case IBUS_KEY_dead_circumflex:
            return "^";
        case IBUS_KEY_dead_diaeresis:
            return "\"";
        default:
            return {};
    }
}

// Covers the whole contiguous range of dead keyvals, wider than the five that dead_key_character
// gives a character for.
bool is_dead_key(unsigned keyval) {
    return keyval >= IBUS_KEY_dead_grave && keyval <= IBUS_KEY_dead_longsolidusoverlay;
}

std::string character(unsigned keyval) {
    const gunichar cp = ibus_keyval_to_unicode(keyval);
    // Control characters are dropped: C0, DEL and C1. A keyval without a character converts to 0
    // and falls under the same test.
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return {};
    return utf8::encode(cp);
}

// The byte where the code point at index starts (the end for one past it).
std::size_t byte_of_code_point(std::string_view text, unsigned index) {
    std::size_t at = 0;
    for (unsigned i = 0; i < index && at < text.size(); ++i)
        at += utf8::sequence_length(static_cast<unsigned char>(text[at]));
    // The step comes from the lead byte alone, so a sequence cut off at the end of the text can
    // overshoot; the clamp keeps the offset usable for substr.
    return std::min(at, text.size());
}

}  // namespace

std::string key_name(unsigned keyval) {
    auto it = named_keys().find(keyval);
    // The table goes first, so the space bar is named "space" and not " ".
    if (it != named_keys().end()) return it->second;
    // Within a word a dead key counts as its character; elsewhere it passes
    // (it types nothing by itself) and composes as usual.
    std::string dead = dead_key_character(keyval);
    if (!dead.empty()) return dead;
    return character(keyval);
}

// Lowering the keyval first lets a hotkey letter match whether Shift or Caps Lock made it "K" or
// "k".
std::string hotkey_key_name(unsigned keyval) { return key_name(ibus_keyval_to_lower(keyval)); }

Modifiers modifiers(unsigned state) {
    Modifiers m;
    m.ctrl = (state & IBUS_CONTROL_MASK) != 0;
    // Alt and Super can each be reported under two different mask bits, so either bit counts.
    m.alt = (state & IBUS_MOD1_MASK) != 0 || (state & IBUS_META_MASK) != 0;
    m.shift = (state & IBUS_SHIFT_MASK) != 0;
    m.win = (state & (IBUS_SUPER_MASK | IBUS_MOD4_MASK)) != 0;
    return m;
}

bool caps_lock(unsigned state) { return (state & IBUS_LOCK_MASK) != 0; }

KeyEvent key_event(unsigned keyval, unsigned state) {
    KeyEvent e;
    e.kind = (state & IBUS_RELEASE_MASK) ? KeyKind::up : KeyKind::down;
    e.name = key_name(keyval);
    e.modifiers = modifiers(state);
    e.caps_lock = caps_lock(state);
    return e;
}

std::string typed_text(unsigned keyval, unsigned state) {
    const Modifiers m = modifiers(state);
    // Shift is not tested, because the keyval already reflects it ("A" and not "a").
    if (m.ctrl || m.alt || m.win) return {};
    // Must come before the table lookup, which also contains both space keys and would return
    // empty text.
    if (keyval == IBUS_KEY_space || keyval == IBUS_KEY_KP_Space) return " ";
    if (named_keys().count(keyval) || is_dead_key(keyval)) return {};
    return character(keyval);
}

EngineStep plan_step(const KeyDecision& decision, bool telugu_on, const std::string& word_before,
                     const std::string& word_after, const std::string& key_text, bool chord) {
    EngineStep step;
    if (!decision.pass) {
        step.consume = true;
        // False only when the word is empty both before and after. An unchanged word is sent
        // again, and a word just erased gives an empty pre-edit, which hides it.
        if (word_after != word_before || !word_after.empty()) {
            step.update_preedit = true;
            step.preedit = word_after;
        }
        return step;
    }
    if (!decision.ends_word) {
        // Outside Telugu mode, or when the key types nothing, the step stays empty and the client
        // handles the key itself.
        if (telugu_on && !key_text.empty()) {
            step.consume = true;
            step.commit = key_text;
        }
        return step;
    }
    // With the word "తె", a comma commits "తె," and is consumed. Enter has no text, so "తె" is
    // committed and the key forwarded behind it. Ctrl+C is a chord: "తె" is committed and the key
    // is left unconsumed.
    step.update_preedit = true;  // hidden before the commit
    step.commit = word_before + key_text;
    if (!key_text.empty()) {
        step.consume = true;
    } else if (!chord) {
        step.consume = true;
        step.forward = true;
    }
    return step;
}

std::string word_of(const KeyHandler& handler) { return handler.buffer().get_telugu(); }

std::string pick(KeyHandler& handler, std::size_t index) {
    const KeyDecision d = handler.pick_suggestion(index);
    return d.pass ? std::string() : d.text;
}

// An empty list still gives 1, so clicked_candidate can divide by the result; 7 words give 7 and
// 25 give 10.
std::size_t candidate_page_size(std::size_t n) { return std::clamp<std::size_t>(n, 1, 10); }

std::size_t clicked_candidate(const SuggestionList& list, unsigned index_on_page) {
    const std::size_t page = candidate_page_size(list.words.size());
    // The integer division finds the first entry of the highlighted page. With 25 words and entry
    // 23 highlighted, the page starts at 20: a click on 2 gives 22, a click on 6 gives 26, which
    // is past the list and returns npos.
    const std::size_t index = list.highlighted / page * page + index_on_page;
    return index_on_page < page && index < list.words.size() ? index : std::string::npos;
}

Client client_kind(const char* name) {
    // A null name is read as an empty one and ends up as Client::other.
    const std::string_view n = name ? name : "";
    const auto starts = [n](std::string_view prefix) { return n.substr(0, prefix.size()) == prefix; };
    if (starts("gtk-im:") || starts("gtk3-im:") || starts("gtk4-im:")) return Client::gtk;
    if (starts("QIBusInputContext")) return Client::qt;
    if (starts("xim")) return Client::xim;
    return Client::other;
}

bool ends_before_caret(std::string_view text, unsigned caret, std::string_view word) {
    if (word.empty()) return false;
    const std::size_t end = byte_of_code_point(text, caret);
    // The size test comes first because end - word.size() is unsigned and would wrap when the word
    // is longer than the text before the caret.
    return end >= word.size() && text.substr(end - word.size(), word.size()) == word;
}

bool joins_across_virama(const char* name) {
    // Chromium and the browsers and programs built on it, through GTK's
    // module: "gtk3-im:chromium", "gtk3-im:google-chrome", ...
    const std::string_view n = name ? name : "";
    const std::size_t colon = n.find(':');
    if (colon == std::string_view::npos || client_kind(name) != Client::gtk) return false;
    // Only the part behind the colon is searched, and at any position, so "chrom" matches both
    // "chromium" and "google-chrome".
    const std::string_view program = n.substr(colon + 1);
    for (std::string_view family : {"chrom", "brave", "msedge", "vivaldi", "opera", "electron"}) {
        if (program.find(family) != std::string_view::npos) return true;
    }
    return false;
}

std::string preedit_text(const std::string& word, bool keep_apart) {
    static const std::string virama = "\u0C4D";
    // The length is checked first: for a word shorter than the virama's three bytes the
    // subtraction would wrap and compare would throw.
    const bool ends_dead =
        word.size() >= virama.size() && word.compare(word.size() - virama.size(), virama.size(), virama) == 0;
    return keep_apart && ends_dead ? word + "\u200C" : word;
}

EngineStep XimPacing::press(EngineStep step, unsigned keyval) {
    // plan_step forwards only a key that ends a word and has no text. For Return after "తె" the
    // commit becomes "తె\n"; with forward cleared, the next branch holds it like any typed text.
    if (step.forward && (keyval == IBUS_KEY_Return || keyval == IBUS_KEY_KP_Enter || keyval == IBUS_KEY_Tab)) {
        // Typed as text behind the word, in the same message.
        step.commit += keyval == IBUS_KEY_Tab ? "\t" : "\n";
        step.forward = false;
    }
    // Only the text is delayed. The pre-edit update stays in the step and is sent on the press.
    if (step.consume && !step.forward) {
        held_ += step.commit;
        step.commit.clear();
        return step;
    }
    // The key goes on to the client, behind any text still held (the
    // previous key is still down), as a forwarded key.
    step.commit = take_held() + step.commit;
    // Nothing has to reach the client before this key, so the empty step lets it pass untouched.
    if (step.commit.empty() && !step.update_preedit) return {};
    // Even a chord that plan_step let pass is consumed and forwarded here, so that it arrives
    // behind the text or pre-edit change.
    step.consume = true;
    step.forward = true;
    return step;
}

namespace {

// The state mask a modifier key sets; 0 for other keys.
unsigned modifier_mask(unsigned keyval) {
    switch (keyval) {
        case IBUS_KEY_Alt_L:
        case IBUS_KEY_Alt_R:
        case IBUS_KEY_Meta_L:
        case IBUS_KEY_Meta_R:
            // Includes each bit that modifiers() reads as Alt, so take_release recognizes the key
            // whichever of them the state carried.
            return IBUS_MOD1_MASK | IBUS_META_MASK;
        case IBUS_KEY_Control_L:
        case IBUS_KEY_Control_R:
            return IBUS_CONTROL_MASK;
        case IBUS_KEY_Super_L:
        case IBUS_KEY_Super_R:
        case IBUS_KEY_Hyper_L:
        case IBUS_KEY_Hyper_R:
            return IBUS_SUPER_MASK | IBUS_MOD4_MASK | IBUS_HYPER_MASK;
        case IBUS_KEY_Shift_L:
        case IBUS_KEY_Shift_R:
            return IBUS_SHIFT_MASK;
        default:
            return 0;
    }
}

}  // namespace

void HotkeyReleases::consumed(unsigned keycode, unsigned state) {
    // The keycode is stored, not the keyval, because letting go of Shift first can change the
    // keyval reported on release.
    keycodes_.insert(keycode);
    modifiers_ |= state & (IBUS_MOD1_MASK | IBUS_META_MASK | IBUS_CONTROL_MASK | IBUS_SUPER_MASK | IBUS_MOD4_MASK |
                           IBUS_HYPER_MASK | IBUS_SHIFT_MASK);
}

// The keycodes stay: the hotkey's own key is still released later, and that release must not reach
// the client.
void HotkeyReleases::other_press() { modifiers_ = 0; }

bool HotkeyReleases::take_release(unsigned keyval, unsigned keycode) {
    if (keycodes_.erase(keycode) > 0) return true;
    const unsigned mask = modifier_mask(keyval);
    if ((modifiers_ & mask) == 0) return false;
    // Clears the key's whole mask, so one consumed hotkey swallows one Alt release; releasing the
    // other Alt key afterwards passes.
    modifiers_ &= ~mask;
    return true;
}

void PassOrder::sent_output(const std::string& committed, long long now_ms) {
    output_pending_ = true;
    // A pre-edit change only marks output as pending; the last commit and its lag measurement
    // carry on.
    if (committed.empty()) return;
    last_commit_ = committed;
    commit_sent_ms_ = now_ms;
    commit_seen_ = false;
}

bool PassOrder::passed(unsigned keyval) {
    // Without pending output there is nothing to be overtaken, and while already waiting a second
    // true would make the caller start the timeout again.
    if (modifier_mask(keyval) != 0 || keyval == IBUS_KEY_Caps_Lock || keyval == IBUS_KEY_Num_Lock ||
        keyval == IBUS_KEY_ISO_Level3_Shift || keyval == IBUS_KEY_Mode_switch || !output_pending_ || waiting_) {
        return false;
    }
    waiting_ = true;
    // Seen already when the client keeps up: the next change is the sign.
    commit_arrived_ = last_commit_.empty() || commit_seen_;
    return true;
}

bool PassOrder::surrounding(std::string_view text, unsigned caret, long long now_ms) {
    const bool shows_commit = ends_before_caret(text, caret, last_commit_);
    // Measured once per commit, also while no key is waiting. With a stored lag of 400 ms, a new
    // one of 100 gives 300 and a new one of 900 gives 900.
    if (shows_commit && !commit_seen_) {
        commit_seen_ = true;
        // The latest lag counts in full; an older one fades.
        lag_ms_ = std::max(now_ms - commit_sent_ms_, lag_ms_ * 3 / 4);
    }
    if (!waiting_) return false;
    // The report that first shows the commit only marks it as arrived; a later one without it ends
    // the wait. After "ab," and Enter, "ab," before the caret is the first sign and the caret on
    // an empty new line the second.
    if (!commit_arrived_) {
        commit_arrived_ = shows_commit;
        return false;
    }
    return !shows_commit;
}

// Eight times the lag within fixed bounds: 0 gives 200 ms, 100 gives 800 and 2000 gives 10000.
unsigned PassOrder::timeout_ms() const { return static_cast<unsigned>(std::clamp(lag_ms_ * 8, 200LL, 10000LL)); }

std::vector<PassOrder::Key> PassOrder::resume() {
    // The state is reset before the keys are handed out, so running one of them can start a new
    // wait and keep the rest again. The measured lag survives.
    waiting_ = false;
    output_pending_ = false;
    last_commit_.clear();
    std::vector<Key> keys;
    keys.swap(kept_);
    return keys;
}

std::string XimPacing::take_held() {
    std::string text;
    // The swap leaves held_ empty, so the same text cannot be sent twice.
    text.swap(held_);
    return text;
}

}  // namespace kalamora::ibus
