#pragma once
// The tray menu's entries, for tests that use the menu as a user would.
#include <QAction>

#include "ui/tray.h"

namespace kalamora {

struct TrayProbe {
    explicit TrayProbe(KalamoraTray& t)
        : telugu_action(t.telugu_action),
          english_action(t.english_action),
          settings_action(t.settings_action),
          exit_action(t.exit_action) {}

    QAction*& telugu_action;
    QAction*& english_action;
    QAction*& settings_action;
    QAction*& exit_action;
};

inline TrayProbe menu_entries(KalamoraTray& tray) { return TrayProbe(tray); }

}  // namespace kalamora
