/*
 * Loads each file in the program folder's gs folder as a library, asks its getGS entry for a
 * module, and keeps the library and module side by side. The account name, log callback and ticket
 * are pushed both to the proxy and to every module, so setLogCallback and setTicket reach the
 * modules only when run after loadModules. LAN packets are offered to the modules in load order:
 * handleLanPacket stops at the first result with code 2, and translateOutgoing stops at the first
 * non-empty translation from an enabled module. translateIncoming records on the listener which
 * module answered, so later packets for that listener go straight to it, and it hands that
 * translator's pending game entries to the servers page.
 */
#include "gsloader.h"

#include "appcore.h"
#include "dproxy.h"
#include "platform.h"
#include "servers.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

// Bytes up to the first NUL, one character per byte.
QString latin1UpToNul(const QByteArray &text)
{
    // Example: "ab\0cd" gives "ab"; text with no NUL is taken whole.
    const int nul = text.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? text : text.left(nul));
}

} // namespace

// With a null argument a proxy is made here; the destructor deletes whichever proxy is held.
gsloader::gsloader(dproxy *p) : proxy(p ? p : new dproxy) {}

gsloader::~gsloader()
{
    delete proxy;
    qDeleteAll(modules);
    qDeleteAll(libraries);
}

void gsloader::loadModules(servers *page, QByteArray *accountName)
{
    serversPage = page;
    const QString folder = platform::programFolder() + QStringLiteral("/gs");
    QDir dir(folder);
    // Empty when the folder does not exist, and then every file is refused below.
    const QString root = QFileInfo(folder).canonicalFilePath();
    // Sorted by name, ignoring case; this order is the order in which the modules are asked for
    // packets.
    const QStringList names = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        qDebug().noquote() << "Attempting to load: \"" + name + "\"";
        const QString path = folder + QLatin1Char('/') + name;
        // A link that leads out of gs/ is not loaded.
        const QString real = QFileInfo(path).canonicalFilePath();
        // The trailing slash matters: with root "/a/gs", a link to "/a/gs2/x" fails the prefix
        // test.
        if (root.isEmpty() || !real.startsWith(root + QLatin1Char('/'))) {
            qDebug() << "Load failed !";
            continue;
        }
        QLibrary *lib = new QLibrary(real);
        if (!lib->load()) {
            qDebug() << "Load failed !";
            delete lib;
            continue;
        }
        // A library without the symbol gives null, and the entry is then not called.
        auto entry = reinterpret_cast<GetGSFn>(lib->resolve("getGS"));
        GS *module = entry ? entry() : nullptr;
        if (!module) {
            qDebug() << "Load failed !";
            lib->unload();
            delete lib;
            continue;
        }
        // Both lists grow together, so index i of libraries holds the library of modules[i].
        libraries.append(lib);
        modules.append(module);
    }
    // The pointer is shared, not the text, so later changes to the account name reach the proxy
    // and modules.
    proxy->accountName = accountName;
    for (GS *module : qAsConst(modules))
        module->accountName = accountName;
}

void gsloader::setLogCallback(LogCallback callback)
{
    proxy->logCallback = callback;
    for (GS *module : qAsConst(modules))
        module->logCallback = callback;
}

void gsloader::setTicket(const QByteArray &text)
{
    // The ticket ends at the first NUL; each byte becomes one character.
    const QString ticket = latin1UpToNul(text);
    proxy->setTicket(ticket);
    for (GS *module : qAsConst(modules))
        module->ticket = ticket;
}

lanresult gsloader::handleLanPacket(const QByteArray &packetHex)
{
    // With no modules the default lanresult is returned; otherwise it is the last module's result
    // unless one returns code 2.
    lanresult result;
    for (GS *module : qAsConst(modules)) {
        result = module->handleLanPacket(packetHex);
        if (result.code == 2)
            break;
    }
    return result;
}

QByteArray gsloader::translateOutgoing(const QByteArray &packet, QByteArray *first, QByteArray *second)
{
    QByteArray result;
    for (GS *module : qAsConst(modules)) {
        // Disabled modules and modules without a translator are skipped.
        L2L *translator = module->enabled ? module->l2l() : nullptr;
        if (!translator)
            continue;
        result = translator->translateOutgoing(packet, first, second);
        if (!result.isEmpty())
            break;
    }
    return result;
}

QByteArray gsloader::translateIncoming(const QByteArray &packetHex, const QByteArray &ip, int localPort,
                                       const QByteArray &extra, proxyconn *listener)
{
    // Without a listener the game could not be joined: nothing to translate.
    if (!listener) {
        appcore::instance()->log("LAN game dropped: no local listener for " + ip);
        return QByteArray();
    }
    QByteArray result;
    L2L *translator = nullptr;
    // A listener already bound uses only its module's translator, whether or not that module is
    // still enabled.
    if (listener->module) {
        translator = listener->module->l2l();
        if (translator)
            result = translator->translateIncoming(packetHex, ip, localPort, extra);
    } else {
        for (GS *module : qAsConst(modules)) {
            L2L *candidate = module->enabled ? module->l2l() : nullptr;
            if (!candidate)
                continue;
            result = candidate->translateIncoming(packetHex, ip, localPort, extra);
            if (!result.isEmpty()) {
                translator = candidate;
                // Binds the listener to the first module that gave a non-empty translation.
                listener->module = module;
                break;
            }
        }
        // When no module translated, no entries are handed on.
        if (!translator)
            return QByteArray();
    }
    if (translator) {
        QList<gameentry> entries;
        // The swap empties pendingEntries, so each entry is passed on once; without a servers page
        // they are dropped.
        entries.swap(translator->pendingEntries);
        if (serversPage)
            serversPage->addGameEntries(entries, latin1UpToNul(ip), localPort);
    }
    return result;
}
