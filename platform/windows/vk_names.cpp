#include "platform/windows/vk_names.h"

#include <map>

namespace kalamora::win {
namespace {

// Virtual-key codes, spelled out so this table also builds and is tested
// where <windows.h> does not exist.
const std::map<unsigned, std::string>& names() {
    static const std::map<unsigned, std::string> table = [] {
        // clang-format off
        std::map<unsigned, std::string> m = {
            {0x08, "backspace"}, {0x09, "tab"},      {0x0D, "enter"},     {0x10, "shift"},
            {0x11, "ctrl"},      {0x12, "alt"},      {0x13, "pause"},     {0x14, "caps lock"},
            {0x1B, "esc"},       {0x20, "space"},    {0x21, "page up"},   {0x22, "page down"},
            {0x23, "end"},       {0x24, "home"},     {0x25, "left"},      {0x26, "up"},
            {0x27, "right"},     {0x28, "down"},     {0x2C, "print screen"}, {0x2D, "insert"},
            {0x2E, "delete"},    {0x5B, "win"},      {0x5C, "win"},       {0x5D, "menu"},
            {0x90, "num lock"},  {0x91, "scroll lock"}, {0xA0, "shift"},  {0xA1, "shift"},
            {0xA2, "ctrl"},      {0xA3, "ctrl"},     {0xA4, "alt"},       {0xA5, "alt"},
        };
        // clang-format on
        for (unsigned i = 0; i < 24; ++i) m[0x70 + i] = "f" + std::to_string(i + 1);
        return m;
    }();
    return table;
}

// Punctuation keys (VK_OEM_*), named by the character they type unshifted on
// a US layout; comma, minus, period and plus are those keys on every layout.
const std::map<unsigned, std::string>& punctuation() {
    // clang-format off
    static const std::map<unsigned, std::string> table = {
        {0xBA, ";"}, {0xBB, "="}, {0xBC, ","},  {0xBD, "-"}, {0xBE, "."}, {0xBF, "/"},
        {0xC0, "`"}, {0xDB, "["}, {0xDC, "\\"}, {0xDD, "]"}, {0xDE, "'"},
    };
    // clang-format on
    return table;
}

}  // namespace

std::string named_key(unsigned vk) {
    auto it = names().find(vk);
    return it == names().end() ? std::string() : it->second;
}

std::vector<unsigned> virtual_keys_for(const std::string& name) {
    // The generic Shift, Ctrl and Alt codes cover both keys.
    if (name == "shift") return {0x10};
    if (name == "ctrl") return {0x11};
    if (name == "alt") return {0x12};
    if (name == "win") return {0x5B, 0x5C};
    std::vector<unsigned> out;
    for (const auto& [vk, n] : names()) {
        if (n == name) out.push_back(vk);
    }
    if (out.empty() && name.size() == 1) {
        char c = name[0];
        if (c >= 'a' && c <= 'z') out.push_back(static_cast<unsigned>(c - 'a' + 'A'));
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(static_cast<unsigned>(c));
        for (const auto& [vk, n] : punctuation()) {
            if (n == name) out.push_back(vk);
        }
    }
    return out;
}

std::string hotkey_name(unsigned vk) {
    if (vk >= 'A' && vk <= 'Z') return std::string(1, static_cast<char>(vk - 'A' + 'a'));
    if (vk >= '0' && vk <= '9') return std::string(1, static_cast<char>(vk));
    auto it = punctuation().find(vk);
    if (it != punctuation().end()) return it->second;
    return named_key(vk);
}

}  // namespace kalamora::win
