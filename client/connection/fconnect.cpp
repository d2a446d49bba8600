/*
 * Runs the connect window. init lays out the window, fills the server box with one entry and its
 * parallel host and checksum lists, and registers the "ovx:" address handler. A Connect click
 * fetches the address document through the downloader, and information turns the answer into a
 * chat port and connects the chat link to the host of the chosen entry. Keys typed into the server
 * box can add or replace entries. When the chat link reports ready, showLogin hands over to the
 * login window.
 */
#include "fconnect.h"

#include "appcore.h"
#include "clientconnection.h"
#include "keys.h"
#include "login.h"
#include "network.h"
#include "packet.h"
#include "pagecontext.h"
#include "platform.h"
#include "preferences.h"
#include "widget_base.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QHostAddress>
#include <QKeyEvent>
#include <QPushButton>
#include <cmath>

namespace {

const char urlProtocolKey[] = "HKEY_CLASSES_ROOT\\ovx";

// The largest r with r * r <= value.
quint32 integerSqrt(quint32 value)
{
    // The double square root can land one off for large values, so the two loops correct it either
    // way; for 26 the estimate 5.099 gives r = 5, kept because 25 <= 26 < 36.
    quint64 r = quint64(std::sqrt(double(value)));
    while (r * r > value)
        --r;
    while ((r + 1) * (r + 1) <= value)
        ++r;
    return quint32(r);
}

} // namespace

fconnect::fconnect() : documentUrl(QStringLiteral(OVX_ADDRESS_DOCUMENT_URL)) {}

fconnect::~fconnect()
{
    delete downloader;
}

// hosts and checksumAddresses grow in step with the server box, so an index in the box is an index
// into both lists.
void fconnect::init(pagecontext *context)
{
    window->setContext(context);
    window->init("connect");
    window->fixSize();
    requestId = 0;

    cmdConnect = window->findElement<QPushButton>(QStringLiteral("cmdConnect"));
    lstServer = window->findElement<QComboBox>(QStringLiteral("lstServer"));
    window->checkUiError();
    // Returning here leaves downloader null and nothing connected, so the window stays without a
    // working button.
    if (!cmdConnect || !lstServer)
        return;

    downloader = new network;
    connect(downloader, &network::failed, this, &fconnect::fetchFailed);
    connect(downloader, &network::information, this, &fconnect::information);
    connect(cmdConnect, &QPushButton::clicked, this, &fconnect::cmdConnect_clicked);
    lstServer->installEventFilter(this);

    lstServer->addItem(QStringLiteral("Orvane"));
    hosts.append(QByteArrayLiteral(OVX_CHAT_HOST));
    checksumAddresses.append(QByteArrayLiteral(OVX_CONTENT_SERVER_URL "/checksums/0/p"));

    registerUrlProtocol();
    retranslate();
}

void fconnect::retranslate()
{
    window->setTitle(window->context ? window->context->translateText("TITLE_CONNECT")
                                     : QStringLiteral("TITLE_CONNECT"));
    window->setButtonText(QStringLiteral("cmdConnect"), "UI_LOGIN_CONNECT");
}

void fconnect::closeEvent(QCloseEvent *e)
{
    // The window cannot be closed on its own; closing it ends the whole program with code 104.
    e->ignore();
    appcore::instance()->quit(104);
}

void fconnect::cmdConnect_clicked()
{
    // Only the answer to this id is acted on in information, so the answer to an earlier click is
    // ignored.
    requestId = downloader->get(documentUrl);
}

QString fconnect::urlProtocolCommand(const QString &programPath)
{
    // The address is quoted, so whatever it holds stays one argument.
    return QLatin1Char('"') + programPath + QStringLiteral("\" \"%1\"");
}

void fconnect::registerUrlProtocol()
{
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    const QString key = QString::fromLatin1(urlProtocolKey);
    const QChar sep = QLatin1Char('\\');
    // The empty "URL Protocol" value marks the key as an address protocol, and shell\open\command
    // gives the program that receives the address.
    platform::setRegistryValue(key, QString(), QStringLiteral("URL: OVX Protocol"));
    platform::setRegistryValue(key, QStringLiteral("URL Protocol"), QString());
    platform::setRegistryValue(key + sep + QStringLiteral("DefaultIcon"), QString(),
                               QLatin1Char('"') + program + QLatin1Char('"'));
    platform::setRegistryValue(key + QStringLiteral("\\shell\\open\\command"), QString(), urlProtocolCommand(program));
}

void fconnect::replaceEntries(const QString &name, const QByteArray &host, const QByteArray &checksumAddress)
{
    lstServer->clear();
    hosts.clear();
    checksumAddresses.clear();
    lstServer->addItem(name);
    hosts.append(host);
    checksumAddresses.append(checksumAddress);
}

// Always returns false, so the combo box still receives every key. Backspace clears the whole
// word, not one character.
bool fconnect::eventFilter(QObject *o, QEvent *e)
{
    if (o != lstServer || e->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(e);
    if (key->key() == Qt::Key_Backspace)
        typedWord.clear();
    else
        typedWord += key->text();
    qDebug() << typedWord;

    // A match does not clear typedWord, so typing on extends it past the match. Erasing with
    // Backspace and typing "brisk" again adds a further Local entry.
    if (typedWord == QLatin1String("brisk")) {
        lstServer->addItem(QStringLiteral("<Local>"));
        hosts.append(QByteArrayLiteral("localhost"));
        checksumAddresses.append(QByteArrayLiteral(OVX_CONTENT_SERVER_URL "/checksums/0/p"));
    } else if (typedWord == QLatin1String("quilt")) {
        replaceEntries(QStringLiteral("Kestrel"), QByteArrayLiteral(OVX_PARTNER1_CHAT_HOST), QByteArray());
    } else if (typedWord == QLatin1String("jq")) {
        replaceEntries(QStringLiteral("Warband"), QByteArrayLiteral(OVX_PARTNER2_CHAT_HOST), QByteArray());
    } else if (typedWord == QLatin1String("vzk")) {
        replaceEntries(QStringLiteral("localhost"), QByteArrayLiteral("localhost"), QByteArray());
    }
    return false;
}

quint16 fconnect::portFromDocument(const QByteArray &document, QByteArray *address)
{
    static const QByteArray open("<span");
    // A view of at most maxDocumentBytes of the document, with no copy.
    const QByteArray data = QByteArray::fromRawData(document.constData(), qMin(document.size(), maxDocumentBytes));
    int at = data.indexOf(open);
    while (at >= 0) {
        const int gt = data.indexOf('>', at + open.size());
        if (gt < 0)
            break;
        // An address holds no "<", so the text ends at the next tag, the
        // closing one or any other.
        int end = data.indexOf('<', gt + 1);
        if (end < 0)
            end = data.size();
        const int length = end - gt - 1;
        if (length > maxAddressBytes) {
            qDebug() << "str: " << data.mid(gt + 1, maxAddressBytes) << "... (" << length << "bytes)";
        } else {
            const QByteArray candidate = data.mid(gt + 1, length);
            qDebug() << "str: " << candidate;
            const quint32 value = QHostAddress(QString::fromUtf8(candidate).trimmed()).toIPv4Address();
            if (value != 0) {
                if (address)
                    *address = candidate;
                return quint16(integerSqrt(value));
            }
        }
        // A "<span" before this ">" would give the same text again.
        at = data.indexOf(open, end);
    }
    return 0;
}

void fconnect::fetchFailed(uint id, const QString &reason)
{
    // network emits failed before information for the same id, so the reason is already stored
    // when information shows it.
    failedId = id;
    failure = reason;
}

void fconnect::information(uint id, QByteArray data, int size, bool ok)
{
    Q_UNUSED(size);
    if (id != requestId)
        return;
    pagecontext *context = window->context;
    if (!ok) {
        const QString reason = failedId == id ? failure : QString();
        qDebug() << "address document failed:" << reason;
        platform::prompts().information(window, QStringLiteral("OVX"),
                                        context->translateArgsText("CONNECT_FETCH_FAILED", {reason.toUtf8()}));
        return;
    }
    QByteArray address;
    const quint16 port = portFromDocument(data, &address);
    if (port == 0) {
        qDebug() << "address document holds no address";
        platform::prompts().information(window, QStringLiteral("OVX"), context->translateText("CONNECT_NO_ADDRESS"));
        return;
    }
    appcore::instance()->log("IP: " + address);
    const int entry = lstServer->currentIndex();
    // The port is found before the entry is checked. With no entry chosen, or no chat link set,
    // the fetch ends here without a message.
    if (entry < 0 || entry >= hosts.size() || !connection)
        return;
    connection->connectTo(hosts.at(entry), port);
}

void fconnect::chatReady()
{
    showLogin();
}

void fconnect::showLogin()
{
    // The login window takes this window's place on screen. The stored account name is decoded
    // before it is shown.
    if (!loginPage || !loginPage->window)
        return;
    loginPage->window->move(window->pos());
    const QByteArray user = window->context ? window->context->settings->getString(setting::USER) : QByteArray();
    loginPage->showLogin(QString::fromUtf8(decodeField(user)));
    window->hide();
}
