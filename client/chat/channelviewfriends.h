// The friends tree: the friends grouped by their presence state.
#pragma once

#include "channelview.h"

class buddylist;
struct Buddy;

class channelviewFriends : public channelview {
    Q_OBJECT
public:
    explicit channelviewFriends(QWidget *parent = nullptr);
    ~channelviewFriends() override;

    virtual void setQuiet(bool quiet);
    virtual void updateBuddy(const QByteArray &name, int state, const QByteArray &location);
    virtual void removeBuddy(const QByteArray &name);
    // The friend of that name (case-blind), or null.
    virtual Buddy *findBuddy(const QByteArray &name);

    buddylist *friendList = nullptr;
};
