// Draws Kalamora's images: the letter క on the indigo badge of the tray.
//   QT_QPA_PLATFORM=offscreen make_images OUTPUT_DIR
// writes icon.png (256 px), kalamora_logo.png (96 px: the settings window
// shows it at 48 px, twice that on high-density screens) and icon.ico (16,
// 32, 48 and 256 px, PNG-compressed entries), and the installer's pictures,
// installer_header.bmp (150 x 57) and installer_side.bmp (164 x 314).
#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <cstdio>

namespace {

QImage draw_logo(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    // The tray badge's proportions on 64 px, scaled.
    const qreal k = size / 64.0;
    const qreal pen = std::max(1.0, 3 * k);
    QLinearGradient fill(0, 0, size, size);
    fill.setColorAt(0, QColor("#6366f1"));
    fill.setColorAt(1, QColor("#7c3aed"));
    p.setBrush(fill);
    p.setPen(QPen(QColor("#a5b4fc"), pen));
    const qreal inset = size <= 16 ? 1 : 3 * k;
    p.drawRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), 16 * k, 16 * k);

    QFont font;
    font.setFamilies({"Mandali", "Gautami", "Nirmala UI", "Noto Sans Telugu", "Noto Serif Telugu"});
    font.setPixelSize(static_cast<int>(size * 0.62));
    font.setBold(true);
    // Centre the glyph's own outline: Telugu fonts keep much room below.
    QPainterPath glyph;
    glyph.addText(0, 0, font, QString::fromUtf8("\u0C15"));
    glyph.setFillRule(Qt::WindingFill);
    const QRectF box = glyph.boundingRect();
    glyph.translate(size / 2.0 - box.center().x(), size / 2.0 - box.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#ffffff"));
    p.drawPath(glyph);
    p.end();
    return image;
}

QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An .ico file whose entries are PNG images (supported since Windows Vista).
QByteArray ico_bytes(const QList<int>& sizes) {
    QList<QByteArray> pngs;
    for (int s : sizes) pngs.append(png_bytes(draw_logo(s)));
    QByteArray out;
    auto put16 = [&](quint16 v) {
        v = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&v), 2);
    };
    auto put32 = [&](quint32 v) {
        v = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&v), 4);
    };
    put16(0);
    put16(1);
    put16(static_cast<quint16>(sizes.size()));
    quint32 offset = 6 + 16 * static_cast<quint32>(sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        out.append(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));
        out.append(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));
        out.append('\0');  // no palette
        out.append('\0');
        put16(1);   // planes
        put16(32);  // bits per pixel
        put32(static_cast<quint32>(pngs[i].size()));
        put32(offset);
        offset += static_cast<quint32>(pngs[i].size());
    }
    for (const auto& png : pngs) out.append(png);
    return out;
}

// The installer's header (the logo on white at its right end, where the
// page's header shows it) and the side picture of its finish page (the logo and the name on
// the badge's indigo).
QImage installer_header() {
    QImage image(150, 57, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.drawImage(150 - 48 - 6, (57 - 48) / 2, draw_logo(48));
    return image;
}

QImage installer_side() {
    QImage image(164, 314, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 164, 314);
    fill.setColorAt(0, QColor("#6366f1"));
    fill.setColorAt(1, QColor("#312e81"));
    p.fillRect(image.rect(), fill);
    p.drawImage((164 - 96) / 2, 40, draw_logo(96));
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QFont font;
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 150, 164, 30), Qt::AlignCenter, QStringLiteral("Kalamora"));
    font.setPixelSize(12);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor("#c7d2fe"));
    p.drawText(QRect(8, 182, 148, 40), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Telugu in any application"));
    return image;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_images OUTPUT_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    bool ok = write_file(dir + "/icon.png", png_bytes(draw_logo(256))) &&
              write_file(dir + "/kalamora_logo.png", png_bytes(draw_logo(96))) &&
              write_file(dir + "/icon.ico", ico_bytes({16, 32, 48, 256})) &&
              installer_header().save(dir + "/installer_header.bmp", "BMP") &&
              installer_side().save(dir + "/installer_side.bmp", "BMP");
    if (!ok) std::fprintf(stderr, "make_images: could not write to %s\n", argv[1]);
    return ok ? 0 : 1;
}
