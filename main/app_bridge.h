#pragma once
#include <QObject>

namespace kalamora {

// Carries a mode change made on any thread over to the GUI thread.
class AppBridge : public QObject {
    Q_OBJECT
signals:
    void mode_changed(bool is_telugu);
};

}  // namespace kalamora
