// Draws the skins' pictures and synthesises the client's sounds, so that the
// repository carries no binary files. The build runs it as
//   ovx_gen_assets <program folder> <stamp file>
// and it writes skins/<skin>/... and sound/*.wav below the program folder.
// Everything is drawn from vector shapes (no fonts), so the output does not
// depend on what the build machine has installed.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QStringList>
#include <QTextStream>
#include <QtMath>

#include <cstdio>
#include <vector>

namespace {

struct Theme {
    QString skin;
    bool full; // the base skin carries every picture, a variant only what differs
    QColor accent, accentLight, accentDark;
    QColor bandTop, bandBottom, bandLine;
    QColor glyph;
    QColor activeDot;
    QColor exitHover;
};

// Relative paths of every file written, in order; main writes them to the stamp file.
QStringList written;
// Set by any failed write; the run still continues through all files, but main then returns 1 and
// leaves the stamp alone.
bool failed = false;
QString programDir;

// Creates the missing folders first; a failed save is reported and recorded but does not stop the
// remaining pictures.
void save(const QImage &img, const QString &relative)
{
    const QString path = programDir + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "gen_assets: cannot write %s\n", qPrintable(path));
        failed = true;
        return;
    }
    written << relative;
}

QImage canvas(int w, int h)
{
    // Every picture starts fully transparent, so anything not painted stays see-through in the
    // PNG.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Turns a line into a filled outline so it can be united with or cut out of other shapes;
// simplified() merges the outline's overlapping parts so it fills solidly.
QPainterPath stroked(const QPainterPath &p, qreal width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    QPainterPathStroker s;
    s.setWidth(width);
    s.setCapStyle(cap);
    s.setJoinStyle(Qt::RoundJoin);
    return s.createStroke(p).simplified();
}

QPainterPath circle(qreal cx, qreal cy, qreal r)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

QPainterPath ring(qreal cx, qreal cy, qreal r, qreal width)
{
    // The width is taken inward: ring(24, 24, 17, 3) spans radii 14 to 17.
    return circle(cx, cy, r).subtracted(circle(cx, cy, r - width));
}

QPainterPath rect(qreal x, qreal y, qreal w, qreal h, qreal radius = 0)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    return p;
}

QPainterPath line(qreal x1, qreal y1, qreal x2, qreal y2, qreal width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    QPainterPath p;
    p.moveTo(x1, y1);
    p.lineTo(x2, y2);
    return stroked(p, width, cap);
}

QPainterPath polygon(std::initializer_list<QPointF> pts)
{
    QPainterPath p;
    p.addPolygon(QPolygonF(QVector<QPointF>(pts)));
    p.closeSubpath();
    return p;
}

// Head and shoulders, centred on cx; s scales around the figure's middle.
QPainterPath bust(qreal cx, qreal cy, qreal s)
{
    // The head is centred 7s above cy with radius 6.5s; the shoulders span 26s wide, curving up
    // from cy + 14s toward cy + 2s.
    QPainterPath head = circle(cx, cy - 7 * s, 6.5 * s);
    QPainterPath body;
    body.moveTo(cx - 13 * s, cy + 14 * s);
    body.cubicTo(cx - 13 * s, cy + 2 * s, cx + 13 * s, cy + 2 * s, cx + 13 * s, cy + 14 * s);
    body.closeSubpath();
    return head.united(body);
}

// The toolbar pictograms, on a 48 by 48 grid.
QPainterPath toolbarGlyph(const QString &name)
{
    if (name == QLatin1String("Settings")) {
        QPolygonF teeth;
        // Eight teeth, one every 45 degrees, each traced by five points: the valley at base - 22.5
        // on radius 11.5, then a rise to radius 16 between base - 8 and base + 8. The next tooth's
        // valley point at base + 22.5 closes the gap, giving 40 points, then a hole of radius 5 is
        // cut out.
        for (int k = 0; k < 8; ++k) {
            const qreal base = k * 45.0;
            const qreal angles[] = {base - 22.5, base - 12, base - 8, base + 8, base + 12};
            const qreal radii[] = {11.5, 11.5, 16, 16, 11.5};
            for (int i = 0; i < 5; ++i) {
                const qreal a = qDegreesToRadians(angles[i]);
                teeth << QPointF(24 + radii[i] * qCos(a), 24 + radii[i] * qSin(a));
            }
        }
        QPainterPath gear;
        gear.addPolygon(teeth);
        gear.closeSubpath();
        return gear.subtracted(circle(24, 24, 5));
    }
    if (name == QLatin1String("EditProfile")) {
        QPainterPath person = bust(20, 24, 1.0);
        QPainterPath pencil =
            line(29, 40, 40, 29, 5, Qt::FlatCap).united(polygon({{27.2, 38.2}, {30.8, 41.8}, {25.5, 43.5}}));
        // The pencil is cut from the person with a 9-wide line but drawn 5 wide, leaving a 2-unit
        // gap on each side so the shapes read apart.
        return person.subtracted(line(29, 40, 40, 29, 9, Qt::FlatCap)).united(pencil);
    }
    if (name == QLatin1String("EditAccount")) {
        QPainterPath key = ring(16, 24, 8.5, 5);
        key = key.united(rect(23, 22, 18, 4.5));
        key = key.united(rect(33, 26, 3, 5)).united(rect(37.5, 26, 3, 7));
        return key;
    }
    if (name == QLatin1String("Help")) {
        QPainterPath hook;
        hook.moveTo(18.5, 19);
        hook.cubicTo(18.5, 12.5, 29.5, 12.5, 29.5, 19);
        hook.cubicTo(29.5, 23.5, 24, 23.5, 24, 28.5);
        return ring(24, 24, 17, 2.6).united(stroked(hook, 4.2)).united(circle(24, 34.5, 2.6));
    }
    if (name == QLatin1String("Clans")) {
        QPainterPath shield;
        shield.moveTo(24, 8);
        shield.lineTo(37.5, 13);
        shield.lineTo(37.5, 23);
        shield.cubicTo(37.5, 31.5, 31.5, 37, 24, 41);
        shield.cubicTo(16.5, 37, 10.5, 31.5, 10.5, 23);
        shield.lineTo(10.5, 13);
        shield.closeSubpath();
        QPainterPath chevron;
        chevron.moveTo(16.5, 21);
        chevron.lineTo(24, 27.5);
        chevron.lineTo(31.5, 21);
        return shield.subtracted(stroked(chevron, 3.4));
    }
    if (name == QLatin1String("Friends")) {
        QPainterPath front = bust(19, 26, 0.95);
        QPainterPath back = bust(30.5, 21.5, 0.8);
        QPainterPathStroker gap;
        gap.setWidth(4);
        // A 4-wide stroke around the front figure adds 2 units on each side, so the back figure
        // stops 2 units short of it.
        return back.subtracted(front.united(gap.createStroke(front))).united(front);
    }
    if (name == QLatin1String("Servers")) {
        QPainterPath screen = rect(9, 10, 30, 21, 2.5).subtracted(rect(12, 13, 24, 15, 1));
        for (int i = 0; i < 3; ++i)
            screen = screen.united(rect(15, 15.5 + i * 4, i == 1 ? 13 : 18, 2));
        return screen.united(rect(21.5, 31, 5, 4)).united(rect(15, 35, 18, 3, 1.5));
    }
    if (name == QLatin1String("Channels")) {
        QPainterPath first = rect(7, 9, 25, 17, 5).united(polygon({{12, 24}, {19, 24}, {11, 31}}));
        QPainterPath second = rect(18, 20, 23, 15, 5).united(polygon({{31, 33}, {37, 33}, {39, 40}}));
        QPainterPathStroker gap;
        gap.setWidth(4);
        // Same cut-out as Friends: the rear bubble ends 2 units before the front bubble's edge.
        return first.subtracted(second.united(gap.createStroke(second))).united(second);
    }
    if (name == QLatin1String("Library")) {
        QPainterPath books = rect(10, 12, 7, 26, 1).united(rect(19, 9, 7, 29, 1));
        books = books.united(polygon({{28.5, 14.5}, {34.5, 12.5}, {41, 36.5}, {35, 38.5}}));
        books = books.subtracted(rect(10, 16, 7, 1.6)).subtracted(rect(19, 13, 7, 1.6));
        return books.united(rect(8, 39, 33, 2.4, 1));
    }
    if (name == QLatin1String("LaunchWC3")) {
        return ring(24, 24, 17, 3).united(polygon({{19.5, 15}, {19.5, 33}, {34, 24}}));
    }
    return QPainterPath();
}

// Each name is both the glyph chosen in toolbarGlyph and part of the file name
// button<name>_<state>.png.
const char *const toolbarNames[] = {"Servers", "Friends",     "Channels",    "Library",  "Clans",
                                    "Help",    "EditAccount", "EditProfile", "Settings", "LaunchWC3"};
const char *const buttonStates[] = {"inactive", "hover", "pressed", "disabled", "deactivate"};

QImage toolbarButton(const Theme &t, const QString &name, const QString &state)
{
    QImage img = canvas(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The tile is inset 2.5 on every side of the 48 grid. The inactive and disabled states draw no
    // tile, only the glyph.
    const QRectF tile(2.5, 2.5, 43, 43);
    QColor glyph = t.glyph;
    QPointF shift(0, 0);
    if (state == QLatin1String("hover")) {
        QLinearGradient g(tile.topLeft(), tile.bottomLeft());
        g.setColorAt(0, QColor(255, 255, 255, 70));
        g.setColorAt(1, QColor(255, 255, 255, 18));
        p.setPen(QPen(withAlpha(t.accentLight, 230), 1.2));
        p.setBrush(g);
        p.drawRoundedRect(tile, 8, 8);
        glyph = Qt::white;
    } else if (state == QLatin1String("pressed")) {
        QLinearGradient g(tile.topLeft(), tile.bottomLeft());
        g.setColorAt(0, t.accentDark);
        g.setColorAt(1, t.accent);
        p.setPen(QPen(withAlpha(Qt::black, 120), 1));
        p.setBrush(g);
        p.drawRoundedRect(tile, 8, 8);
        glyph = QColor(235, 235, 235);
        shift = QPointF(0, 1);
    } else if (state == QLatin1String("deactivate")) {
        QLinearGradient g(tile.topLeft(), tile.bottomLeft());
        g.setColorAt(0, t.accent);
        g.setColorAt(1, t.accentLight);
        p.setPen(QPen(withAlpha(Qt::white, 140), 1.2));
        p.setBrush(g);
        p.drawRoundedRect(tile, 8, 8);
        glyph = Qt::white;
        shift = QPointF(0, 1);
    } else if (state == QLatin1String("disabled")) {
        glyph = QColor(125, 136, 148, 130);
    }
    // Pressed and deactivate move the glyph 1 unit down, so the button looks pushed in.
    const QPainterPath path = toolbarGlyph(name).translated(shift);
    // A black copy 1.2 units lower serves as a drop shadow; the disabled look has none, so its
    // grey glyph looks flat.
    if (state != QLatin1String("disabled")) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::black, 100));
        p.drawPath(path.translated(0, 1.2));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(glyph);
    p.drawPath(path);
    return img;
}

// The letters O, V and X as shapes, filled with the accent.
QImage logo(const Theme &t)
{
    QImage img = canvas(100, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath o;
    // The O is a 14 by 16 ellipse minus a 7.5 by 9.5 hole, the V a single polygon, and the X two
    // flat-capped strokes that cross.
    o.addEllipse(QPointF(17, 20), 14, 16);
    QPainterPath hole;
    hole.addEllipse(QPointF(17, 20), 7.5, 9.5);
    QPainterPath letters = o.subtracted(hole);
    letters = letters.united(polygon({{35, 4}, {43, 4}, {50.5, 27}, {58, 4}, {66, 4}, {54.5, 36}, {46.5, 36}}));
    letters = letters.united(line(72, 6, 94, 34, 7.5, Qt::FlatCap)).united(line(94, 6, 72, 34, 7.5, Qt::FlatCap));
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::black, 120));
    // The shadow sits 1.5 units below the letters and is painted first, so the gradient fill
    // covers all but its lower edge.
    p.drawPath(letters.translated(0, 1.5));
    QLinearGradient g(0, 4, 0, 36);
    g.setColorAt(0, t.accentLight.lighter(130));
    g.setColorAt(0.55, t.accentLight);
    g.setColorAt(1, t.accent);
    p.setBrush(g);
    p.setPen(QPen(withAlpha(Qt::white, 170), 0.8));
    p.drawPath(letters);
    return img;
}

// The toolbar band behind the main window's buttons, repeated sideways.
QImage header(const Theme &t)
{
    // Only 4 wide, because it is repeated sideways: rows 0 to 80 hold the gradient, rows 81 and 82
    // the band line, row 83 a dark edge.
    QImage img = canvas(4, 84);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 81);
    g.setColorAt(0, t.bandTop);
    g.setColorAt(1, t.bandBottom);
    p.fillRect(QRect(0, 0, 4, 81), g);
    p.fillRect(QRect(0, 81, 4, 2), t.bandLine);
    p.fillRect(QRect(0, 83, 4, 1), withAlpha(Qt::black, 90));
    return img;
}

QPainterPath frameGlyph(const QString &name)
{
    if (name == QLatin1String("buttonExit"))
        return line(7.5, 5.5, 14.5, 12.5, 2).united(line(14.5, 5.5, 7.5, 12.5, 2));
    if (name == QLatin1String("buttonMaximize"))
        return rect(6.5, 4.5, 9, 9).subtracted(rect(8, 7, 6, 5));
    // Two overlapping windows: the rear outline has the front window's area removed, then the
    // front outline is added on top.
    if (name == QLatin1String("buttonNormal"))
        return rect(8.5, 3.5, 8, 7)
            .subtracted(rect(9.8, 5.6, 5.4, 3.6))
            .subtracted(rect(5.5, 6.5, 8, 8))
            .united(rect(5.5, 6.5, 8, 8).subtracted(rect(6.8, 8.6, 5.4, 4.6)));
    if (name == QLatin1String("buttonMinimize"))
        return rect(6.5, 11, 9, 2);
    return QPainterPath();
}

// Title-bar buttons. They carry no "deactivate" picture on purpose: a button
// with one switches to its toggled look on every click.
QImage frameButton(const Theme &t, const QString &name, const QString &state)
{
    QImage img = canvas(22, 18);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0.5, 0.5, 21, 17);
    // Only the exit button uses exitHover; every other title-bar button lights up in the accent
    // colour.
    const QColor hot = name == QLatin1String("buttonExit") ? t.exitHover : t.accent;
    QColor glyph(205, 213, 222);
    // The inactive state paints no box, only the light glyph on a transparent ground.
    if (state == QLatin1String("hover")) {
        p.setPen(Qt::NoPen);
        p.setBrush(hot);
        p.drawRoundedRect(box, 3, 3);
        glyph = Qt::white;
    } else if (state == QLatin1String("pressed")) {
        p.setPen(Qt::NoPen);
        p.setBrush(hot.darker(135));
        p.drawRoundedRect(box, 3, 3);
        glyph = QColor(225, 225, 225);
    } else if (state == QLatin1String("disabled")) {
        glyph = QColor(111, 122, 134, 150);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(glyph);
    p.drawPath(frameGlyph(name));
    return img;
}

QImage tabIcon(const Theme &t, bool active)
{
    QImage img = canvas(16, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (active) {
        // A glow fading to transparent at radius 8 sits behind a smaller dot, whose gradient
        // centre at (7, 6.5) puts a highlight up and to the left.
        QRadialGradient glow(QPointF(8, 8), 8);
        glow.setColorAt(0, withAlpha(t.activeDot, 200));
        glow.setColorAt(1, withAlpha(t.activeDot, 0));
        p.setBrush(glow);
        p.drawEllipse(QRectF(0, 0, 16, 16));
        QRadialGradient dot(QPointF(7, 6.5), 5);
        dot.setColorAt(0, t.activeDot.lighter(150));
        dot.setColorAt(1, t.activeDot);
        p.setBrush(dot);
        p.drawEllipse(QPointF(8, 8), 4.5, 4.5);
    } else {
        p.setBrush(QColor(154, 165, 177));
        p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
    }
    return img;
}

QImage noPicture()
{
    // A generic portrait: a pale head and shoulders on a grey-blue gradient filling the whole 90
    // by 105 picture.
    QImage img = canvas(90, 105);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 105);
    g.setColorAt(0, QColor(223, 228, 234));
    g.setColorAt(1, QColor(193, 202, 213));
    p.fillRect(img.rect(), g);
    QPainterPath person;
    person.addEllipse(QPointF(45, 40), 17, 19);
    QPainterPath body;
    body.moveTo(10, 105);
    body.cubicTo(10, 66, 80, 66, 80, 105);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(244, 246, 248));
    p.drawPath(person.united(body));
    return img;
}

QImage arrowDown()
{
    QImage img = canvas(9, 6);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(74, 85, 98));
    p.drawPath(polygon({{0.5, 0.5}, {8.5, 0.5}, {4.5, 5.5}}));
    return img;
}

QImage checkMark(const Theme &t)
{
    QImage img = canvas(11, 11);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tick;
    tick.moveTo(1.8, 5.8);
    tick.lineTo(4.4, 8.4);
    tick.lineTo(9.4, 2.4);
    p.setPen(Qt::NoPen);
    p.setBrush(t.accentDark);
    p.drawPath(stroked(tick, 2.2));
    return img;
}

void drawSkin(const Theme &t)
{
    const QString root = QStringLiteral("skins/") + t.skin + QLatin1Char('/');
    // Shared by every style sheet of the skin (their urls point here).
    save(arrowDown(), root + QStringLiteral("images/arrow_down.png"));
    save(checkMark(t), root + QStringLiteral("images/check.png"));
    save(tabIcon(t, true), root + QStringLiteral("images/system/active.png"));
    // A variant skin (full false) skips the inactive tab icon, the portrait and the title-bar
    // copies, which only the base skin carries.
    if (t.full) {
        save(tabIcon(t, false), root + QStringLiteral("images/system/inactive.png"));
        save(noPicture(), root + QStringLiteral("images/system/nopic.png"));
    }
    save(header(t), root + QStringLiteral("main/images/header.png"));
    save(logo(t), root + QStringLiteral("main/images/logo.png"));
    // Ten names by five states: 50 toolbar pictures per skin.
    for (const char *name : toolbarNames)
        for (const char *state : buttonStates)
            save(toolbarButton(t, QLatin1String(name), QLatin1String(state)),
                 root + QStringLiteral("main/images/button%1_%2.png").arg(QLatin1String(name), QLatin1String(state)));
    const char *const frameNames[] = {"buttonExit", "buttonMaximize", "buttonNormal", "buttonMinimize"};
    const char *const frameStates[] = {"inactive", "hover", "pressed", "disabled"};
    // Four names by four states: 16 title-bar pictures per skin.
    for (const char *name : frameNames) {
        for (const char *state : frameStates)
            save(frameButton(t, QLatin1String(name), QLatin1String(state)),
                 root +
                     QStringLiteral("windowmanager/images/%1_%2.png").arg(QLatin1String(name), QLatin1String(state)));
        // The title bar's layout takes each button's size from this picture.
        if (t.full && qstrcmp(name, "buttonNormal") != 0)
            save(frameButton(t, QLatin1String(name), QStringLiteral("inactive")),
                 root + QStringLiteral("windowmanager/%1_inactive.png").arg(QLatin1String(name)));
    }
}

// ---- sounds ------------------------------------------------------------------

const int rate = 22050;

struct Note {
    double freq;   // Hz; 0 is a rest
    int ms;        // length
    double volume; // 0 to 1
};

// Writes the low byte first, as the WAV header and samples require.
void putLe(QByteArray &out, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// Sine notes with a soft attack and an exponential decay, plus a quiet
// octave so the tones sound less bare.
void writeWav(const QString &relative, const std::vector<Note> &notes)
{
    std::vector<qint16> samples;
    for (const Note &n : notes) {
        // A 110 ms note gives 22050 * 110 / 1000 = 2425 samples; a rest gives the same count of
        // zeros.
        const int count = rate * n.ms / 1000;
        // 22050 * 6 / 1000 = 132 samples, about 6 ms, for both the fade-in and the fade-out.
        const int attack = rate * 6 / 1000;
        for (int i = 0; i < count; ++i) {
            double v = 0;
            if (n.freq > 0) {
                const double t = double(i) / rate;
                // Rises linearly over the first 132 samples, decays as exp(-4 i / count) to about
                // 0.018 at the note's end, and falls linearly over the last 132, so no note starts
                // or stops with a click.
                const double env = (i < attack ? double(i) / attack : 1.0) * std::exp(-4.0 * i / count) *
                                   (i > count - attack ? double(count - i) / attack : 1.0);
                // The second sine runs at twice the frequency, the octave, at a quarter of the
                // first's weight.
                v = n.volume * env * (0.8 * std::sin(2 * M_PI * n.freq * t) + 0.2 * std::sin(4 * M_PI * n.freq * t));
            }
            // Scaled to 32000 rather than 32767, leaving a little headroom after the clamp.
            samples.push_back(qint16(qBound(-1.0, v, 1.0) * 32000));
        }
    }
    const quint32 dataBytes = quint32(samples.size() * 2);
    QByteArray out("RIFF");
    // The RIFF size counts everything after its own field: the 36 header bytes that follow plus
    // the sample data, 44 - 8 + dataBytes.
    putLe(out, 36 + dataBytes, 4);
    out.append("WAVEfmt ");
    putLe(out, 16, 4);
    putLe(out, 1, 2); // PCM
    putLe(out, 1, 2); // mono
    putLe(out, rate, 4);
    // Byte rate and block align for 16-bit mono: 2 bytes per sample, 44100 bytes a second.
    putLe(out, rate * 2, 4);
    putLe(out, 2, 2);
    putLe(out, 16, 2);
    out.append("data");
    putLe(out, dataBytes, 4);
    for (qint16 s : samples)
        putLe(out, quint16(s), 2);
    const QString path = programDir + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A short write counts as a failure just like a file that cannot be opened.
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size()) {
        std::fprintf(stderr, "gen_assets: cannot write %s\n", qPrintable(path));
        failed = true;
        return;
    }
    written << relative;
}

void writeSounds()
{
    writeWav(QStringLiteral("sound/beep.wav"), {{880, 110, 0.55}});
    // Three rising notes; shutdown plays the same three notes falling, with a longer last note.
    writeWav(QStringLiteral("sound/welcome.wav"), {{523.25, 130, 0.5}, {659.25, 130, 0.5}, {783.99, 260, 0.55}});
    writeWav(QStringLiteral("sound/shutdown.wav"), {{783.99, 140, 0.5}, {659.25, 140, 0.5}, {523.25, 320, 0.5}});
    writeWav(QStringLiteral("sound/hosted.wav"), {{659.25, 120, 0.5}, {987.77, 220, 0.5}});
    // Zero-volume rests of 30 ms separate the alternating tones.
    writeWav(QStringLiteral("sound/alarm.wav"),
             {{880, 110, 0.6}, {0, 30, 0}, {660, 110, 0.6}, {0, 30, 0}, {880, 110, 0.6}, {0, 30, 0}, {660, 220, 0.6}});
    writeWav(QStringLiteral("sound/chat-highlight.wav"), {{1318.5, 90, 0.45}, {1760, 160, 0.4}});
}

} // namespace

int main(int argc, char **argv)
{
    // Exit code 2 marks a wrong call, 1 a failed write, 0 success.
    if (argc != 3) {
        std::fprintf(stderr, "usage: ovx_gen_assets <program folder> <stamp file>\n");
        return 2;
    }
    programDir = QString::fromLocal8Bit(argv[1]);

    Theme base;
    base.skin = QStringLiteral("base");
    base.full = true;
    base.accent = QColor(0x2f6fb3);
    base.accentLight = QColor(0x5a9be0);
    base.accentDark = QColor(0x1d4a7a);
    base.bandTop = QColor(0x2d3846);
    base.bandBottom = QColor(0x19202a);
    base.bandLine = QColor(0x2f6fb3);
    base.glyph = QColor(0xd8e0ea);
    base.activeDot = QColor(0xf08c1a);
    base.exitHover = QColor(0xd0392e);
    drawSkin(base);

    // The variant starts as a copy of the base theme and overrides its colours; full = false
    // limits it to the pictures whose look depends on them.
    Theme red = base;
    red.skin = QStringLiteral("Daring Red");
    red.full = false;
    red.accent = QColor(0xb3262b);
    red.accentLight = QColor(0xe0474c);
    red.accentDark = QColor(0x7a1418);
    red.bandTop = QColor(0x3b1416);
    red.bandBottom = QColor(0x1c0a0b);
    red.bandLine = QColor(0xc62f34);
    red.glyph = QColor(0xf1dede);
    red.activeDot = QColor(0xff5a36);
    red.exitHover = QColor(0xe0474c);
    drawSkin(red);

    writeSounds();

    QFile stamp(QString::fromLocal8Bit(argv[2]));
    // After any failure the stamp file is never opened, so it stays unchanged.
    if (failed || !stamp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    // One relative path per line, ending with a newline.
    QTextStream(&stamp) << written.join(QLatin1Char('\n')) << '\n';
    return 0;
}
