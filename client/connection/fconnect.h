// The connect window, the first the user sees: a server box and a Connect
// button. A click fetches the published address document, works the chat
// port out of it and connects the chat link to the chosen server; when the
// server says the link is ready the login window takes this one's place.
#pragma once

#include "widget_class.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QComboBox;
class QEvent;
class QPushButton;
class clientconnection;
class login;
class network;

class fconnect : public widget_class {
    Q_OBJECT
public:
    fconnect();
    ~fconnect() override;

    void init(pagecontext *context) override;
    void retranslate() override;

    // Message 1505: the chat link is ready for signing in.
    virtual void chatReady();
    void showLogin();
    // Makes this program the handler of "ovx:" addresses.
    void registerUrlProtocol();

    // The chat port published by an address document: the square root of
    // the first non-zero IPv4 address in a <span> element, read as an
    // unsigned 32-bit value. 0 when the document holds no such address.
    // Only the front of a document this long is searched; a span's text
    // ends at the next "<" and is taken as an address only this short.
    static quint16 portFromDocument(const QByteArray &data, QByteArray *address = nullptr);
    static constexpr int maxDocumentBytes = 256 * 1024;
    static constexpr int maxAddressBytes = 64;
    // The command a "ovx:" address runs: this program with the address as
    // its one argument.
    static QString urlProtocolCommand(const QString &programPath);

    clientconnection *connection = nullptr;
    login *loginPage = nullptr;
    network *downloader = nullptr;
    uint requestId = 0;
    // What was typed into the server box since the last Backspace.
    QString typedWord;
    // Host and checksum address of each entry of the server box, in its order.
    QList<QByteArray> hosts;
    QList<QByteArray> checksumAddresses;
    QPushButton *cmdConnect = nullptr;
    QComboBox *lstServer = nullptr;
    // Where the address document is fetched from; tests point it at a
    // stand-in.
    QString documentUrl;

public slots:
    void closeEvent(QCloseEvent *e) override;
    void cmdConnect_clicked();
    bool eventFilter(QObject *o, QEvent *e) override;
    void information(uint id, QByteArray data, int size, bool ok);

private:
    void fetchFailed(uint id, const QString &reason);
    void replaceEntries(const QString &name, const QByteArray &host, const QByteArray &checksumAddress);
    QString failure;
    uint failedId = 0;
};
