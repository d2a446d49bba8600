/*
 * Groups friends into four categories by presence state. A buddylist owned here holds the records,
 * and the tree mirrors them. updateBuddy takes the friend's row out of the category of the
 * recorded state, records the new state and adds a row under the matching category. Each row
 * carries the friend's name as its id, so a double-click reaches FriendClicked through the base
 * view's ChannelClicked, and the right-click menu acts on that name.
 */
#include "channelviewfriends.h"

#include "buddylist.h"
#include "elidedtext.h"
#include "mainwindow.h"
#include "menubuilder.h"
#include "packet.h"
#include "pagecontext.h"
#include "wirenames.h"

#include <QStandardItemModel>
#include <QTreeView>

channelviewFriends::channelviewFriends(QWidget *parent) : channelview(parent), friendList(new buddylist)
{
    connect(this, &channelview::CategoryClicked, this, &channelviewFriends::CategoryClicked);
    connect(this, &channelview::ChannelClicked, this, &channelviewFriends::ChannelClicked);
    connect(lstChannels, &QTreeView::customContextMenuRequested, this, &channelviewFriends::customContextMenuRequested);
}

channelviewFriends::~channelviewFriends()
{
    delete friendList;
    delete friendMenu;
}

void channelviewFriends::setContext(pagecontext *pageContext)
{
    context = pageContext;
    if (friendList)
        friendList->context = pageContext;
}

// Categories are added in the order online, in game, away, offline. addTopLevelItem expands each
// one, and afterwards offline is collapsed.
void channelviewFriends::rebuild()
{
    clear();
    if (friendList)
        friendList->clear();
    model->setHorizontalHeaderItem(0, new QStandardItem(QStringLiteral("Rooms")));
    onlineCategory = addTopLevelItem();
    ingameCategory = addTopLevelItem();
    awayCategory = addTopLevelItem();
    offlineCategory = addTopLevelItem();
    lstChannels->collapse(offlineCategory->index());
    retranslate();
}

void channelviewFriends::retranslate()
{
    delete friendMenu;
    friendMenu = new menubuilder;
    // The menu's positions are 0 to 3 in this order; customContextMenuRequested handles 0, 1 and 3
    // and ignores 2.
    for (const char *text : {"Whisper", "Profile", "-", "Remove Friend"})
        friendMenu->addAction(QString::fromLatin1(text), 0);
    const struct {
        QStandardItem *category;
        const char *text;
        const char *colour;
    } rows[] = {{onlineCategory, "FRIENDS_ONLINE", "DISPLAY_FLIST_ONLINE_COLOR"},
                {ingameCategory, "FRIENDS_INGAME", "DISPLAY_FLIST_INGAME_COLOR"},
                {awayCategory, "FRIENDS_AWAY", "DISPLAY_FLIST_AWAY_COLOR"},
                {offlineCategory, "FRIENDS_OFFLINE", "DISPLAY_FLIST_OFFLINE_COLOR"}};
    for (const auto &row : rows) {
        // Categories exist only after rebuild, and texts need a context, so an earlier call only
        // replaces the menu. Both title and colour name come from the context's texts. A name
        // QColor does not know gives an invalid colour.
        if (!row.category || !context)
            continue;
        row.category->setText(context->translateText(row.text));
        QColor colour;
        colour.setNamedColor(context->translateText(row.colour));
        row.category->setForeground(QBrush(colour, Qt::SolidPattern));
    }
}

void channelviewFriends::setQuiet(bool quiet)
{
    if (friendList)
        friendList->quiet = quiet;
}

// A state outside the four known ones has no category.
QStandardItem *channelviewFriends::categoryFor(int state) const
{
    switch (state) {
    case buddystate::online:
        return onlineCategory;
    case buddystate::offline:
        return offlineCategory;
    case buddystate::away:
        return awayCategory;
    case buddystate::ingame:
        return ingameCategory;
    default:
        return nullptr;
    }
}

void channelviewFriends::takeEntry(const QByteArray &name)
{
    // Looks under the category of the state still recorded, so updateBuddy must call this before
    // setState. Names compare case-blind, and only the first match is removed.
    const Buddy *b = friendList ? friendList->find(name) : nullptr;
    QStandardItem *category = b ? categoryFor(b->state) : nullptr;
    if (!category)
        return;
    const QString wanted = QString::fromUtf8(name);
    for (int row = 0; row < category->rowCount(); ++row) {
        QStandardItem *entry = category->child(row);
        if (entry && equalsNoCaseText(entry->data(nameRole).toString(), wanted)) {
            itemIds.remove(entry);
            category->removeRow(row);
            return;
        }
    }
}

void channelviewFriends::updateBuddy(const QByteArray &name, int state, const QByteArray &location)
{
    if (!friendList)
        return;
    takeEntry(name);
    friendList->setState(name, state, location);
    QStandardItem *category = categoryFor(state);
    // With an unknown state the old row is gone and the new state is recorded, but no row is
    // added.
    if (!category)
        return;
    const QString text = QString::fromUtf8(name);
    auto *entry = new QStandardItem(elidedName(text));
    entry->setData(text, nameRole);
    itemIds.insert(entry, name);
    category->appendRow(entry);
}

void channelviewFriends::removeBuddy(const QByteArray &name)
{
    if (!friendList)
        return;
    takeEntry(name);
    friendList->remove(name);
}

Buddy *channelviewFriends::findBuddy(const QByteArray &name)
{
    return friendList ? friendList->find(name) : nullptr;
}

QList<Buddy *> channelviewFriends::buddies() const
{
    return friendList ? friendList->records : QList<Buddy *>();
}

QByteArray channelviewFriends::onlineList() const
{
    return friendList ? friendList->onlineList() : QByteArray("0");
}

void channelviewFriends::ChannelClicked(QByteArray channelid, QByteArray)
{
    // The base view passes the entry's id, which for a friend row is the name. Category rows have
    // no id and go to CategoryClicked, which ignores them.
    if (Buddy *b = findBuddy(channelid))
        emit FriendClicked(b);
}

void channelviewFriends::CategoryClicked(QModelIndex) {}

void channelviewFriends::customContextMenuRequested(QPoint point)
{
    QStandardItem *entry = model->itemFromIndex(lstChannels->currentIndex());
    // Category rows have no id and get no menu.
    if (!entry || itemIds.value(entry).isEmpty() || !friendMenu)
        return;
    const QByteArray name = entry->data(nameRole).toString().toUtf8();
    switch (friendMenu->exec(lstChannels->mapToGlobal(point))) {
    case 0:
        if (mainWindow)
            mainWindow->openPrivateChat(name, true);
        break;
    case 1:
        if (mainWindow)
            mainWindow->channelmessageEntered(nullptr, "/profile " + name);
        break;
    case 3:
        // The tree changes when the server confirms.
        if (context)
            context->send(makePacket(1602, toWireName(name)));
        break;
    default:
        break;
    }
}
