// The one dispatcher of incoming chat messages: owns the chat link (and a
// second link that nothing connects), logs every message and runs the
// handling that belongs to its id.
#pragma once

#include <QByteArray>
#include <QObject>

class clientconnection;
class pagecontext;
class login;
class MainWindow;

class connhandlers : public QObject {
    Q_OBJECT
public:
    connhandlers();
    ~connhandlers() override;

    // Handles a message as if the chat link had delivered it.
    void injectChat(int header, const QByteArray &args);

    // The rule behind the check value of the identity answer; the server
    // computes the same from the identity, the time text and the key.
    static QByteArray identityCheck(const QByteArray &identity, const QByteArray &time, const QByteArray &key);
    // Where the machine identity lives.
    static QString identityFile();

    // Text field of the lower-cased text of a text field, and of UTF-8 text.
    static QByteArray normaliseHexName(const QByteArray &field);
    static QByteArray encodeNameLower(const QByteArray &name);

    // Lines of a channel history that are printed: the last ones.
    static constexpr int historyLines = 5000;

    pagecontext *context = nullptr;
    login *loginWindow = nullptr;
    MainWindow *mainWindow = nullptr;
    clientconnection *secondLink = nullptr;
    clientconnection *chatLink = nullptr;
    bool disconnected = false;
    // Key material of the identity check value.
    QByteArray identityKey;

public slots:
    void ServerHandle(clientconnection *conn, int header, QByteArray args);
    void ChatHandle(clientconnection *conn, int header, QByteArray args);
    void ServerDisconnected();
    void ChatDisconnected();
    void reconnectAttempt();

private:
    bool handle(clientconnection *conn, int header, const QByteArray &args);
    void identityRequest(clientconnection *conn);
    bool identityAssigned(clientconnection *conn, const QByteArray &args);
    bool loginAccepted(const QByteArray &args);
    void loginRefused(const QByteArray &args);
    void joinPhase(clientconnection *conn);
    bool channelHistory(const QByteArray &args);
    void userList(const QByteArray &args);
    void hostedGame(int header, const QByteArray &args);
    void whoisAnswer(const QByteArray &args);
    void searchResult(const QByteArray &args);
    void localisedMessage(const QByteArray &args);
    void localisedBox(const QByteArray &args);
    bool gamePlayers(const QByteArray &args);
    bool gamePlayerLeft(const QByteArray &args);
    void ownClan(const QByteArray &args);
    void updateGameEntry(const QByteArray &gameKey, int players);
    QByteArray friendsColour() const;
    void info(const QString &text);
};
