// Our level keys given back as they were found (and auto-repeat with them),
// and our key type named for toolkits; on the thread that owns the connection.
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/x11/level_keys.h"
#include "platform/x11/level_keys_xkb.h"
#include "platform/x11/x_error_trap.h"

namespace kalamora::x11 {

using namespace xkb_keys;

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

// Toolkits compile the server's keymap with xkbcommon, which wants every
// type and level named. Each keyboard device holds its own copy of the map,
// which the server copies to the core keyboard when that device types: the
// names go on every device's copy, or the copy's are left undefined.
void LevelKeys::name_type(Display* dpy, int type_index) {
    XErrorTrap trap(dpy);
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
}

void LevelKeys::restore(Display* dpy) {
    if (keys_.empty()) return;
    restore_repeat(dpy);
    if (!restore_xkb(dpy)) restore_core(dpy);
    forget();
}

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
    XErrorTrap trap(dpy);
    XGrabServer(dpy);
    const bool sent = XkbSetMap(dpy, SET_MASK | XkbKeyTypesMask, xkb) == True;
    XUngrabServer(dpy);
    return sent && !trap.failed();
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

}  // namespace kalamora::x11
