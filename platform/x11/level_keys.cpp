#include "platform/x11/level_keys.h"

#include <X11/keysym.h>

#include "engine/transliterator.h"
#include "engine/utf8.h"
#include "platform/x11/keysym_names.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <unistd.h>
#include <memory>
#include <set>

namespace kalamora::x11 {
namespace {

constexpr unsigned LEVEL_MODS[] = {Mod3Mask, Mod5Mask};

struct DescFree {
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, XkbAllComponentsMask, True); }
};
using Desc = std::unique_ptr<XkbDescRec, DescFree>;

// Null unless every part we read came back (a dying connection returns
// some and not others).
Desc get_map(Display* dpy) {
    Desc xkb(XkbGetMap(dpy, XkbAllClientInfoMask | XkbAllServerInfoMask, XkbUseCoreKbd));
    if (xkb && (!xkb->map || !xkb->map->key_sym_map || !xkb->map->syms || !xkb->map->modmap || !xkb->map->types ||
                !xkb->server || !xkb->server->key_acts || !xkb->server->c_explicit)) {
        xkb.reset();
    }
    return xkb;
}

bool key_empty(XkbDescPtr xkb, int kc) {
    const int n = XkbKeyNumSyms(xkb, kc);
    const KeySym* syms = XkbKeySymsPtr(xkb, kc);
    for (int i = 0; i < n; ++i) {
        if (syms[i] != NoSymbol) return false;
    }
    return xkb->map->modmap[kc] == 0;
}

// Our key type: levels chosen by Mod3 and Mod5 and nothing else.
bool is_our_type(const XkbKeyTypeRec& t) {
    return t.num_levels == LevelKeys::LEVELS && t.mods.mask == (Mod3Mask | Mod5Mask) && t.mods.vmods == 0;
}

// A key that a run which crashed left behind: one of our types.
bool is_leftover(XkbDescPtr xkb, int kc) {
    if (XkbKeyNumGroups(xkb, kc) < 1) return false;
    return is_our_type(*XkbKeyKeyType(xkb, kc, 0));
}

// Our own modifier keys: VoidSymbol with a SetMods action, explicitly.
bool is_our_mod_key(XkbDescPtr xkb, int kc) {
    if (XkbKeyNumSyms(xkb, kc) != 1 || XkbKeySymsPtr(xkb, kc)[0] != XK_VoidSymbol) return false;
    const unsigned mods = xkb->map->modmap[kc];
    return (mods == Mod3Mask || mods == Mod5Mask) && (xkb->server->c_explicit[kc] & XkbExplicitInterpretMask);
}

int find_our_type(XkbDescPtr xkb) {
    for (int i = 0; i < xkb->map->num_types; ++i) {
        if (is_our_type(xkb->map->types[i])) return i;
    }
    return -1;
}

void clear_key(XkbDescPtr xkb, int kc) {
    XkbMapChangesRec changes{};
    int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
    XkbChangeTypesOfKey(xkb, kc, 0, XkbGroup1Mask, types, &changes);
    XkbResizeKeySyms(xkb, kc, 0);
    xkb->map->key_sym_map[kc].group_info = 0;
    xkb->map->modmap[kc] = 0;
    xkb->server->vmodmap[kc] = 0;
    xkb->server->key_acts[kc] = 0;
    xkb->server->c_explicit[kc] = 0;
}

constexpr unsigned SET_MASK =
    XkbKeySymsMask | XkbKeyActionsMask | XkbExplicitComponentsMask | XkbModifierMapMask | XkbVirtualModMapMask;

}  // namespace

std::vector<KeySym> LevelKeys::typed_symbols() {
    std::vector<KeySym> out{XK_BackSpace, XK_space};
    std::set<char32_t> seen;
    // The most frequent in Telugu text first: they get the base level.
    for (char32_t cp : std::u32string(U"\u0C4D\u0C3E\u0C3F\u0C41\u0C46\u0C47\u0C4B\u0C02\u0C28\u0C30\u0C2E"
                                      U"\u0C15\u0C24\u0C32\u0C35\u0C26")) {
        seen.insert(cp);
        out.push_back(keysym_for(cp));
    }
    for (const RuleTable* t : {&SPECIAL_MAP, &CONSONANTS_MAP, &VOWEL_MODS, &INDEPENDENT_VOWELS}) {
        for (const auto& rule : *t) {
            if (auto cps = utf8::decode(rule.second)) {
                for (char32_t cp : *cps) {
                    if (seen.insert(cp).second) out.push_back(keysym_for(cp));
                }
            }
        }
    }
    // The virama and ZWNJ, which rules also put out between letters, and
    // the length mark that a decomposed ై is shown with.
    for (char32_t cp : {U'\u0C4D', U'\u200C', U'\u0C56'}) {
        if (seen.insert(cp).second) out.push_back(keysym_for(cp));
    }
    return out;
}

LevelKeys::Placement LevelKeys::placement() {
    // Archaic or very rare in running text.
    static const std::u32string RAREST = U"\u0C0B\u0C19\u0C31\u0C44\u0C60";
    Placement p;
    for (KeySym sym : typed_symbols()) {
        const bool rare = std::any_of(RAREST.begin(), RAREST.end(), [&](char32_t cp) { return keysym_for(cp) == sym; });
        if (!rare) p.required.push_back(sym);
    }
    // Passing keys are typed again behind the word: the commonest in text.
    for (KeySym sym : std::initializer_list<KeySym>{XK_period, XK_comma, XK_question, XK_exclam})
        p.required.push_back(sym);
    p.optional = {XK_Return, XK_Tab};
    for (char32_t cp : RAREST) p.optional.push_back(keysym_for(cp));
    for (KeySym sym : std::initializer_list<KeySym>{XK_minus, XK_semicolon, XK_colon, XK_apostrophe, XK_quotedbl,
                                                    XK_parenleft, XK_parenright}) {
        p.optional.push_back(sym);
    }
    for (KeySym sym = XK_0; sym <= XK_9; ++sym) p.optional.push_back(sym);
    // The Latin letters of a word converted at its end, typed again behind
    // our typing, where the keymap has room.
    for (KeySym sym = XK_a; sym <= XK_z; ++sym) p.optional.push_back(sym);
    for (KeySym sym = XK_A; sym <= XK_Z; ++sym) p.optional.push_back(sym);
    return p;
}

LevelKeys::Capacity LevelKeys::measure(Display* dpy) {
    Capacity c;
    Desc xkb = get_map(dpy);
    if (!xkb) return c;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        if (key_empty(xkb.get(), kc) || is_leftover(xkb.get(), kc) || is_our_mod_key(xkb.get(), kc)) ++c.free_keycodes;
    }
    int mods = 0;
    for (unsigned m : LEVEL_MODS) {
        bool used = false;
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
            if ((xkb->map->modmap[kc] & m) && !is_our_mod_key(xkb.get(), kc)) used = true;
        }
        // Mod5 is the third level's modifier on common keymaps; Mod3 is
        // usually unused, and then takes a key of its own.
        if (m == Mod5Mask || !used) ++mods;
        if (m == Mod3Mask && !used) --c.free_keycodes;
    }
    c.levels = 1 << mods;
    c.slots = c.free_keycodes * c.levels;
    return c;
}

void LevelKeys::forget() {
    original_.reset();
    keys_.clear();
    own_mod_keys_.clear();
    mod_keys_.clear();
    syms_.clear();
    static_.clear();
    dynamic_.clear();
    level_mask_ = 0;
}

bool LevelKeys::claim(Display* dpy, const std::vector<KeySym>& required, const std::vector<KeySym>& optional) {
    forget();
    Desc owner = get_map(dpy);
    XkbDescPtr xkb = owner.get();
    if (!xkb || !xkb->server) return false;
    original_ = {get_map(dpy).release(), free_desc};

    // Free keycodes, from the top down: the highest are the least likely to
    // exist on a physical keyboard.
    std::vector<int> free;
    for (int kc = xkb->max_key_code; kc >= xkb->min_key_code; --kc) {
        if (key_empty(xkb, kc) || is_leftover(xkb, kc) || is_our_mod_key(xkb, kc)) free.push_back(kc);
    }

    // A level modifier is pressed with an existing key that only sets it
    // (ISO_Level3_Shift for Mod5), or with a key of our own when no key has
    // that modifier; a modifier another kind of key uses is left alone.
    std::vector<std::pair<int, unsigned>> make_keys;
    for (unsigned m : LEVEL_MODS) {
        KeyCode existing = 0;
        bool other_use = false;
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
            if (!(xkb->map->modmap[kc] & m) || is_our_mod_key(xkb, kc)) continue;
            const XkbAction* act = XkbKeyHasActions(xkb, kc) ? XkbKeyActionsPtr(xkb, kc) : nullptr;
            const bool sets_only_m = act && act->type == XkbSA_SetMods && xkb->map->modmap[kc] == m;
            const KeySym sym = XkbKeySymsPtr(xkb, kc)[0];
            if (sets_only_m && !existing && sym == XK_ISO_Level3_Shift) {
                existing = static_cast<KeyCode>(kc);
            } else if (!sets_only_m || sym != XK_ISO_Level3_Shift) {
                other_use = other_use || !(sets_only_m && sym == XK_Mode_switch);
            }
        }
        if (existing) {
            mod_keys_[m] = existing;
            level_mask_ |= m;
        } else if (!other_use && !free.empty()) {
            make_keys.push_back({free.back(), m});
            mod_keys_[m] = static_cast<KeyCode>(free.back());
            own_mod_keys_.push_back(static_cast<KeyCode>(free.back()));
            free.pop_back();
            level_mask_ |= m;
        }
    }
    std::vector<unsigned> level_mods;  // usable levels, by their modifiers
    for (int level = 0; level < LEVELS; ++level) {
        const unsigned mods = (level & 1 ? Mod3Mask : 0u) | (level & 2 ? Mod5Mask : 0u);
        if ((mods & ~level_mask_) == 0) level_mods.push_back(mods);
    }
    const std::size_t capacity = free.size() * level_mods.size();
    if (level_mods.size() < 2 || capacity < required.size() + DYNAMIC_PLACES) {
        forget();
        return false;
    }

    int type_index = find_our_type(xkb);
    if (type_index < 0) {
        XkbKeyTypePtr t = XkbAddKeyType(xkb, XInternAtom(dpy, "KALAMORA", False), 3, False, LEVELS);
        if (!t) return false;
        type_index = static_cast<int>(t - xkb->map->types);
        t->mods.mask = t->mods.real_mods = Mod3Mask | Mod5Mask;
        t->mods.vmods = 0;
        const unsigned entry_mods[] = {Mod3Mask, Mod5Mask, Mod3Mask | Mod5Mask};
        for (int i = 0; i < 3; ++i) {
            t->map[i].active = True;
            t->map[i].level = static_cast<unsigned char>(i + 1);
            t->map[i].mods.mask = t->map[i].mods.real_mods = static_cast<unsigned char>(entry_mods[i]);
            t->map[i].mods.vmods = 0;
        }
    }

    // Every free key gets our type; then the symbols, most used first,
    // level by level: the base level needs no modifier around the key.
    for (int kc : free) {
        clear_key(xkb, kc);
        XkbMapChangesRec changes{};
        int types[XkbNumKbdGroups] = {type_index};
        if (XkbChangeTypesOfKey(xkb, kc, 1, XkbGroup1Mask, types, &changes) != Success) return false;
        KeySym* syms = XkbResizeKeySyms(xkb, kc, LEVELS);
        if (!syms) return false;
        for (int level = 0; level < LEVELS; ++level) syms[level] = NoSymbol;
        xkb->server->c_explicit[kc] = XkbExplicitKeyType1Mask | XkbExplicitInterpretMask;
        syms_[static_cast<KeyCode>(kc)].assign(LEVELS, NoSymbol);
        keys_.push_back(static_cast<KeyCode>(kc));
    }
    std::vector<KeySym> all = required;
    const std::size_t room = std::min(optional.size(), capacity - required.size() - DYNAMIC_PLACES);
    all.insert(all.end(), optional.begin(), optional.begin() + static_cast<std::ptrdiff_t>(room));
    std::size_t next = 0;
    for (unsigned mods : level_mods) {
        const int level = (mods & Mod3Mask ? 1 : 0) | (mods & Mod5Mask ? 2 : 0);
        for (int kc : free) {
            const Slot slot{static_cast<KeyCode>(kc), level, mods};
            if (next < all.size()) {
                XkbKeySymsPtr(xkb, kc)[level] = syms_[static_cast<KeyCode>(kc)][static_cast<std::size_t>(level)] =
                    all[next];
                static_[all[next++]] = slot;
            } else {
                dynamic_.push_back({slot, NoSymbol, 0, {}, {}});
            }
        }
    }
    for (const auto& [kc, m] : make_keys) {
        clear_key(xkb, kc);
        XkbMapChangesRec changes{};
        int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
        XkbChangeTypesOfKey(xkb, kc, 1, XkbGroup1Mask, types, &changes);
        XkbResizeKeySyms(xkb, kc, 1)[0] = XK_VoidSymbol;
        XkbAction* act = XkbResizeKeyActions(xkb, kc, 1);
        if (!act) return false;
        act->mods.type = XkbSA_SetMods;
        act->mods.flags = XkbSA_ClearLocks;
        act->mods.mask = act->mods.real_mods = static_cast<unsigned char>(m);
        XkbSetModActionVMods(&act->mods, 0);
        xkb->map->modmap[kc] = static_cast<unsigned char>(m);
        xkb->server->c_explicit[kc] = XkbExplicitInterpretMask | XkbExplicitKeyType1Mask;
    }
    // Toolkits fetch the keymap when notified: under a server grab they
    // see it only once our type has its names too.
    XGrabServer(dpy);
    // The server takes key symbols only together with the types.
    const bool ok = XkbSetMap(dpy, SET_MASK | XkbKeyTypesMask, xkb) == True;
    if (ok) name_type(dpy, type_index);
    XUngrabServer(dpy);
    if (ok) stop_repeat(dpy);
    XFlush(dpy);
    return ok;
}

// A key of ours held in a queue frozen by the user's grabbed key would
// repeat if the server's auto-repeat reached it before its release: an
// extra letter or Backspace. Our keys never repeat.
void LevelKeys::stop_repeat(Display* dpy) {
    XKeyboardState state{};
    XGetKeyboardControl(dpy, &state);
    std::vector<KeyCode> all = keys_;
    all.insert(all.end(), own_mod_keys_.begin(), own_mod_keys_.end());
    for (const auto& [mod, kc] : mod_keys_) all.push_back(kc);
    for (KeyCode kc : all) {
        if (!(state.auto_repeats[kc / 8] & (1 << (kc % 8)))) continue;  // already off, or ours from before
        repeating_.push_back(kc);
        XKeyboardControl control{};
        control.key = kc;
        control.auto_repeat_mode = AutoRepeatModeOff;
        XChangeKeyboardControl(dpy, KBKey | KBAutoRepeatMode, &control);
    }
}

void LevelKeys::restore_repeat(Display* dpy) {
    for (KeyCode kc : repeating_) {
        XKeyboardControl control{};
        control.key = kc;
        control.auto_repeat_mode = AutoRepeatModeOn;
        XChangeKeyboardControl(dpy, KBKey | KBAutoRepeatMode, &control);
    }
    repeating_.clear();
}

namespace {

// Errors from requests that may fail as the server's state moves on: noted,
// not fatal.
bool set_error = false;
int note_error(Display*, XErrorEvent*) {
    set_error = true;
    return 0;
}

}  // namespace

// Toolkits compile the server's keymap with xkbcommon, which wants every
// type and level named. Each keyboard device holds its own copy of the map,
// which the server copies to the core keyboard when that device types: the
// names go on every device's copy, or the copy's are left undefined.
void LevelKeys::name_type(Display* dpy, int type_index) {
    XSync(dpy, False);
    XErrorHandler previous = XSetErrorHandler(note_error);
    for (unsigned device = 0; device < 128; ++device) {
        const unsigned device_id = device == 0 ? XkbUseCoreKbd : device;
        Desc owner(XkbGetMap(dpy, XkbKeyTypesMask, device_id));
        XkbDescPtr xkb = owner.get();
        if (!xkb || !xkb->map || !xkb->map->types || type_index >= xkb->map->num_types ||
            !is_our_type(xkb->map->types[type_index]))
            continue;
        if (XkbGetNames(dpy, XkbKeyTypeNamesMask | XkbKTLevelNamesMask, xkb) != Success) continue;
        XkbKeyTypePtr t = &xkb->map->types[type_index];
        t->name = XInternAtom(dpy, "KALAMORA", False);
        if (!t->level_names) t->level_names = static_cast<Atom*>(calloc(t->num_levels, sizeof(Atom)));
        if (!t->level_names) continue;
        static const char* const names[LEVELS] = {"Base", "Mod3", "Mod5", "Mod3 Mod5"};
        for (int i = 0; i < t->num_levels && i < LEVELS; ++i) t->level_names[i] = XInternAtom(dpy, names[i], False);
        xkb->device_spec = static_cast<unsigned short>(device_id);
        XkbSetNames(dpy, XkbKeyTypeNamesMask | XkbKTLevelNamesMask, static_cast<unsigned>(type_index), 1, xkb);
    }
    XSync(dpy, False);
    XSetErrorHandler(previous);
}

void LevelKeys::restore(Display* dpy) {
    if (keys_.empty()) return;
    restore_repeat(dpy);
    if (!restore_xkb(dpy)) restore_core(dpy);
    forget();
}

namespace {

// A key given back as it was found: types, symbols, actions and the rest.
void copy_key(XkbDescPtr from, XkbDescPtr to, int kc) {
    if (is_leftover(from, kc) || is_our_mod_key(from, kc)) {
        clear_key(to, kc);  // what a run that crashed left: nothing of it stays
        return;
    }
    const int groups = XkbKeyNumGroups(from, kc);
    int types[XkbNumKbdGroups] = {XkbOneLevelIndex};
    for (int g = 0; g < groups; ++g) types[g] = from->map->key_sym_map[kc].kt_index[g];
    XkbMapChangesRec changes{};
    XkbChangeTypesOfKey(to, kc, groups, groups ? (1 << groups) - 1 : XkbGroup1Mask, types, &changes);
    const int n = XkbKeyNumSyms(from, kc);
    if (KeySym* syms = XkbResizeKeySyms(to, kc, n)) std::copy_n(XkbKeySymsPtr(from, kc), n, syms);
    // With no groups the type indexes still go to the server, which checks them.
    std::copy_n(from->map->key_sym_map[kc].kt_index, XkbNumKbdGroups, to->map->key_sym_map[kc].kt_index);
    to->map->key_sym_map[kc].group_info = from->map->key_sym_map[kc].group_info;
    to->server->key_acts[kc] = 0;
    if (XkbKeyHasActions(from, kc)) {
        const int acts = XkbKeyNumActions(from, kc);
        if (XkbAction* a = XkbResizeKeyActions(to, kc, acts)) std::copy_n(XkbKeyActionsPtr(from, kc), acts, a);
    }
    to->server->c_explicit[kc] = from->server->c_explicit[kc];
    to->map->modmap[kc] = from->map->modmap[kc];
    to->server->vmodmap[kc] = from->server->vmodmap[kc];
}

}  // namespace

void LevelKeys::free_desc(XkbDescPtr xkb) { XkbFreeKeyboard(xkb, XkbAllComponentsMask, True); }

// Through XKB, so that the key types, actions and explicit components we
// set go too, not only the symbols. A key someone else changed meanwhile
// keeps what they put there. Our key type stays defined, unused: the server
// never shrinks its list of types short of loading a whole new keymap, and
// the next start uses it again.
bool LevelKeys::restore_xkb(Display* dpy) {
    XkbDescPtr found = original_.get();
    Desc owner = get_map(dpy);
    XkbDescPtr xkb = owner.get();
    if (!found || !xkb || found->min_key_code != xkb->min_key_code || found->max_key_code != xkb->max_key_code) {
        return false;
    }
    std::vector<KeyCode> all = keys_;
    all.insert(all.end(), own_mod_keys_.begin(), own_mod_keys_.end());
    for (KeyCode kc : all) {
        if (is_leftover(xkb, kc) || is_our_mod_key(xkb, kc)) copy_key(found, xkb, kc);
    }
    XSync(dpy, False);
    set_error = false;
    XErrorHandler previous = XSetErrorHandler(note_error);
    XGrabServer(dpy);
    const bool sent = XkbSetMap(dpy, SET_MASK | XkbKeyTypesMask, xkb) == True;
    XUngrabServer(dpy);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return sent && !set_error;
}

// Through the core protocol, which the server takes whatever state other
// devices' copies of the map are in: the symbols and the modifier map.
void LevelKeys::restore_core(Display* dpy) {
    Desc owner = get_map(dpy);
    XkbDescPtr xkb = owner.get();
    if (!xkb || !xkb->server) return;
    KeySym none = NoSymbol;
    for (KeyCode kc : keys_) {
        if (is_leftover(xkb, kc)) XChangeKeyboardMapping(dpy, kc, 1, &none, 1);
    }
    std::vector<KeyCode> mod_keys;
    for (KeyCode kc : own_mod_keys_) {
        if (is_our_mod_key(xkb, kc)) mod_keys.push_back(kc);
    }
    if (!mod_keys.empty()) {
        XModifierKeymap* map = XGetModifierMapping(dpy);
        for (KeyCode kc : mod_keys) {
            for (int m = 0; m < 8 && map; ++m) map = XDeleteModifiermapEntry(map, kc, m);
            XChangeKeyboardMapping(dpy, kc, 1, &none, 1);
        }
        // Busy while a key being changed is held: a moment later it is not.
        for (int attempt = 0; map && attempt < 50; ++attempt) {
            if (XSetModifierMapping(dpy, map) != MappingBusy) break;
            usleep(20000);
        }
        if (map) XFreeModifiermap(map);
    }
    XSync(dpy, False);
}

bool LevelKeys::intact(Display* dpy) const {
    Desc owner = get_map(dpy);
    XkbDescPtr xkb = owner.get();
    if (!xkb || !xkb->server) return false;
    for (const auto& [kc, mine] : syms_) {
        if (!is_leftover(xkb, kc) || XkbKeyNumSyms(xkb, kc) != LEVELS) return false;
        const KeySym* syms = XkbKeySymsPtr(xkb, kc);
        if (!std::equal(mine.begin(), mine.end(), syms)) return false;
    }
    for (const auto& [mod, kc] : mod_keys_) {
        if (!(xkb->map->modmap[kc] & mod)) return false;
    }
    return true;
}

const LevelKeys::Slot* LevelKeys::static_slot(KeySym sym) const {
    auto it = static_.find(sym);
    return it == static_.end() ? nullptr : &it->second;
}

void LevelKeys::set_level(Display* dpy, KeyCode keycode, int level, KeySym sym) {
    Desc owner = get_map(dpy);
    XkbDescPtr xkb = owner.get();
    if (!xkb || !xkb->server || !is_leftover(xkb, keycode) || XkbKeyNumSyms(xkb, keycode) != LEVELS) return;
    XkbKeySymsPtr(xkb, keycode)[level] = sym;
    syms_[keycode][static_cast<std::size_t>(level)] = sym;
    XGrabServer(dpy);
    if (XkbSetMap(dpy, SET_MASK | XkbKeyTypesMask, xkb) == True) name_type(dpy, find_our_type(xkb));
    XUngrabServer(dpy);
    XFlush(dpy);
}

const LevelKeys::Slot* LevelKeys::dynamic_slot(Display* dpy, KeySym sym, const std::function<bool(KeyCode)>& busy,
                                               Clock::time_point now) {
    ++clock_;
    Dynamic* victim = nullptr;
    for (Dynamic& d : dynamic_) {
        if (d.keysym == sym) {
            if (now < d.ready_at) return nullptr;
            d.last_used = clock_;
            d.used_at = now;
            return &d.slot;
        }
        const bool settled = d.keysym == NoSymbol || now - d.used_at >= SETTLE_TIME;
        if (settled && !busy(d.slot.keycode) && (!victim || d.last_used < victim->last_used)) victim = &d;
    }
    if (!victim) return nullptr;
    set_level(dpy, victim->slot.keycode, victim->slot.level, sym);
    victim->keysym = sym;
    victim->last_used = clock_;
    victim->used_at = now;
    victim->ready_at = now + REMAP_DELAY;
    return nullptr;
}

LevelKeys::Clock::time_point LevelKeys::next_free_time() const {
    Clock::time_point earliest = Clock::time_point::max();
    for (const Dynamic& d : dynamic_) earliest = std::min(earliest, std::max(d.used_at + SETTLE_TIME, d.ready_at));
    return earliest;
}

void LevelKeys::processed(KeyCode keycode, Clock::time_point now) {
    for (Dynamic& d : dynamic_) {
        if (d.slot.keycode == keycode) d.used_at = std::max(d.used_at, now);
    }
}

bool LevelKeys::owns(KeyCode keycode) const {
    return std::find(keys_.begin(), keys_.end(), keycode) != keys_.end() ||
           std::find(own_mod_keys_.begin(), own_mod_keys_.end(), keycode) != own_mod_keys_.end();
}

bool LevelKeys::owns_range(int first, int count) const {
    for (int code = first; code < first + count; ++code) {
        if (!owns(static_cast<KeyCode>(code))) return false;
    }
    return count > 0;
}

}  // namespace kalamora::x11
