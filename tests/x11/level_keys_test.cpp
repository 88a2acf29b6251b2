// The fixed keys on real keymaps under a private Xvfb: every character the
// converter types gets a place whose symbol no Shift or Caps Lock of the
// user's can change, toolkits can still compile the keymap, and the keymap
// given back is the one found.
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/x11/keymap_claim.h"
#include "platform/x11/level_keys.h"
#include "platform/x11/level_keys_testing.h"
#include "tests/x11/xvfb.h"

namespace kalamora {
namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The whole keymap as the server holds it, in xkbcomp's words.
std::string keymap_text() { return run("xkbcomp -xkb \"$DISPLAY\" - 2>/dev/null"); }

// Without our key type's definition, which no key holds after a restore:
// the server cannot shrink its list of types.
std::string without_our_type(std::string text) {
    const auto start = text.find("    type \"KALAMORA\" {");
    if (start == std::string::npos) return text;
    const auto end = text.find("    };\n", start);
    if (end != std::string::npos) text.erase(start, end + 7 - start);
    return text;
}

// As Qt and GTK read it: through xkbcommon, which wants every type and
// level named.
bool xkbcommon_compiles() {
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    bool ok = false;
    if (!xcb_connection_has_error(conn) &&
        xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const int32_t device = xkb_x11_get_core_keyboard_device_id(conn);
        xkb_keymap* map = ctx && device >= 0
                              ? xkb_x11_keymap_new_from_device(ctx, conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS)
                              : nullptr;
        ok = map != nullptr;
        xkb_keymap_unref(map);
        xkb_context_unref(ctx);
    }
    xcb_disconnect(conn);
    return ok;
}

struct Keymap {
    const char* name;
    const char* setxkbmap;  // null: the server's own default
};

const Keymap KEYMAPS[] = {
    {"Xvfb default", nullptr},
    {"pc105 us", "-model pc105 -layout us"},
    {"pc105 de", "-model pc105 -layout de"},
    {"pc105 fr", "-model pc105 -layout fr"},
    {"pc105 in", "-model pc105 -layout in"},
};

TEST(LevelKeys, EveryRequiredCharacterHasAFixedPlaceOnCommonKeymaps) {
    const auto [required, optional] = x11::LevelKeys::placement();
    for (const Keymap& k : KEYMAPS) {
        SCOPED_TRACE(k.name);
        Xvfb xvfb;
        ASSERT_TRUE(xvfb.running());
        if (k.setxkbmap) {
            ASSERT_EQ(std::system(("setxkbmap " + std::string(k.setxkbmap)).c_str()), 0);
        }
        const std::string before = keymap_text();
        ASSERT_FALSE(before.empty());

        Display* dpy = XOpenDisplay(nullptr);
        ASSERT_TRUE(dpy);
        const auto capacity = x11::measure_capacity(dpy, required.size() + x11::LevelKeys::DYNAMIC_PLACES);
        x11::LevelKeys keys;
        ASSERT_TRUE(keys.claim(dpy, required, optional));
        std::printf("%-13s %d free keycodes, %d levels, %d places: %zu required, %zu more fixed, %zu remapped\n",
                    k.name, capacity.free_keycodes, capacity.levels, capacity.slots, required.size(),
                    keys.static_count() - required.size(), keys.dynamic_count());
        EXPECT_EQ(keys.dynamic_count(), x11::LevelKeys::DYNAMIC_PLACES);
        EXPECT_EQ(keys.static_count() + keys.dynamic_count(), static_cast<std::size_t>(capacity.slots));
        XSync(dpy, False);

        // A fresh connection reads the keymap the server now holds.
        Display* reader = XOpenDisplay(nullptr);
        ASSERT_TRUE(reader);
        std::vector<KeySym> fixed = required;
        for (KeySym sym : optional) {
            if (keys.static_slot(sym)) fixed.push_back(sym);
        }
        for (KeySym sym : fixed) {
            const x11::LevelKeys::Slot* slot = keys.static_slot(sym);
            ASSERT_TRUE(slot) << "no place for keysym " << sym;
            for (unsigned user :
                 {0u, unsigned{ShiftMask}, unsigned{LockMask}, unsigned{ShiftMask | LockMask}, unsigned{Mod2Mask}}) {
                KeySym got = NoSymbol;
                unsigned consumed = 0;
                XkbLookupKeySym(reader, slot->keycode, slot->mods | user, &consumed, &got);
                EXPECT_EQ(got, sym) << "keysym " << sym << " with user modifiers " << user;
            }
        }
        EXPECT_TRUE(xkbcommon_compiles());
        XCloseDisplay(reader);

        keys.restore(dpy);
        XSync(dpy, False);
        XCloseDisplay(dpy);
        EXPECT_TRUE(without_our_type(keymap_text()) == before) << "the keymap given back differs";
    }
}

// A layout loaded while our keys are claimed wipes them; claimed again, they
// are given back as that layout had them.
TEST(LevelKeys, TheKeymapGivenBackIsTheOneInForceAtTheEnd) {
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.running());
    ASSERT_EQ(std::system("setxkbmap -model pc105 -layout us"), 0);
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    const auto [required, optional] = x11::LevelKeys::placement();
    x11::LevelKeys keys;
    ASSERT_TRUE(keys.claim(dpy, required, optional));
    XSync(dpy, False);
    ASSERT_EQ(std::system("setxkbmap -model pc105 -layout de"), 0);
    EXPECT_FALSE(keys.intact(dpy));
    ASSERT_TRUE(keys.claim(dpy, required, optional));
    keys.restore(dpy);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    const std::string after = without_our_type(keymap_text());
    ASSERT_EQ(std::system("setxkbmap -model pc105 -layout de"), 0);
    EXPECT_TRUE(after == keymap_text()) << "not the layout in force at the end";
}

TEST(LevelKeys, AKeymapWithTooFewFreeKeycodesIsLeftAlone) {
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.running());
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    // Fill all but four of the free keycodes.
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(dpy, &min, &max);
    KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min), max - min + 1, &per);
    int left = 0;
    for (int kc = max; kc >= min; --kc) {
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && syms[(kc - min) * per + i] == NoSymbol;
        if (!empty) continue;
        if (++left <= 4) continue;
        KeySym filler = XStringToKeysym("F35");
        XChangeKeyboardMapping(dpy, kc, 1, &filler, 1);
    }
    XFree(syms);
    XSync(dpy, False);
    const std::string before = keymap_text();

    x11::LevelKeys keys;
    EXPECT_FALSE(keys.claim(dpy, x11::LevelKeys::placement().required, {}));
    EXPECT_FALSE(keys.claimed());
    XSync(dpy, False);
    EXPECT_TRUE(keymap_text() == before) << "a refused claim changed the keymap";
    XCloseDisplay(dpy);
}

// The printable ASCII a layout types on its keys without AltGr, in group 1.
std::vector<KeySym> layout_ascii(Display* dpy) {
    std::vector<KeySym> out;
    int min = 0, max = 0;
    XDisplayKeycodes(dpy, &min, &max);
    for (KeySym sym = XK_exclam; sym <= XK_asciitilde; ++sym) {
        bool found = false;
        for (int kc = min; kc <= max && !found; ++kc) {
            for (int level = 0; level < 2 && !found; ++level) {
                found = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(kc), 0, level) == sym;
            }
        }
        if (found) out.push_back(sym);
    }
    return out;
}

// Latin letters, digits and punctuation typed again behind a converted word
// go on the user's own keys, at the level our own Shift (and the marker
// modifier) choose with Caps Lock as it is: never a keymap change.
TEST(KeymapClaim, TheLayoutsAsciiGoesOnTheUsersKeysWithoutARemap) {
    struct Row {
        const char* name;
        const char* setxkbmap;
        bool caps_lock;
    };
    const Row rows[] = {
        {"Xvfb default", nullptr, false},
        {"pc105 us, Caps Lock on", "-model pc105 -layout us", true},
        {"pc105 de", "-model pc105 -layout de", false},
        {"pc105 fr, Caps Lock on", "-model pc105 -layout fr", true},
        {"pc105 in", "-model pc105 -layout in", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Xvfb xvfb;
        ASSERT_TRUE(xvfb.running());
        if (r.setxkbmap) {
            ASSERT_EQ(std::system(("setxkbmap " + std::string(r.setxkbmap)).c_str()), 0);
        }
        Display* dpy = XOpenDisplay(nullptr);
        ASSERT_TRUE(dpy);
        const std::vector<KeySym> ascii = layout_ascii(dpy);
        if (r.caps_lock) XkbLockModifiers(dpy, XkbUseCoreKbd, LockMask, LockMask);
        x11::KeymapClaim keymap;
        keymap.init(dpy, nullptr);
        keymap.claim();
        const std::string claimed = keymap_text();
        ASSERT_NE(keymap.echo_marker(), 0u);

        Display* reader = XOpenDisplay(nullptr);
        ASSERT_TRUE(reader);
        XkbStateRec state{};
        XkbGetState(reader, XkbUseCoreKbd, &state);
        EXPECT_EQ((state.locked_mods & LockMask) != 0, r.caps_lock);
        std::size_t on_users_keys = 0;
        std::vector<KeySym> ours;
        for (KeySym sym : ascii) {
            const x11::Place place = keymap.place(sym, true, [](KeyCode) { return false; });
            ASSERT_NE(place.keycode, 0) << "no place for keysym " << sym;
            if (!place.real) {
                ours.push_back(sym);  // one of the few with a fixed place of ours
                continue;
            }
            ++on_users_keys;
            EXPECT_FALSE(keymap.owns(place.keycode));
            EXPECT_TRUE(place.mods & keymap.echo_marker()) << "keysym " << sym;
            KeySym got = NoSymbol;
            unsigned consumed = 0;
            XkbLookupKeySym(reader, place.keycode, place.mods | state.locked_mods, &consumed, &got);
            EXPECT_EQ(got, sym) << "keysym " << sym;
        }
        std::printf("%-24s %zu of the layout's %zu ASCII symbols on its own keys\n", r.name, on_users_keys,
                    ascii.size());
        // Only ". ," have fixed places of ours: the rest needs no remap.
        EXPECT_LE(ours.size(), 2u);
        XSync(dpy, False);
        EXPECT_TRUE(keymap_text() == claimed) << "placing the layout's ASCII changed the keymap";
        // Where a user's key may not be used, a key of ours is (remapped).
        for (KeySym sym : {KeySym{XK_a}, KeySym{XK_Z}}) {
            EXPECT_FALSE(keymap.place(sym, false, [](KeyCode) { return false; }).real) << "keysym " << sym;
        }
        XCloseDisplay(reader);
        keymap.restore();
        XSync(dpy, False);
        XCloseDisplay(dpy);
    }
}

// A user's key the user still holds is not pressed again (the server drops
// a second press of a held key), nor one while the user holds a modifier:
// the symbol waits for the release a while, then goes on a key of ours.
TEST(KeymapClaim, AUsersKeyTheUserHoldsWaitsForItsRelease) {
    struct Row {
        const char* what;
        KeySym sym;
        KeySym held_key;  // the user holds the key that types this (NoSymbol: none)
        bool modifiers;   // the user holds Shift, Ctrl, Alt or Super
        bool waits;
    };
    const Row rows[] = {
        {"nothing held: at once on the user's key", XK_a, NoSymbol, false, false},
        {"another key held: at once", XK_a, XK_b, false, false},
        {"its own key held: waits", XK_a, XK_a, false, true},
        {"Shift held: waits", XK_c, NoSymbol, true, true},
    };
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.running());
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    x11::KeymapClaim keymap;
    keymap.init(dpy, nullptr);
    keymap.claim();
    const auto never_busy = [](KeyCode) { return false; };
    const KeyCode a_key = keymap.place(XK_a, true, never_busy).keycode;
    const KeyCode b_key = keymap.place(XK_b, true, never_busy).keycode;
    ASSERT_NE(a_key, 0);
    ASSERT_NE(b_key, 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const KeyCode held = r.held_key == XK_a ? a_key : r.held_key == XK_b ? b_key : KeyCode{0};
        x11::UserKeys user;
        user.down = [held](KeyCode kc) { return kc == held; };
        user.modifiers = r.modifiers;
        const auto start = x11::KeymapClaim::Clock::now();
        const x11::Place now = keymap.place(r.sym, true, never_busy, user, start);
        EXPECT_EQ(now.keycode == 0, r.waits);
        EXPECT_EQ(now.real, !r.waits);
        if (!r.waits) continue;
        EXPECT_EQ(keymap.place(r.sym, true, never_busy, user, start + x11::KeymapClaim::KEY_UP_WAIT / 2).keycode, 0);
        XSync(dpy, False);
        const std::string before = keymap_text();
        // Held too long (auto-repeat): a place of ours is remapped for it.
        const x11::Place late = keymap.place(r.sym, true, never_busy, user,
                                             start + x11::KeymapClaim::KEY_UP_WAIT + std::chrono::milliseconds(1));
        EXPECT_FALSE(late.real);
        XSync(dpy, False);
        EXPECT_FALSE(keymap_text() == before) << "no place of ours was remapped";
        // Let go: the user's key again.
        EXPECT_TRUE(keymap.place(r.sym, true, never_busy).real);
    }
    keymap.restore();
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

}  // namespace
}  // namespace kalamora
