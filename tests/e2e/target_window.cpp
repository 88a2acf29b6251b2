// A plain text box for end-to-end tests. It mirrors its text into a file
// once the input waiting for it has been handled, takes Alt chords as
// shortcuts (no text), and counts the Alt+T presses it receives.
//   target_window OUT_FILE [TITLE]
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace {

// Renamed into place, so a reader never sees half a text. Not synced to
// disk: a sync on every change made this mirror, not the text box, most of
// the window's work under load.
void write_atomically(const QString& path, const QByteArray& bytes) {
    const QString tmp = path + QStringLiteral(".tmp");
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(bytes);
    file.close();
    std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData());
}

class AltTCounter : public QObject {
public:
    explicit AltTCounter(QString path) : path_(std::move(path)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->modifiers() & Qt::AltModifier) && watched->isWidgetType()) {
                if (key->key() == Qt::Key_T && !key->isAutoRepeat()) {
                    ++count_;
                    write_atomically(path_, QByteArray::number(count_));
                }
                return true;  // Alt chords are shortcuts here: no text
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString path_;
    int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QWidget window;
    window.setWindowTitle(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("kalamora-e2e-target"));
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QTextEdit();
    edit->setAcceptRichText(false);
    layout->addWidget(edit);
    // For latency measurements: each change as "<monotonic ns> <length>".
    const bool timestamps = qEnvironmentVariableIsSet("KALAMORA_TARGET_TIMESTAMPS");
    bool write_pending = false;
    QObject::connect(edit, &QTextEdit::textChanged, [&] {
        if (timestamps) {
            const QString text = edit->toPlainText();
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
            std::printf("%lld %lld\n", static_cast<long long>(ns), static_cast<long long>(text.size()));
            std::fflush(stdout);
        }
        // Once per pass of the event loop, after the keys already queued.
        if (write_pending) return;
        write_pending = true;
        QTimer::singleShot(0, edit, [&] {
            write_pending = false;
            write_atomically(out, edit->toPlainText().toUtf8());
        });
    });
    AltTCounter counter(out + ".alt_t");
    edit->installEventFilter(&counter);
    window.resize(500, 300);
    window.show();
    edit->setFocus();
    write_atomically(out, QByteArray());
    return app.exec();
}
