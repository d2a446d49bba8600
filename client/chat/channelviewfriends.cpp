#include "channelviewfriends.h"

#include "buddylist.h"

channelviewFriends::channelviewFriends(QWidget *parent) : channelview(parent), friendList(new buddylist) {}

channelviewFriends::~channelviewFriends()
{
    delete friendList;
}

void channelviewFriends::setQuiet(bool) {}
void channelviewFriends::updateBuddy(const QByteArray &, int, const QByteArray &) {}
void channelviewFriends::removeBuddy(const QByteArray &) {}
Buddy *channelviewFriends::findBuddy(const QByteArray &)
{
    return nullptr;
}
