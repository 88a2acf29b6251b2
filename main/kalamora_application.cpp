/*
 * Guards Qt's event delivery: an exception thrown while an event is handled ends here, and the
 * event counts as not handled.
 */
#include "main/kalamora_application.h"

#include "main/failure_logger.h"

namespace kalamora {

KalamoraApplication::KalamoraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KalamoraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        log_unhandled_exception(std::current_exception());
        return false;
    }
}

}  // namespace kalamora
