// One channel tab: the channel's games panel beside its chat view.
#pragma once

#include "widget_class.h"

#include <QByteArray>
#include <QMap>

class MainWindow;
class chatbase;
class games;

class channel : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;
    ~channel() override;

    void init(pagecontext *context) override;
    void retranslate() override;

    // name, id and the games number of the join.
    void Init(const QByteArray &name, const QByteArray &id, int number);
    void setOwnName(const QByteArray *name);
    void setMainWindow(MainWindow *window);
    // The tab's channel name.
    virtual QByteArray channelName() const;
    QByteArray channelId() const;
    void setChannelId(const QByteArray &id);
    void setChannelName(const QByteArray &name);
    int userCount() const;
    virtual void setRights(const QByteArray &rights);
    void removeUser(const QByteArray &name);
    void appendLine(const QByteArray &text, const QByteArray &colour);
    void appendHtml(const QByteArray &text);
    void appendChatLine(const QByteArray &name, const QByteArray &text, const QByteArray &colour);
    void focusInput();
    QMap<QByteArray, QByteArray> userAddresses() const;
    QString tabTitle() const;
    // Users and games go, the chat text stays; the channel counts as left.
    void reset();

    bool joined = false;
    bool historyShown = false;
    // The channel's ladder games panel; null only when the tab was never
    // set up.
    class games *games = nullptr;
    chatbase *chat = nullptr;

signals:
    void messageEntered(chatbase *chat, QByteArray message);

public slots:
    void channelmessageEntered(chatbase *chat, QByteArray message);
};
