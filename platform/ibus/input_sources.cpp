/*
 * Finds out whether GNOME Shell manages the input sources and follows the engine it selects.
 * read_desktop_facts collects the facts with blocking calls, source_manager and lists_kalamora
 * judge them without further I/O, and SourceFollower turns each reported engine name into a mode
 * change or nothing.
 */
#include "platform/ibus/input_sources.h"

#include <gio/gio.h>

#include <algorithm>

#include "platform/ibus/ibus_keyboard.h"

namespace kalamora::ibus {

namespace {

constexpr const char* SHELL_NAME = "org.gnome.Shell";
constexpr const char* INPUT_SOURCES_SCHEMA = "org.gnome.desktop.input-sources";

bool name_has_owner(GDBusConnection* bus, const char* name) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    // An error or no answer within two seconds counts as no owner.
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

SourceManager source_manager(const DesktopFacts& facts) {
    return facts.gnome_shell_on_bus && facts.input_sources_schema ? SourceManager::gnome : SourceManager::none;
}

bool lists_kalamora(const DesktopFacts& facts) {
    const std::string ours = std::string("ibus:") + IBUS_ENGINE_NAME;
    return std::find(facts.sources.begin(), facts.sources.end(), ours) != facts.sources.end();
}

DesktopFacts read_desktop_facts() {
    DesktopFacts facts;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return facts;
    }
    facts.gnome_shell_on_bus = name_has_owner(bus, SHELL_NAME);
    g_object_unref(bus);

    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    // The schema is looked up first because g_settings_new aborts the program when a schema is not
    // installed; the key is checked below for the same reason.
    GSettingsSchema* schema = schemas ? g_settings_schema_source_lookup(schemas, INPUT_SOURCES_SCHEMA, TRUE) : nullptr;
    if (!schema) return facts;
    facts.input_sources_schema = true;
    if (g_settings_schema_has_key(schema, "sources")) {
        GSettings* settings = g_settings_new(INPUT_SOURCES_SCHEMA);
        GVariant* sources = g_settings_get_value(settings, "sources");
        if (g_variant_is_of_type(sources, G_VARIANT_TYPE("a(ss)"))) {
            GVariantIter iter;
            const gchar* type = nullptr;
            const gchar* id = nullptr;
            g_variant_iter_init(&iter, sources);
            // "&s" lends pointers into the variant, so the strings are copied before it is
            // released. The pair ("xkb", "us") becomes "xkb:us".
            while (g_variant_iter_next(&iter, "(&s&s)", &type, &id))
                facts.sources.push_back(std::string(type) + ":" + id);
        }
        g_variant_unref(sources);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return facts;
}

std::optional<bool> SourceFollower::on_selected(const std::string& engine_name) {
    // No engine named (ibus-daemon just started): nothing is known yet.
    if (manager_ == SourceManager::none || engine_name.empty()) return std::nullopt;
    // Starting on another engine gives nothing; selecting Kalamora then gives true, the same name
    // again nothing, and another engine false.
    const bool ours = engine_name == IBUS_ENGINE_NAME;
    const bool first = !seen_;
    seen_ = true;
    // The first name only records where the desktop stands, so starting on a foreign engine is not
    // reported as a switch to English.
    if (first) {
        selected_ = ours;
        if (!ours) return std::nullopt;
        return true;
    }
    if (ours == selected_) return std::nullopt;
    selected_ = ours;
    return ours;
}

}  // namespace kalamora::ibus
