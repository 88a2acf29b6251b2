// A Qt window with a menu bar ("&Tools", "&Help") above a line edit, for
// end-to-end tests. Like gtk_menu_window it prints one line when a menu
// opens, when the menu bar takes the keyboard, and when the text changes:
//   qt_menu_window TITLE
// Output lines: "ready", "menu <label>", "menubar", "text <line edit text>".
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <cstdio>

namespace {

void say(const char* what, const QString& detail) {
    std::printf("%s %s\n", what, detail.toUtf8().constData());
    std::fflush(stdout);
}

void add_menu(QMenuBar* bar, const QString& mnemonic, const QString& label) {
    QMenu* menu = bar->addMenu(mnemonic);
    menu->addAction(QStringLiteral("Nothing"));
    QObject::connect(menu, &QMenu::aboutToShow, [label] { say("menu", label); });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("kalamora-qt-menu"));
    add_menu(window.menuBar(), QStringLiteral("&Tools"), QStringLiteral("Tools"));
    add_menu(window.menuBar(), QStringLiteral("&Help"), QStringLiteral("Help"));
    auto* edit = new QLineEdit();
    window.setCentralWidget(edit);
    QObject::connect(edit, &QLineEdit::textChanged, [](const QString& text) { say("text", text); });
    // The menu bar in keyboard mode highlights an item: the focus leaves the
    // line edit for the bar.
    QObject::connect(&app, &QApplication::focusChanged, [bar = window.menuBar()](QWidget*, QWidget* now) {
        if (now == bar) say("menubar", QString());
    });
    window.resize(400, 150);
    window.show();
    edit->setFocus();
    say("ready", QString());
    return app.exec();
}
