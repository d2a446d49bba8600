// ovx-devserver: the stand-in community servers as one program, for running
// the client on this machine (scripts/run). Logs every frame to stdout.
#include "devserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTime>
#include <QUrl>
#include <cstdio>

namespace {

// Prefixes each line with the local time to the millisecond and flushes at once, so lines stay in
// order and show up promptly when stdout is piped.
void printLine(const QString &line)
{
    const QByteArray bytes =
        (QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz ")) + line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Accepts only a whole unsigned number up to 65535 and leaves *port untouched otherwise: "70000"
// parses but is refused, while "abc" fails toUInt.
bool readPort(const QString &text, quint16 *port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ovx-devserver"));

    // The client looks for the document where it was built to look.
    const QUrl builtIn(QStringLiteral(OVX_ADDRESS_DOCUMENT_URL));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stand-in community servers on 127.0.0.1: the published address document and the chat server."));
    parser.addHelpOption();
    // The default HTTP port is the one in the built-in document address, or 80 when that address
    // names none, so a client started without options finds this server.
    const QCommandLineOption httpOption(
        QStringLiteral("http-port"),
        QStringLiteral("Port of the address document (default: the client's, %1).").arg(builtIn.port(80)),
        QStringLiteral("port"), QString::number(builtIn.port(80)));
    const QCommandLineOption chatOption(
        QStringLiteral("chat-port"),
        QStringLiteral("Port of the chat server (default %1).").arg(DevServer::defaultChatPort), QStringLiteral("port"),
        QString::number(DevServer::defaultChatPort));
    const QCommandLineOption keyOption(
        QStringLiteral("identity-key"),
        QStringLiteral("Key of the identity check value (the client's IDENTITY_CHECK_KEY; default the built-in one)."),
        QStringLiteral("key"), QString::fromLatin1(DevServer::defaultIdentityKey));
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Log nothing."));
    parser.addOptions({httpOption, chatOption, keyOption, quietOption});
    parser.process(app);

    quint16 httpPort = 0;
    quint16 chatPort = 0;
    // Zero passes this check and lets start have the system pick a port.
    if (!readPort(parser.value(httpOption), &httpPort) || !readPort(parser.value(chatOption), &chatPort)) {
        std::fprintf(stderr, "ovx-devserver: a port is a number from 0 to 65535\n");
        return 2;
    }

    DevServer server;
    // An address with no path is served at "/"; otherwise the percent-encoded path is used, the
    // form a client puts on its request line.
    server.setDocumentPath(builtIn.path().isEmpty() ? QByteArray("/") : builtIn.path(QUrl::FullyEncoded).toLatin1());
    server.setIdentityKey(parser.value(keyOption).toUtf8());
    // With --quiet no logger is set, so frames go unlogged; the note and the ready line below
    // still print.
    if (!parser.isSet(quietOption))
        server.setLogger(printLine);
    const QString host = builtIn.host();
    // Only a warning: the server still starts, but such a client fetches its document from
    // elsewhere.
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost"))
        printLine(QStringLiteral("note: this client was built to fetch %1, which is not this server")
                      .arg(builtIn.toString()));
    if (!server.start(httpPort, chatPort)) {
        // Exit code 1 when listening fails, as opposed to 2 for a bad port argument.
        std::fprintf(stderr, "ovx-devserver: %s (is another ovx-devserver running?)\n",
                     qPrintable(server.errorString()));
        return 1;
    }
    // A resident talks now and then, and the friends change state.
    server.startLife(20000);
    printLine(QStringLiteral("ready; the account name \"%1\" is always refused").arg(DevServer::refusedName));
    // Serves until the event loop ends; the server lives on main's stack, so it stays alive for
    // the whole loop.
    return app.exec();
}
