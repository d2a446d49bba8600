// One layout pass of a skinned form with 200 layout keys, against setting
// the same geometries on the same widgets directly. A window's resize runs
// two passes, so the pass has to stay close to the bare geometry calls.
// Then the same skin with runaway expressions: what its first pass costs,
// and its later passes against the plain skin's.
#include "skinlayout.h"
#include "testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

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

    // The same skin with runaway expressions added, built the same way as
    // a plain copy of it: the first pass meets the watchdog; once every
    // runaway expression is known, a pass costs about the plain copy's.
    struct Skinned {
        QWidget host;
        skinlayout layout;
        double firstMs = 0;
    };
    const auto build = [&box](int runaways) {
        QByteArray ini = configText();
        for (int i = 0; i < runaways; ++i) {
            const QByteArray n = QByteArray::number(i);
            ini += "r" + n + ".X = for (var i" + n + " = 0; ; ) {}\n";
        }
        const QString name = QStringLiteral("runaway%1").arg(runaways);
        box.write(QStringLiteral("program/skins/base/") + name + QStringLiteral("/config.ini"), ini);
        box.write(QStringLiteral("forms/") + name + QStringLiteral(".ui"), formXml());
        auto s = std::make_unique<Skinned>();
        QWidget *container = new QWidget(&s->host);
        QElapsedTimer t;
        t.start();
        s->layout.loadForm(name.toLatin1()); // lays out once
        s->firstMs = t.nsecsElapsed() / 1e6;
        s->layout.install(&s->host, container);
        s->host.resize(640, 480);
        container->resize(640, 480);
        s->host.show();
        return s;
    };
    const std::unique_ptr<Skinned> plain = build(0);
    for (int runaways : {layoutexpr::passTimeouts - 1, 40}) {
        const std::unique_ptr<Skinned> skin = build(runaways);
        if (skin->layout.loaded.size() != elements) {
            std::fprintf(stderr, "bench_layout: the runaway form did not load as expected\n");
            return 1;
        }
        // Slow passes until every runaway expression is known.
        QElapsedTimer t;
        int slowPasses = 0;
        for (; slowPasses < 100; ++slowPasses) {
            t.start();
            skin->layout.applyLayout();
            if (t.nsecsElapsed() < qint64(layoutexpr::timeoutMs) * 1000000 / 2)
                break;
        }
        // Then its passes against the plain copy's, in the same rounds.
        qint64 best2[2] = {0, 0};
        skinlayout *both[2] = {&skin->layout, &plain->layout};
        for (int round = 0; round < 6; ++round) {
            // Which goes first changes from round to round.
            for (int k = 0; k < 2; ++k) {
                const int which = (round + k) & 1;
                t.restart();
                for (int i = 0; i < passes; ++i) {
                    both[which]->formWidth = sizes[i & 1].width();
                    both[which]->formHeight = sizes[i & 1].height();
                    both[which]->applyLayout();
                }
                const qint64 took = t.nsecsElapsed();
                if (round < 2 || took < best2[which])
                    best2[which] = took;
            }
        }
        std::printf("%d runaway expressions: first pass %.0f ms (budget %d ms), %d more slow passes; then %.1f us a "
                    "pass against the plain copy's %.1f us; ratio %.2f\n",
                    runaways, skin->firstMs, layoutexpr::passBudgetMs(), slowPasses, best2[0] / 1000.0 / passes,
                    best2[1] / 1000.0 / passes, double(best2[0]) / double(best2[1]));
    }
    return 0;
}
