// Key names and characters for keysyms; pure, any thread.
#include "platform/x11/keysym_names.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <map>

#include "engine/utf8.h"

namespace kalamora::x11 {
namespace {

// Never destroyed: the facility's thread may still name a key while a
// toolkit that lost its own connection ends the program from another thread.
const std::map<KeySym, std::string>& named_keys() {
    // The lambda fills the map on the first call only. C++ guards a function-local static while it
    // is initialised, so whichever thread comes first builds it, and later calls only read it.
    static const auto* names = new std::map<KeySym, std::string>([] {
        // clang-format off
        std::map<KeySym, std::string> m = {
            {XK_BackSpace, "backspace"}, {XK_Return, "enter"},      {XK_KP_Enter, "enter"},
            {XK_space, "space"},         {XK_Tab, "tab"},           {XK_ISO_Left_Tab, "tab"},
            {XK_Escape, "esc"},          {XK_Shift_L, "shift"},     {XK_Shift_R, "shift"},
            {XK_Control_L, "ctrl"},      {XK_Control_R, "ctrl"},    {XK_Alt_L, "alt"},
            {XK_Alt_R, "alt"},           {XK_Meta_L, "alt"},        {XK_Meta_R, "alt"},
            {XK_Super_L, "win"},         {XK_Super_R, "win"},       {XK_Caps_Lock, "caps lock"},
            {XK_Num_Lock, "num lock"},   {XK_Scroll_Lock, "scroll lock"},
            {XK_ISO_Level3_Shift, "alt gr"}, {XK_Mode_switch, "alt gr"},
            {XK_Delete, "delete"},       {XK_Insert, "insert"},     {XK_Home, "home"},
            {XK_End, "end"},             {XK_Page_Up, "page up"},   {XK_Page_Down, "page down"},
            {XK_Left, "left"},           {XK_Right, "right"},       {XK_Up, "up"},
            {XK_Down, "down"},           {XK_Print, "print screen"}, {XK_Pause, "pause"},
            {XK_Menu, "menu"},
        };
        // clang-format on
        for (int i = 0; i < 24; ++i) m[XK_F1 + static_cast<KeySym>(i)] = "f" + std::to_string(i + 1);
        return m;
    }());
    return *names;
}

}  // namespace

// Looks the keysym up in a table that is likewise built once and never freed. Accents with an
// ASCII look-alike give that: dead_acute is the apostrophe, not U+00B4. The rest give the spacing
// accent, not the combining one.
std::string dead_key_character(KeySym keysym) {
    // clang-format off
    static const auto* characters = new std::map<KeySym, const char*>{
        {XK_dead_tilde, "~"},        {XK_dead_grave, "`"},       {XK_dead_acute, "'"},
        {XK_dead_circumflex, "^"},   {XK_dead_diaeresis, "\""}, {XK_dead_cedilla, "\u00B8"},
        {XK_dead_macron, "\u00AF"}, {XK_dead_breve, "\u02D8"}, {XK_dead_abovedot, "\u02D9"},
        {XK_dead_abovering, "\u02DA"}, {XK_dead_doubleacute, "\u02DD"}, {XK_dead_caron, "\u02C7"},
        {XK_dead_ogonek, "\u02DB"},
    };
    // clang-format on
    auto it = characters->find(keysym);
    return it == characters->end() ? std::string() : std::string(it->second);
}

// The table is asked before the conversion because some named keys also have a code point:
// XK_space converts to U+0020, which would pass the test below and come out as " " instead of
// "space".
std::string key_name(KeySym keysym) {
    auto it = named_keys().find(keysym);
    if (it != named_keys().end()) return it->second;
    const uint32_t cp = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
    // A keysym without a character converts to 0, so this range test drops it together with the
    // control characters and DEL.
    if (cp >= 0x20 && cp != 0x7F) return utf8::encode(cp);
    return {};
}

// For example, U+00E9 stays 0xE9, while U+0448 becomes 0x01000448.
KeySym keysym_for(char32_t cp) {
    // Latin-1 keysyms equal their code points; every other character has a
    // Unicode keysym.
    if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
    return 0x01000000 | cp;
}

// The reverse of key_name. It scans the whole table because several keysyms may share a name:
// "enter" gives both XK_Return and XK_KP_Enter.
std::vector<KeySym> keysyms_for_name(const std::string& name) {
    std::vector<KeySym> out;
    for (const auto& [sym, n] : named_keys()) {
        if (n == name) out.push_back(sym);
    }
    // Only a name the table lacks is read as a character, and it must be exactly one code point:
    // "a" gives 0x61, while "ab" or text that fails to decode leaves the list empty. Case counts,
    // so "A" gives 0x41.
    if (out.empty()) {
        auto cp = utf8::decode(name);
        if (cp && cp->size() == 1) out.push_back(keysym_for((*cp)[0]));
    }
    return out;
}

}  // namespace kalamora::x11
