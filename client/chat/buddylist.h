// The friends list: one record per friend with the friend's presence state.
#pragma once

#include <QByteArray>

class pagecontext;
class MainWindow;

struct Buddy {
    int state = 0;
    QByteArray name;
    QByteArray extra;
    QByteArray gameKey;
};

class buddylist {
public:
    virtual ~buddylist() = default;

    virtual QByteArray whoisText(const Buddy &buddy, pagecontext *context, MainWindow *mainWindow) const;

    MainWindow *mainWindow = nullptr;
};
