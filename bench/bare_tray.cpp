// The reference for Kalamora's start-up: a bare Qt tray program with one
// painted 64 x 64 icon, a four-entry menu and a tooltip.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor("#334155"));
    painter.drawRoundedRect(QRectF(3, 3, 58, 58), 16, 16);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, "EN");
    painter.end();

    QMenu menu;
    menu.addAction("One");
    menu.addAction("Two");
    menu.addAction("Three");
    menu.addAction("Quit", &app, &QApplication::quit);
    QSystemTrayIcon tray(QIcon(QPixmap::fromImage(image)));
    tray.setContextMenu(&menu);
    tray.setToolTip("Bare tray");
    tray.show();
    return app.exec();
}
