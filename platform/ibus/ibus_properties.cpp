/*
 * Builds the mode menu as IBus property objects and maps an activated property back to a menu
 * command. ModeMenu creates the tree once and keeps references to the parts that change; set_mode
 * then edits those in place, with texts from mode_texts, and does not itself send them to IBus.
 */
#include "platform/ibus/ibus_properties.h"

#include <ibus.h>

namespace kalamora::ibus {

namespace {

// The new text has a floating reference, which the property it is given to takes over, so callers
// do not release it.
IBusText* text(const std::string& s) { return ibus_text_new_from_string(s.c_str()); }

IBusProperty* item(const char* key, IBusPropType type, const std::string& label, const std::string& tooltip,
                   IBusPropList* sub_props = nullptr) {
    IBusProperty* p =
        ibus_property_new(key, type, text(label), "", text(tooltip), TRUE, TRUE, PROP_STATE_UNCHECKED, sub_props);
    // Sinking the floating reference makes the caller an owner, who must release the property with
    // g_object_unref.
    return IBUS_PROPERTY(g_object_ref_sink(p));
}

}  // namespace

ModeTexts mode_texts(bool telugu) {
    if (telugu) {
        return {"\u0C24\u0C46", "Telugu mode (\u0C24\u0C46)", "Kalamora: Telugu mode"};
    }
    return {"EN", "English mode (EN)", "Kalamora: English mode"};
}

std::optional<KeyboardFacility::MenuCommand> menu_command(std::string_view key, unsigned state) {
    using Command = KeyboardFacility::MenuCommand;
    if (key == PROP_TELUGU || key == PROP_ENGLISH) {
        // Switching modes reports both radio items; acting on the unchecked one as well would
        // switch straight back.
        if (state != PROP_STATE_CHECKED) return std::nullopt;
        return key == PROP_TELUGU ? Command::telugu : Command::english;
    }
    if (key == PROP_SETTINGS) return Command::settings;
    if (key == PROP_EXIT) return Command::exit;
    return std::nullopt;
}

ModeMenu::ModeMenu() {
    IBusPropList* modes = ibus_prop_list_new();
    telugu_item_ = item(PROP_TELUGU, PROP_TYPE_RADIO, "Telugu (\u0C24\u0C46\u0C32\u0C41\u0C17\u0C41) - Tenglish",
                        "Type Telugu from romanized letters");
    english_item_ = item(PROP_ENGLISH, PROP_TYPE_RADIO, "English (\u0C06\u0C02\u0C17\u0C4D\u0C32\u0C02)",
                         "Every key passes untouched");
    ibus_prop_list_append(modes, telugu_item_);
    ibus_prop_list_append(modes, english_item_);
    const ModeTexts english = mode_texts(false);
    input_mode_ = item(PROP_INPUT_MODE, PROP_TYPE_MENU, english.label, english.tooltip, modes);
    IBusProperty* settings = item(PROP_SETTINGS, PROP_TYPE_NORMAL, "Settings\u2026", "Open Kalamora's settings window");
    IBusProperty* exit = item(PROP_EXIT, PROP_TYPE_NORMAL, "Exit Kalamora", "End Kalamora");
    list_ = IBUS_PROP_LIST(g_object_ref_sink(ibus_prop_list_new()));
    ibus_prop_list_append(list_, input_mode_);
    ibus_prop_list_append(list_, settings);
    ibus_prop_list_append(list_, exit);
    // The list holds its own references by now. These two items never change, so no pointer to
    // them is kept.
    g_object_unref(settings);
    g_object_unref(exit);
    // Both radio items are created unchecked; this checks English to match telugu_.
    set_mode(false);
}

ModeMenu::~ModeMenu() {
    // Gives back the four references the constructor kept; an object still referenced elsewhere
    // lives on.
    g_object_unref(input_mode_);
    g_object_unref(telugu_item_);
    g_object_unref(english_item_);
    g_object_unref(list_);
}

void ModeMenu::set_mode(bool telugu) {
    telugu_ = telugu;
    const ModeTexts t = mode_texts(telugu);
    ibus_property_set_symbol(input_mode_, text(t.symbol));
    ibus_property_set_label(input_mode_, text(t.label));
    ibus_property_set_tooltip(input_mode_, text(t.tooltip));
    // The two states are set as opposites, so exactly one radio item is checked.
    ibus_property_set_state(telugu_item_, telugu ? PROP_STATE_CHECKED : PROP_STATE_UNCHECKED);
    ibus_property_set_state(english_item_, telugu ? PROP_STATE_UNCHECKED : PROP_STATE_CHECKED);
}

}  // namespace kalamora::ibus
