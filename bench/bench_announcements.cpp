// Channel administration filled by one announcements message of many
// lines, editor and preview, against the bare work of the same fill: one
// plain-text editor set at once and one preview appended line by line.
// The ratio stays flat as the list grows when every line is rendered once.
#include "channeledit.h"
#include "chatserver.h"
#include "clientconnection.h"
#include "defwidget.h"
#include "langtable.h"
#include "pagecontext.h"
#include "preferences.h"
#include "resources.h"
#include "testenv.h"
#include "widget_base.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextEdit>
#include <cstdio>

namespace {

// Each line carries its own index, so the n lines are all distinct; for n = 3 they are numbered 0,
// 1 and 2.
QList<QByteArray> announcementLines(int n)
{
    QList<QByteArray> lines;
    for (int i = 0; i < n; ++i)
        lines << "Announcement " + QByteArray::number(i) + ": welcome to the channel, read the rules";
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    // A platform set in the environment is kept; otherwise offscreen is used, so the run needs no
    // display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Drops every Qt log message, so terminal output stays out of the timings.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    testenv::Sandbox box;
    initFormResources();

    ChatServerStandIn server;
    // Without a listener there is nothing to connect to, so the run stops with exit code 1.
    if (!server.listen()) {
        std::fprintf(stderr, "bench_announcements: no listener\n");
        return 1;
    }
    preferences settings;
    langtable language(&settings);
    clientconnection link;
    pagecontext context(&link, &language, &settings);
    link.connectTo("127.0.0.1", server.port());
    if (!server.waitForClient())
        return 1;
    QElapsedTimer up;
    up.start();
    // Waits for the link in 50 ms slices of event processing, at most about 5 s; the run goes on
    // even if the link never connects.
    while (!link.isConnected() && up.elapsed() < 5000)
        app.processEvents(QEventLoop::AllEvents, 50);

    channeledit page;
    page.window = new defwidget;
    // The window points back to its controller before init is called.
    page.window->controller = &page;
    page.init(&context);

    for (int n : {500, 2000}) {
        const QList<QByteArray> lines = announcementLines(n);
        // The lines are joined with NUL bytes, compressed with qCompress and hex-encoded into one
        // message payload.
        const QByteArray payload = qCompress(lines.join('\0')).toHex();

        page.open("1", "1*2");
        QElapsedTimer t;
        t.start();
        page.setAnnouncements(payload);
        // The timer stops only once the preview holds n blocks, so any fill deferred to the event
        // loop is counted too.
        while (page.txtPreview->document()->blockCount() < n)
            app.processEvents();
        const qint64 filled = t.nsecsElapsed();

        // New baseline widgets each round, so none start with earlier text.
        QTextEdit editor, preview;
        t.restart();
        QStringList text;
        for (const QByteArray &line : lines)
            text << QString::fromUtf8(line);
        editor.setPlainText(text.join(QLatin1Char('\n')));
        for (const QString &line : qAsConst(text))
            preview.append(line.toHtmlEscaped());
        const qint64 bare = t.nsecsElapsed();

        // For example, 30 ms filled against 10 ms bare prints ratio 3.00.
        std::printf("announcements, %d lines: %.1f ms; bare editor and preview: %.1f ms; ratio %.2f\n", n, filled / 1e6,
                    bare / 1e6, double(filled) / double(bare));
    }
    return 0;
}
