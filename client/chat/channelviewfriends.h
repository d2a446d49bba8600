// The friends tree: the friends grouped by their presence state.
#pragma once

#include "channelview.h"

#include <QList>

class buddylist;
class menubuilder;
struct Buddy;

class channelviewFriends : public channelview {
    Q_OBJECT
public:
    explicit channelviewFriends(QWidget *parent = nullptr);
    ~channelviewFriends() override;

    void setContext(pagecontext *pageContext);
    // Empties the tree and the list and sets up the four categories.
    void rebuild();
    void retranslate();
    virtual void setQuiet(bool quiet);
    virtual void updateBuddy(const QByteArray &name, int state, const QByteArray &location);
    virtual void removeBuddy(const QByteArray &name);
    // The friend of that name (case-blind), or null.
    virtual Buddy *findBuddy(const QByteArray &name);
    QList<Buddy *> buddies() const;
    QByteArray onlineList() const;
    QStandardItem *categoryFor(int state) const;

    QStandardItem *onlineCategory = nullptr;
    QStandardItem *awayCategory = nullptr;
    QStandardItem *ingameCategory = nullptr;
    QStandardItem *offlineCategory = nullptr;
    buddylist *friendList = nullptr;
    menubuilder *friendMenu = nullptr;

signals:
    void FriendClicked(Buddy *cBuddy);

private slots:
    void ChannelClicked(QByteArray channelid, QByteArray name);
    void CategoryClicked(QModelIndex index);

public slots:
    void customContextMenuRequested(QPoint point);

private:
    // Takes the friend's entry out of its category; the record stays.
    void takeEntry(const QByteArray &name);
};
