#pragma once
// How a facility without an input method puts a word into a program: the
// Telugu shown while it is typed (erased and typed again at each key), or
// the Latin letters shown and converted once the word ends. Automatic
// picks the second for programs known to decide themselves how much
// Telugu one Backspace removes, or to autocorrect.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalamora {

enum class TypingWay { while_typing, at_word_end, automatic };

// The names config.json uses: "while_typing", "at_word_end", "automatic".
std::string_view typing_way_name(TypingWay way);
std::optional<TypingWay> parse_typing_way(std::string_view name);

// Chooses the way for the program that has the focus, from the names the
// platform tells for it (X11: both parts of WM_CLASS; Windows: the window
// class and the process's file name). Names compare without regard to case.
class TypingWayChooser {
public:
    explicit TypingWayChooser(TypingWay way = TypingWay::automatic, const std::vector<std::string>& more_programs = {});

    bool at_word_end(const std::vector<std::string>& program_names) const;

    // Whether a click in the program leaves the caret where it was (a
    // terminal selects): the open word can still be converted after it.
    static bool click_keeps_caret(const std::vector<std::string>& program_names);

    // The programs converted at word end by default.
    static const std::vector<std::string_view>& built_in_programs();

private:
    TypingWay way_;
    std::vector<std::string> more_;  // lower case
};

}  // namespace kalamora
