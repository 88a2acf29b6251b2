#pragma once
// The tray icon: the language badge, the mode menu, tooltips and the mode
// notifications. It knows nothing of the controller, only its callbacks.
#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QApplication;

namespace kalamora {

class KalamoraTray : public QSystemTrayIcon {
    Q_OBJECT
public:
    KalamoraTray(QApplication* app, std::function<void(bool)> on_toggle_callback,
                 std::function<void()> on_settings_callback, std::function<void()> on_exit_callback);
    ~KalamoraTray() override;

    void update_mode(bool is_telugu);
    void show_notification(const QString& title, const QString& message);
    void show_warning(const QString& title, const QString& message);
    // The hotkeys as bound, shown in the tooltip and beside the mode entries
    // (empty: not shown).
    void set_hotkeys(const QString& toggle_hotkey, const QString& english_hotkey);
    // Says in the tooltip that nothing can be typed, and why.
    void set_typing_unavailable(const QString& why);

    // The sizes trays ask for: Windows' small icon at 100-200 % (16, 20,
    // 24, 32), the common Linux tray heights (22, 48), and 64.
    static constexpr int BADGE_SIZES[] = {16, 20, 22, 24, 32, 48, 64};
    // 64 px is the reference design; smaller badges are drawn for their size.
    static QImage draw_badge(bool is_telugu, int size = 64);
    static QIcon create_dynamic_lang_icon(bool is_telugu);

    // Where messages go while the desktop shows no tray: the desktop's
    // notification service (DesktopNotifications::notify; tests replace it).
    // Returns whether it took the message.
    std::function<bool(const QString& title, const QString& message, bool warning, int timeout_ms)> desktop_notifier;

signals:
    // Emitted with every balloon shown, so the mode announcements can be observed.
    void notification_shown(const QString& title, const QString& message);

public slots:
    void on_tray_activated(QSystemTrayIcon::ActivationReason reason);

private:
    friend struct TrayProbe;  // tests use the menu as a user would

    QAction* telugu_action = nullptr;
    QAction* english_action = nullptr;
    QAction* settings_action = nullptr;
    QAction* exit_action = nullptr;

    void deliver(const QString& title, const QString& message, bool warning, int timeout_ms);

    std::function<void(bool)> on_toggle_callback;
    std::function<void()> on_settings_callback;
    std::function<void()> on_exit_callback;
    std::unique_ptr<QMenu> menu;
    QString unavailable_reason;
    QString toggle_hotkey;
    QString english_hotkey;
};

}  // namespace kalamora
