#pragma once
// Desktops that own the input sources: GNOME Shell keeps its own list
// (org.gnome.desktop.input-sources) and selects IBus's engine itself when the
// user picks a source. There Kalamora never selects or replaces the engine:
// it waits, registered, until its source is selected, and selecting it turns
// Telugu mode on. Elsewhere Kalamora selects its engine while it runs and
// gives the previous one back at exit.
#include <optional>
#include <string>
#include <vector>

namespace kalamora::ibus {

// What is known of the desktop; read once at start.
struct DesktopFacts {
    bool gnome_shell_on_bus = false;    // org.gnome.Shell has an owner on the session bus
    bool input_sources_schema = false;  // GSettings knows org.gnome.desktop.input-sources
    // Its "sources" list ("xkb:us", "ibus:kalamora", ...), when the schema is there.
    std::vector<std::string> sources;
};

enum class SourceManager {
    none,   // Kalamora selects its engine (IBus's panel, no panel, other desktops)
    gnome,  // GNOME Shell selects the engine from its input sources
};

// GNOME only when both the shell answers on the bus and its input-source
// settings exist: neither alone, and no environment variable, decides.
SourceManager source_manager(const DesktopFacts& facts);
// Reads the facts through GIO (session bus, GSettings); empty without a bus.
DesktopFacts read_desktop_facts();
// Whether the desktop's list holds Kalamora's source.
bool lists_kalamora(const DesktopFacts& facts);

// Which mode the desktop's choice of source asks for. Engine thread.
class SourceFollower {
public:
    explicit SourceFollower(SourceManager manager = SourceManager::none) : manager_(manager) {}

    SourceManager manager() const { return manager_; }
    // Whether Kalamora selects its engine itself (at start, after ibus-daemon
    // comes back) and gives the previous one back at exit.
    bool selects_engine() const { return manager_ == SourceManager::none; }

    // The engine the desktop has selected, at start or when it changes: the
    // mode to switch to (true: Telugu), if any. Its own source newly selected
    // asks for Telugu, another one newly selected for English; the same again
    // asks for nothing, so the hotkeys decide within the source. At start
    // only its own source asks (for Telugu): every start is in English.
    std::optional<bool> on_selected(const std::string& engine_name);
    // Whether Kalamora's source is the selected one, as last seen.
    bool selected() const { return selected_; }

private:
    SourceManager manager_;
    bool selected_ = false;
    bool seen_ = false;
};

}  // namespace kalamora::ibus
