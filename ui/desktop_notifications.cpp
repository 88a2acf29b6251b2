/*
 * Sends notifications over the D-Bus session bus when built with KALAMORA_HAVE_QTDBUS; without it
 * both functions just return false. available() waits for the bus to answer, while notify() queues
 * its call and returns. The reply arrives later through the event loop and leaves the
 * notification's id in last_id, which the next call passes on as the one to replace. The first
 * call passes 0, which replaces nothing.
 */
#include "ui/desktop_notifications.h"

#if defined(KALAMORA_HAVE_QTDBUS)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include "system/paths.h"
#endif

namespace kalamora {

#if defined(KALAMORA_HAVE_QTDBUS)

namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";

uint last_id = 0;  // GUI thread: the notification the next one replaces

}  // namespace

bool DesktopNotifications::available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // A service that is already running settles it. One that the bus starts on demand is not
    // registered yet, so the list of activatable names is asked next.
    if (bus.interface()->isServiceRegistered(QString::fromLatin1(SERVICE))) return true;
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
    // An error reply carries no list of names, so type and arguments are checked before first() is
    // used.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().toStringList().contains(QString::fromLatin1(SERVICE));
}

// True means only that the call was sent: an error from the service comes later and does not reach
// the caller.
bool DesktopNotifications::notify(const QString& title, const QString& message, bool warning, int timeout_ms) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                                       QString::fromLatin1(SERVICE), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kalamora"));
    // The specification wants a byte here, hence the cast to uchar; a plain int would travel as
    // another D-Bus type. 1 is normal urgency, 0 low.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(warning ? 1 : 0)));
    // A mode change is news only for a moment; GNOME keeps no trace of it.
    if (!warning) hints.insert(QStringLiteral("transient"), true);
    const QString icon = QUrl::fromLocalFile(QString::fromStdString(get_resource_path("icon.png").string())).toString();
    call << QStringLiteral("Kalamora") << last_id << icon << title << message << QStringList() << hints
         << static_cast<int>(timeout_ms);
    // The watcher has no parent, so the handler must delete it, and does so on success and error
    // alike.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        // After an error the earlier id is kept.
        if (!reply.isError()) last_id = reply.value();
        w->deleteLater();
    });
    return true;
}

#else

bool DesktopNotifications::available() { return false; }

bool DesktopNotifications::notify(const QString&, const QString&, bool, int) { return false; }

#endif

}  // namespace kalamora
