// The friends list: one record per friend with the friend's presence state.
#pragma once

#include <QByteArray>
#include <QList>

class pagecontext;
class MainWindow;

struct Buddy {
    int state = 0;
    QByteArray name;
    QByteArray extra;
    QByteArray gameKey;
};

// Presence states on the wire.
namespace buddystate {
enum : int { online = 1651, offline = 1652, away = 1653, ingame = 1654 };
}

class buddylist {
public:
    buddylist();
    virtual ~buddylist();
    buddylist(const buddylist &) = delete;
    buddylist &operator=(const buddylist &) = delete;

    // Drops every record; quiet until the login is complete.
    void clear();
    Buddy *find(const QByteArray &name) const;
    // Stores the state and prints the notice the settings ask for.
    void setState(const QByteArray &name, int state, const QByteArray &location);
    void remove(const QByteArray &name);
    // The count of friends not offline, then their hex names.
    QByteArray onlineList() const;
    virtual QByteArray whoisText(const Buddy &buddy, pagecontext *context, MainWindow *mainWindow) const;

    pagecontext *context = nullptr;
    MainWindow *mainWindow = nullptr;
    bool quiet = true;
    QList<Buddy *> records;
};
