#pragma once
// Spare keycodes given, once, every character the converter can type, on
// several levels of a key type of our own. The levels are chosen by Mod3 and
// Mod5 only, never by Shift or Lock, so the user's own modifiers cannot
// change what our keys type; and since nothing on the static levels is ever
// remapped while typing, an application reading one of our keys late still
// reads the symbol it was sent for.
//
// Levels left over serve as a few dynamic slots for other characters; those
// are remapped (one level of one key) only when no key of theirs is on its
// way and the application has read their last one. On the thread that owns
// the connection (the event thread).
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kalamora::x11 {

class LevelKeys {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int LEVELS = 4;
    // A little slack around a remap. Whether a dynamic place may be
    // remapped is the caller's `busy`: its keys must have been read.
    static constexpr std::chrono::milliseconds SETTLE_TIME{20};
    static constexpr std::chrono::milliseconds REMAP_DELAY{20};

    struct Slot {
        KeyCode keycode = 0;
        int level = 0;
        unsigned mods = 0;  // the level modifiers to hold around the key
    };

    // Places left to be remapped as needed, for whatever has no fixed one.
    static constexpr std::size_t DYNAMIC_PLACES = 2;

    // Every character the converter can type, with BackSpace and space
    // (sent again behind our typing).
    static std::vector<KeySym> typed_symbols();
    // What gets a fixed place: `required` always, `optional` (in order) as
    // far as the keymap has room. Common keymaps have room for fewer than
    // all the converter's characters and the punctuation typed within
    // words, so the rarest letters give way to ". , ? !".
    struct Placement {
        std::vector<KeySym> required, optional;
    };
    static Placement placement();

    // Takes spare keycodes and maps the static symbols (most important
    // first), leaving DYNAMIC_PLACES. Returns false, claiming nothing, when
    // the keymap has too few free keycodes or no usable level modifiers for
    // all of `required`.
    bool claim(Display* dpy, const std::vector<KeySym>& required, const std::vector<KeySym>& optional);
    // Gives back every keycode that still holds what we put there, as it
    // was found: types, symbols, actions, modifiers. Our key type stays
    // defined, unused. Safe to call twice.
    void restore(Display* dpy);
    // Whether the keymap in force still holds our keys as we left them.
    bool intact(Display* dpy) const;
    bool claimed() const { return !keys_.empty(); }

    // Where a statically mapped symbol lives; null if it has none.
    const Slot* static_slot(KeySym sym) const;
    // A dynamic slot holding sym, remapping the least recently used free one;
    // null when none is ready yet (try again at next_free_time()).
    const Slot* dynamic_slot(Display* dpy, KeySym sym, const std::function<bool(KeyCode)>& busy,
                             Clock::time_point now = Clock::now());
    Clock::time_point next_free_time() const;
    void processed(KeyCode keycode, Clock::time_point now = Clock::now());

    // Our keycodes: the character keys and our own modifier keys.
    bool owns(KeyCode keycode) const;
    bool owns_range(int first, int count) const;
    // The modifier keys to press for each level modifier, and for Shift
    // when we have a Shift key of our own.
    const std::map<unsigned, KeyCode>& modifier_keys() const { return mod_keys_; }
    unsigned level_mask() const { return level_mask_; }
    std::size_t static_count() const { return static_.size(); }
    std::size_t dynamic_count() const { return dynamic_.size(); }

private:
    struct Dynamic {
        Slot slot;
        KeySym keysym = NoSymbol;
        unsigned long last_used = 0;
        Clock::time_point used_at{}, ready_at{};
    };
    static void name_type(Display* dpy, int type_index);
    static void free_desc(XkbDescPtr xkb);
    bool restore_xkb(Display* dpy);
    void restore_core(Display* dpy);
    void set_level(Display* dpy, KeyCode keycode, int level, KeySym sym);

    std::vector<KeyCode> keys_;          // character keys
    std::vector<KeyCode> own_mod_keys_;  // modifier keys we made
    std::map<unsigned, KeyCode> mod_keys_;
    unsigned level_mask_ = 0;
    std::map<KeyCode, std::vector<KeySym>> syms_;  // what each of our keys holds, by level
    // The keymap as found, to give our keys back exactly as they were.
    std::unique_ptr<XkbDescRec, void (*)(XkbDescPtr)> original_{nullptr, nullptr};
    std::map<KeySym, Slot> static_;
    std::vector<KeyCode> repeating_;  // keys whose auto-repeat we turned off
    void forget();                    // what we hold, after a refusal or a restore
    void stop_repeat(Display* dpy);
    void restore_repeat(Display* dpy);
    std::vector<Dynamic> dynamic_;
    unsigned long clock_ = 0;
};

}  // namespace kalamora::x11
