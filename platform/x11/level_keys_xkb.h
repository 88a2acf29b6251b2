#pragma once
// The keymap as XKB holds it, read and edited for our level keys: which
// keys are free, ours, or left by a run that crashed. Whichever thread owns
// the connection (the event thread in the facility).
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>

#include "platform/x11/level_keys.h"

namespace kalamora::x11::xkb_keys {

inline constexpr unsigned LEVEL_MODS[] = {Mod3Mask, Mod5Mask};

struct DescFree {
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, XkbAllComponentsMask, True); }
};
using Desc = std::unique_ptr<XkbDescRec, DescFree>;

// Null unless every part we read came back (a dying connection returns
// some and not others).
inline Desc get_map(Display* dpy) {
    Desc xkb(XkbGetMap(dpy, XkbAllClientInfoMask | XkbAllServerInfoMask, XkbUseCoreKbd));
    if (xkb && (!xkb->map || !xkb->map->key_sym_map || !xkb->map->syms || !xkb->map->modmap || !xkb->map->types ||
                !xkb->server || !xkb->server->key_acts || !xkb->server->c_explicit)) {
        xkb.reset();
    }
    return xkb;
}

inline bool key_empty(XkbDescPtr xkb, int kc) {
    const int n = XkbKeyNumSyms(xkb, kc);
    const KeySym* syms = XkbKeySymsPtr(xkb, kc);
    for (int i = 0; i < n; ++i) {
        if (syms[i] != NoSymbol) return false;
    }
    return xkb->map->modmap[kc] == 0;
}

// Our key type: levels chosen by Mod3 and Mod5 and nothing else.
inline bool is_our_type(const XkbKeyTypeRec& t) {
    return t.num_levels == LevelKeys::LEVELS && t.mods.mask == (Mod3Mask | Mod5Mask) && t.mods.vmods == 0;
}

// A key that a run which crashed left behind: one of our types.
inline bool is_leftover(XkbDescPtr xkb, int kc) {
    if (XkbKeyNumGroups(xkb, kc) < 1) return false;
    return is_our_type(*XkbKeyKeyType(xkb, kc, 0));
}

// Our own modifier keys: VoidSymbol with a SetMods action, explicitly.
inline bool is_our_mod_key(XkbDescPtr xkb, int kc) {
    if (XkbKeyNumSyms(xkb, kc) != 1 || XkbKeySymsPtr(xkb, kc)[0] != XK_VoidSymbol) return false;
    const unsigned mods = xkb->map->modmap[kc];
    return (mods == Mod3Mask || mods == Mod5Mask || mods == ShiftMask) &&
           (xkb->server->c_explicit[kc] & XkbExplicitInterpretMask);
}

inline int find_our_type(XkbDescPtr xkb) {
    for (int i = 0; i < xkb->map->num_types; ++i) {
        if (is_our_type(xkb->map->types[i])) return i;
    }
    return -1;
}

inline void clear_key(XkbDescPtr xkb, int kc) {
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

inline constexpr unsigned SET_MASK =
    XkbKeySymsMask | XkbKeyActionsMask | XkbExplicitComponentsMask | XkbModifierMapMask | XkbVirtualModMapMask;

// A key given back as it was found: types, symbols, actions and the rest.
inline void copy_key(XkbDescPtr from, XkbDescPtr to, int kc) {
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

}  // namespace kalamora::x11::xkb_keys
