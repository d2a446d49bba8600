// Draws the application icon and writes it as a multi-size Windows .ico.
//
// The icon is committed as client/forms/app_icon.ico; rebuild it only when
// the drawing changes:
//   g++ -std=c++17 -fPIC client/forms/tools/make_app_icon.cpp \
//       $(pkg-config --cflags --libs Qt5Gui) -o /tmp/make_app_icon
//   QT_QPA_PLATFORM=offscreen /tmp/make_app_icon client/forms/app_icon.ico
//
// Small sizes are stored as 32-bit DIBs with an AND mask (every Windows
// version reads those); 256 pixels as PNG, as Windows itself does.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtEndian>
#include <cstdio>

namespace {

// Paints one size of the icon in layers: gold rim, crimson disc, white ring, then a blade from 32
// pixels up and a gloss from 48 pixels up. Every stroke and inset has a minimum, so the smallest
// sizes still show each layer.
QImage drawIcon(int s)
{
    // The image is painted premultiplied and converted at the end, so the bytes dib copies hold
    // straight alpha.
    QImage img(s, s, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal c = s / 2.0;

    // Gold rim.
    const qreal rimR = s * 0.48;
    // The gradient runs from top to bottom of the whole image: light at the top, dark at the
    // bottom.
    QLinearGradient gold(0, 0, 0, s);
    gold.setColorAt(0, QColor(0xf6, 0xd3, 0x7a));
    gold.setColorAt(0.5, QColor(0xd9, 0x9a, 0x2b));
    gold.setColorAt(1, QColor(0x8a, 0x5a, 0x12));
    p.setBrush(gold);
    p.drawEllipse(QPointF(c, c), rimR, rimR);

    // Crimson disc.
    const qreal discR = rimR - qMax<qreal>(1.0, s * 0.055);
    // The disc sits inside the rim by at least one pixel: 0.055 × 16 is 0.88, which rounds up to
    // the 1-pixel minimum, and at 256 the inset is 14.08. The light centre is off to the upper
    // left.
    QRadialGradient red(QPointF(c - s * 0.12, c - s * 0.14), discR * 1.3);
    red.setColorAt(0, QColor(0xe8, 0x3a, 0x3f));
    red.setColorAt(0.6, QColor(0xa3, 0x12, 0x1c));
    red.setColorAt(1, QColor(0x4a, 0x05, 0x0b));
    p.setBrush(red);
    p.drawEllipse(QPointF(c, c), discR, discR);

    // The frost-white "O".
    const qreal ringR = s * 0.27;
    // The ring is centred on radius 0.27s and is ringW wide; at 16 pixels that is 4.32 and 1.6.
    const qreal ringW = qMax<qreal>(1.6, s * 0.095);
    QLinearGradient frost(0, c - ringR, 0, c + ringR);
    frost.setColorAt(0, QColor(0xff, 0xff, 0xff));
    frost.setColorAt(1, QColor(0xb8, 0xe2, 0xff));
    QPainterPath ring;
    ring.addEllipse(QPointF(c, c), ringR + ringW / 2, ringR + ringW / 2);
    ring.addEllipse(QPointF(c, c), ringR - ringW / 2, ringR - ringW / 2);
    // With odd-even fill, the area inside both circles is left empty, so only the band between
    // them is painted.
    ring.setFillRule(Qt::OddEvenFill);
    p.setBrush(frost);
    p.drawPath(ring);

    // The blade and its hilt are drawn only at 32 pixels and up; smaller sizes show only the ring.
    if (s >= 32) {
        // A blade through the ring, from lower left to upper right.
        p.save();
        // The origin moves to the centre and the axes turn 45 degrees, so the x axis points to the
        // upper right and the blade runs along it.
        p.translate(c, c);
        p.rotate(-45);
        // The blade is 0.78s long and ends in a point at both ends; the upper-right point tapers
        // over 1.6 widths.
        const qreal len = s * 0.78;
        const qreal w = qMax<qreal>(2.0, s * 0.075);
        QPainterPath blade;
        blade.moveTo(-len / 2, 0);
        blade.lineTo(-len / 2 + w, -w / 2);
        blade.lineTo(len / 2 - w * 1.6, -w / 2);
        blade.lineTo(len / 2, 0);
        blade.lineTo(len / 2 - w * 1.6, w / 2);
        blade.lineTo(-len / 2 + w, w / 2);
        blade.closeSubpath();
        // The dark pen set here also outlines the grip, pommel and guard; the gloss step sets it
        // back to no pen.
        p.setPen(QPen(QColor(0x2a, 0x03, 0x06), qMax<qreal>(1.0, s * 0.018)));
        p.setBrush(frost);
        p.drawPath(blade);
        // Leather grip, gold pommel and cross guard.
        const qreal gx = -len / 2 + len * 0.26;
        // The grip runs from just inside the lower-left end to gx, 26% along the blade; the guard
        // is centred on gx.
        p.setBrush(QColor(0x4a, 0x2c, 0x16));
        p.drawRect(QRectF(-len / 2 + w * 0.6, -w * 0.42, gx - (-len / 2 + w * 0.6), w * 0.84));
        p.setBrush(gold);
        p.drawEllipse(QPointF(-len / 2 + w * 0.55, 0), w * 0.55, w * 0.55);
        p.drawRoundedRect(QRectF(gx - w * 0.35, -w * 1.6, w * 0.7, w * 3.2), w * 0.3, w * 0.3);
        // restore undoes the turn and the move, so the gloss is drawn in plain image coordinates.
        p.restore();
    }

    // The gloss is a faint white wash that fades out towards the middle of the disc, drawn only at
    // 48 pixels and up.
    if (s >= 48) {
        // A soft highlight on the upper half.
        QLinearGradient gloss(0, c - discR, 0, c);
        gloss.setColorAt(0, QColor(255, 255, 255, 70));
        gloss.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(gloss);
        p.drawEllipse(QRectF(c - discR * 0.8, c - discR * 0.95, discR * 1.6, discR * 1.0));
    }
    p.end();
    // The conversion undoes the premultiplication, as noted where the image is made.
    return img.convertToFormat(QImage::Format_ARGB32);
}

// ICO and DIB fields are little-endian, so each value is converted before its bytes are copied.
void put16(QByteArray &out, quint16 v)
{
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&v), 2);
}

void put32(QByteArray &out, quint32 v)
{
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&v), 4);
}

// Builds a 32-bit DIB for one icon size: a 40-byte header, the colour rows and then a 1-bit mask,
// with both parts stored bottom row first.
QByteArray dib(const QImage &img)
{
    const int s = img.width();
    // Each mask row is padded to a multiple of 4 bytes: 24 pixels take 4 bytes and 48 take 8.
    const int maskStride = ((s + 31) / 32) * 4;
    QByteArray out;
    // The header fields are: header size, width, height, planes, bits per pixel, no compression,
    // data size, and four zero fields for resolution and palette.
    put32(out, 40);
    put32(out, quint32(s));
    put32(out, quint32(s * 2)); // colour rows plus mask rows
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    // For 16 pixels the data size is 1024 colour bytes plus 64 mask bytes, 1088 in all.
    put32(out, quint32(s * s * 4 + maskStride * s));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    // Pixels are written as blue, green, red, alpha, bottom row first.
    for (int y = s - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < s; ++x) {
            out.append(char(qBlue(row[x])));
            out.append(char(qGreen(row[x])));
            out.append(char(qRed(row[x])));
            out.append(char(qAlpha(row[x])));
        }
    }
    // A mask bit is set only where a pixel is fully transparent, high bit first: pixel 10 sets
    // 0x20 in byte 1.
    for (int y = s - 1; y >= 0; --y) {
        QByteArray bits(maskStride, '\0');
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < s; ++x)
            if (qAlpha(row[x]) == 0)
                bits[x / 8] = char(bits[x / 8] | (0x80 >> (x % 8)));
        out.append(bits);
    }
    return out;
}

// The PNG is written into out through a buffer; a failed save leaves it empty.
QByteArray png(const QImage &img)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

} // namespace

// Writes the icon to the path given as the only argument. It returns 2 on a usage error, 1 when
// the file cannot be written and 0 on success.
int main(int argc, char **argv)
{
    // The application object is made before the usage check, so even a usage error needs a Qt
    // platform; the build note runs the tool offscreen.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_app_icon <output.ico>\n");
        return 2;
    }
    // Only the 256-pixel entry is stored as PNG; all smaller ones are DIBs.
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    QList<QByteArray> images;
    for (int s : sizes)
        images.append(s >= 256 ? png(drawIcon(s)) : dib(drawIcon(s)));

    QByteArray ico;
    // The file header holds a reserved 0, type 1 for an icon, and the image count.
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, quint16(images.size()));
    // The images start after the 6-byte header and one 16-byte entry per image: 118 bytes for
    // seven images.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int s = sizes[i];
        // Width and height fit one byte each; 0 stands for 256.
        ico.append(char(s >= 256 ? 0 : s));
        ico.append(char(s >= 256 ? 0 : s));
        ico.append(char(0));
        ico.append(char(0));
        put16(ico, 1);
        put16(ico, 32);
        // Each entry holds its image's byte count and offset, and the offset moves past the image
        // for the next entry.
        put32(ico, quint32(images[i].size()));
        put32(ico, offset);
        offset += quint32(images[i].size());
    }
    // The images are appended in the order of their entries, so each offset points at its own
    // image.
    for (const QByteArray &img : images)
        ico.append(img);

    QFile f(QString::fromLocal8Bit(argv[1]));
    // A failed open and a short write both count as a write failure.
    if (!f.open(QIODevice::WriteOnly) || f.write(ico) != ico.size()) {
        std::fprintf(stderr, "make_app_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
