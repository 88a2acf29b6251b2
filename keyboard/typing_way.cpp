/*
 * Decides whether a program gets its word at the word's end or while it is typed, by looking its
 * names up in fixed lists. A chooser keeps the configured way and the user's extra names, folded
 * to lower case once; each query folds the program's names the same way and compares whole
 * strings. The lists are built on first use and not changed afterwards.
 */
#include "keyboard/typing_way.h"

#include <algorithm>

namespace kalamora {
namespace {

// Folds ASCII letters only, so the result does not depend on the locale and other bytes pass
// unchanged: "WINWORD.EXE" becomes "winword.exe".
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::string_view typing_way_name(TypingWay way) {
    switch (way) {
        case TypingWay::while_typing:
            return "while_typing";
        case TypingWay::at_word_end:
            return "at_word_end";
        case TypingWay::automatic:
            break;
    }
    // Reached for automatic, and for a value outside the enum too.
    return "automatic";
}

std::optional<TypingWay> parse_typing_way(std::string_view name) {
    for (TypingWay way : {TypingWay::while_typing, TypingWay::at_word_end, TypingWay::automatic}) {
        // Comparing with typing_way_name keeps both directions in step. The match is exact, so
        // "Automatic" gives nullopt.
        if (name == typing_way_name(way)) return way;
    }
    return std::nullopt;
}

namespace {

// Terminals: the shell, Vim or Emacs inside decides what Backspace removes
// (readline takes a code point, Vim a whole cluster). A click there selects
// and leaves the caret where it was.
const std::vector<std::string_view>& terminals() {
    // Entries must be lower case: listed compares them as they stand with a folded key, so "XTerm"
    // here would never match.
    static const std::vector<std::string_view> names = {
        // X11 (WM_CLASS)
        "xterm", "uxterm", "rxvt", "urxvt", "urxvt-unicode", "st", "st-256color", "alacritty", "kitty", "foot",
        "footclient", "wezterm", "org.wezfurlong.wezterm", "xfce4-terminal", "gnome-terminal", "gnome-terminal-server",
        "kgx", "org.gnome.console", "konsole", "lxterminal", "mate-terminal", "qterminal", "terminator", "tilix",
        "terminology", "sakura", "guake", "tilda", "yakuake", "cool-retro-term", "eterm",
        // Windows (window class, process)
        "consolewindowclass", "pseudoconsolewindow", "cascadia_hosting_window_class", "mintty", "putty",
        "virtualconsoleclass", "cmd.exe", "powershell.exe", "pwsh.exe", "conhost.exe", "windowsterminal.exe",
        "mintty.exe", "putty.exe", "alacritty.exe", "wezterm-gui.exe", "wineconsole.exe", "wineconsoleclass"};
    return names;
}

// Vim's own window takes clusters with Backspace; word processors also
// autocorrect words as they end.
const std::vector<std::string_view>& editors() {
    static const std::vector<std::string_view> names = {"gvim",        "libreoffice", "soffice", "libreoffice-writer",
                                                        "abiword",     "vim",         "opusapp", "gvim.exe",
                                                        "winword.exe", "soffice.bin"};
    return names;
}

bool listed(const std::vector<std::string_view>& names, const std::string& key) {
    return std::find(names.begin(), names.end(), key) != names.end();
}

}  // namespace

const std::vector<std::string_view>& TypingWayChooser::built_in_programs() {
    static const std::vector<std::string_view> programs = [] {
        std::vector<std::string_view> all = terminals();
        all.insert(all.end(), editors().begin(), editors().end());
        return all;
    }();
    return programs;
}

// Looks at the terminals alone: "XTerm" gives true, "gvim" false, and the user's added names are
// not consulted.
bool TypingWayChooser::click_keeps_caret(const std::vector<std::string>& program_names) {
    return std::any_of(program_names.begin(), program_names.end(),
                       [](const std::string& name) { return listed(terminals(), lower(name)); });
}

TypingWayChooser::TypingWayChooser(TypingWay way, const std::vector<std::string>& more_programs) : way_(way) {
    for (const std::string& name : more_programs) {
        // An empty entry would match a program that reports an empty name.
        if (!name.empty()) more_.push_back(lower(name));
    }
}

bool TypingWayChooser::at_word_end(const std::vector<std::string>& program_names) const {
    // A fixed way settles it without the names; only automatic looks them up.
    if (way_ != TypingWay::automatic) return way_ == TypingWay::at_word_end;
    const auto& built_in = built_in_programs();
    // One matching name is enough; with no names the answer is false.
    return std::any_of(program_names.begin(), program_names.end(), [&](const std::string& name) {
        const std::string key = lower(name);
        return listed(built_in, key) || std::find(more_.begin(), more_.end(), key) != more_.end();
    });
}

}  // namespace kalamora
