#pragma once
#include <QApplication>

namespace kalamora {

// A QApplication whose event dispatch catches any failure escaping an event
// handler, logs it, and lets the event loop go on.
class KalamoraApplication : public QApplication {
public:
    KalamoraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kalamora
