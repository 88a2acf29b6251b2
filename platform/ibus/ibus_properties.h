#pragma once
// The engine's own menu and mode indicator, as IBus properties: GNOME's
// keyboard menu and IBus's panel show them. "InputMode" carries the mode as
// its symbol (తె or EN; GNOME shows a symbol of under three characters as the
// indicator) and holds the Telugu / English radio items; "Settings" and
// "Exit" follow it.
#include <optional>
#include <string>
#include <string_view>

#include "keyboard/keyboard_facility.h"

// IBus's own struct tags, declared as its headers do.
typedef struct _IBusPropList IBusPropList;  // NOLINT(bugprone-reserved-identifier)
typedef struct _IBusProperty IBusProperty;  // NOLINT(bugprone-reserved-identifier)

namespace kalamora::ibus {

inline constexpr const char* PROP_INPUT_MODE = "InputMode";
inline constexpr const char* PROP_TELUGU = "InputMode.Telugu";
inline constexpr const char* PROP_ENGLISH = "InputMode.English";
inline constexpr const char* PROP_SETTINGS = "Settings";
inline constexpr const char* PROP_EXIT = "Exit";

// What the InputMode property shows for a mode.
struct ModeTexts {
    std::string symbol;
    std::string label;
    std::string tooltip;
};
ModeTexts mode_texts(bool telugu);

// What activating a property (key, IBusPropState) asks for. A radio item
// being unchecked (GNOME sends that for the item left) and unknown keys ask
// for nothing.
std::optional<KeyboardFacility::MenuCommand> menu_command(std::string_view key, unsigned state);

// The menu, its mode items kept for updates. Engine thread only.
class ModeMenu {
public:
    ModeMenu();
    ~ModeMenu();
    ModeMenu(const ModeMenu&) = delete;
    ModeMenu& operator=(const ModeMenu&) = delete;

    // Sets the mode's symbol, label, tooltip and radio states.
    void set_mode(bool telugu);
    bool telugu() const { return telugu_; }

    IBusPropList* list() const { return list_; }
    IBusProperty* input_mode() const { return input_mode_; }
    IBusProperty* telugu_item() const { return telugu_item_; }
    IBusProperty* english_item() const { return english_item_; }

private:
    bool telugu_ = false;
    IBusPropList* list_ = nullptr;
    IBusProperty* input_mode_ = nullptr;
    IBusProperty* telugu_item_ = nullptr;
    IBusProperty* english_item_ = nullptr;
};

}  // namespace kalamora::ibus
