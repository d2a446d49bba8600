// The one-column channel trees: the server's channel list and the main
// window's tree of open chats.
#pragma once

#include <QByteArray>
#include <QWidget>

class MainWindow;
class pagecontext;

class channelview : public QWidget {
    Q_OBJECT
public:
    explicit channelview(QWidget *parent = nullptr);

    virtual void loadChannelList(const QByteArray &payload);
    virtual void setUserCount(const QByteArray &channelId, int count);

    pagecontext *context = nullptr;
    MainWindow *mainWindow = nullptr;
};

class channelviewAll : public channelview {
    Q_OBJECT
public:
    using channelview::channelview;
};

class channelviewPersonal : public channelview {
    Q_OBJECT
public:
    using channelview::channelview;
};
