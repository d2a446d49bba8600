// The highlight decision of a chat line: rendering 300-character lines and
// testing 20 aliases outside their tags, against rendering the same lines
// alone. Lines made of "<" and ">" are the crafted case: the tags are found
// in one pass, so they cost about what a plain line costs.
#include "chatbase.h"
#include "mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

QList<QByteArray> plainLines()
{
    QList<QByteArray> lines;
    for (int i = 0; i < 1000; ++i) {
        QByteArray line = "%Cred%Tline " + QByteArray::number(i) + "%/C %Bbold%/B ";
        while (line.size() < 300)
            line += "some words of chat about games and maps ";
        lines << line.left(300);
    }
    return lines;
}

QList<QByteArray> craftedLines()
{
    QList<QByteArray> lines;
    for (int i = 0; i < 1000; ++i) {
        QByteArray line;
        for (int k = 0; k < 300; ++k)
            line += ((k * 31 + i) % 3) ? '<' : '>';
        lines << line;
    }
    return lines;
}

double perLine(const QList<QByteArray> &lines, const QList<QByteArray> &aliases, bool decide)
{
    QElapsedTimer t;
    t.start();
    int hits = 0;
    for (int round = 0; round < 5; ++round)
        for (const QByteArray &line : lines) {
            const QByteArray html = chatbase::renderMarkup(line);
            if (decide)
                hits += MainWindow::mentions(html, line, aliases);
        }
    if (hits < 0)
        std::printf("%d\n", hits);
    return double(t.nsecsElapsed()) / (5 * lines.size());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<QByteArray> aliases;
    for (int i = 0; i < 20; ++i)
        aliases << "alias" + QByteArray::number(i);
    const QList<QByteArray> plain = plainLines();
    const QList<QByteArray> crafted = craftedLines();
    const double base = perLine(plain, aliases, false);
    const double highlighted = perLine(plain, aliases, true);
    const double craftedBase = perLine(crafted, aliases, false);
    const double craftedHighlighted = perLine(crafted, aliases, true);
    std::printf("highlight: 300-char lines, 20 aliases %.0f ns/line, rendering alone %.0f ns/line, ratio %.2f\n",
                highlighted, base, highlighted / base);
    std::printf("highlight: crafted \"<\"/\">\" lines %.0f ns/line, rendering alone %.0f ns/line, ratio %.2f\n",
                craftedHighlighted, craftedBase, craftedHighlighted / craftedBase);
    return 0;
}
