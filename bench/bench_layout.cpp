// One layout pass of a skinned form with 200 layout keys, against setting
// the same geometries on the same widgets directly. A window's resize runs
// two passes, so the pass has to stay close to the bare geometry calls.
#include "skinlayout.h"
#include "testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdio>

namespace {

const int elements = 50; // four keys each

QByteArray formXml()
{
    QByteArray ui = "<?xml version=\"1.0\"?><ui version=\"4.0\"><class>bench</class>"
                    "<widget class=\"QWidget\" name=\"bench\"><property name=\"geometry\"><rect><x>0</x><y>0</y>"
                    "<width>640</width><height>480</height></rect></property>";
    for (int i = 0; i < elements; ++i)
        ui += "<widget class=\"QLabel\" name=\"e" + QByteArray::number(i) + "\"/>";
    return ui + "</widget></ui>";
}

// The kind of keys a skin writes: positions chained to the element before,
// sizes from the form's size, variables, some plain numbers.
QByteArray configText()
{
    QByteArray ini = "var gap = 4\nvar column = ~formwidth / 5\n";
    for (int i = 0; i < elements; ++i) {
        QByteArray e = "e" + QByteArray::number(i);
        QByteArray prev = "e" + QByteArray::number(i - 1);
        if (i == 0) {
            ini += e + ".X = 10\n" + e + ".Y = 10\n";
        } else if (i % 10 == 0) {
            ini += e + ".X = $" + prev + ".X + $column + $gap\n" + e + ".Y = 10\n";
        } else {
            ini += e + ".X = $" + prev + ".X\n";
            ini += e + ".Y = $" + prev + ".Y + $" + prev + ".height + $gap\n";
        }
        ini += e + ".width = " + (i % 3 ? "$column - $gap" : "~formwidth - ~X - 20") + "\n";
        ini += e + ".height = " + (i % 2 ? "20" : "~formheight / 30 + 2") + "\n";
    }
    return ini;
}

struct Geometry {
    QWidget *w;
    QRect r;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    testenv::Sandbox box;
    box.write(QStringLiteral("forms/bench.ui"), formXml());
    box.write(QStringLiteral("program/skins/base/bench/config.ini"), configText());
    skinlayout::setFormFolder(box.file(QStringLiteral("forms")));

    QWidget host;
    QWidget *container = new QWidget(&host);
    skinlayout layout;
    layout.loadForm("bench");
    layout.install(&host, container);
    host.resize(640, 480);
    container->resize(640, 480);
    host.show();

    // The two sizes a pass alternates between, so every pass really moves
    // the widgets; the direct baseline replays what the engine computed.
    const QSize sizes[2] = {QSize(640, 480), QSize(800, 600)};
    QList<Geometry> direct[2];
    for (int s = 0; s < 2; ++s) {
        layout.formWidth = sizes[s].width();
        layout.formHeight = sizes[s].height();
        layout.applyLayout();
        for (const QPointer<QWidget> &w : layout.loaded)
            direct[s].append({w.data(), w->geometry()});
    }
    if (direct[0].size() != elements || direct[0].first().r == direct[1].first().r) {
        std::fprintf(stderr, "bench_layout: the form did not load as expected\n");
        return 1;
    }

    const int passes = 2000;
    qint64 best[2] = {0, 0};
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < passes; ++i) {
            layout.formWidth = sizes[i & 1].width();
            layout.formHeight = sizes[i & 1].height();
            layout.applyLayout();
        }
        qint64 engine = t.nsecsElapsed();
        t.restart();
        for (int i = 0; i < passes; ++i) {
            for (const Geometry &g : direct[i & 1]) {
                g.w->resize(g.r.size());
                g.w->move(g.r.topLeft());
            }
        }
        qint64 bare = t.nsecsElapsed();
        if (round == 0 || engine < best[0])
            best[0] = engine;
        if (round == 0 || bare < best[1])
            best[1] = bare;
    }
    std::printf("layout pass, %d keys: %.1f us; direct geometry: %.1f us; ratio %.2f\n", elements * 4,
                best[0] / 1000.0 / passes, best[1] / 1000.0 / passes, double(best[0]) / double(best[1]));
    return 0;
}
