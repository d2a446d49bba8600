/*
 * Shows channels as a one-column tree over a QStandardItemModel. The base view builds a tree from
 * the server's list text, marks channels joined or left through their font, and shows user counts.
 * Each entry keeps its plain name under nameRole and its channel id in itemIds. A double-click
 * emits ChannelClicked for an entry with an id and CategoryClicked otherwise. The personal
 * subclass keeps three categories (private chats, official and custom channels), each with a list
 * of ids whose order matches its child rows, and offers a leave or close menu per entry.
 */
#include "channelview.h"

#include "elidedtext.h"
#include "mainwindow.h"
#include "menubuilder.h"
#include "packet.h"
#include "pagecontext.h"
#include "wirenames.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

// Gives an empty string while no page context is set, so menus and categories can be built before
// setContext.
QString translated(pagecontext *context, const char *key)
{
    return context ? context->translateText(key) : QString();
}

// The number at the start of a field: an optional sign, then digits. ok is
// false when the field does not start with one or it does not fit an int.
int leadingNumber(const QByteArray &field, bool *ok)
{
    int i = 0;
    bool negative = false;
    if (i < field.size() && (field.at(i) == '-' || field.at(i) == '+'))
        negative = field.at(i++) == '-';
    const int digitsFrom = i;
    qint64 value = 0;
    while (i < field.size() && field.at(i) >= '0' && field.at(i) <= '9') {
        value = value * 10 + (field.at(i) - '0');
        // The check runs after each digit, so the value never outgrows qint64; magnitudes up to
        // 2147483647 pass with either sign. For example "+42x" gives 42 with ok true, and "-"
        // gives 0 with ok false.
        if (value > 0x7fffffffLL) {
            *ok = false;
            return 0;
        }
        ++i;
    }
    *ok = i > digitsFrom;
    return int(negative ? -value : value);
}

} // namespace

// The tree view is a child of this widget, but the model has no parent and the destructor deletes
// it. The fixed sizes only last until the first resizeEvent.
channelview::channelview(QWidget *parent)
    : QWidget(parent), lstChannels(new QTreeView(this)), model(new QStandardItemModel)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("channelview"));
    resize(609, 490);
    lstChannels->setObjectName(QStringLiteral("lstChannels"));
    lstChannels->setGeometry(0, 0, 160, 400);
    lstChannels->setContextMenuPolicy(Qt::CustomContextMenu);
    lstChannels->setFrameShape(QFrame::Box);
    lstChannels->setLineWidth(1);
    lstChannels->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstChannels->setRootIsDecorated(false);
    lstChannels->header()->setVisible(false);
    setWindowTitle(tr("Form"));
    lstChannels->setModel(model);
    lstChannels->header()->setSectionResizeMode(QHeaderView::Stretch);
    lstChannels->header()->setSectionsMovable(false);
    connect(lstChannels, &QTreeView::doubleClicked, this, &channelview::on_lstChannels_doubleClicked);
}

channelview::~channelview()
{
    delete model;
}

// model->clear deletes every item, category items included, so the pointer lists are emptied along
// with it. Callers that keep category pointers must reset them too.
void channelview::clear()
{
    itemIds.clear();
    items.clear();
    model->clear();
}

// Reads whitespace-separated tokens and skips any token without "|". The fields are the parent's
// index among the entries read so far, the encoded name and an optional id. For "0|Main 0|Sub|7":
// "Main" finds no entry 0 yet and goes to the top level. "Sub" goes under "Main" with id "7" and
// is drawn as not joined. items keeps load order, so indexes count earlier entries at any depth.
void channelview::loadChannelList(const QByteArray &payload)
{
    clear();
    model->setHorizontalHeaderItem(0, new QStandardItem(QStringLiteral("Channels")));
    int from = 0;
    const int size = payload.size();
    while (from < size) {
        while (from < size && isspace(static_cast<unsigned char>(payload.at(from))))
            ++from;
        int to = from;
        while (to < size && !isspace(static_cast<unsigned char>(payload.at(to))))
            ++to;
        if (to == from)
            break;
        const QByteArray token = payload.mid(from, to - from);
        from = to;
        if (!token.contains('|'))
            continue;
        const QList<QByteArray> fields = token.split('|');
        bool ok = false;
        const int parent = leadingNumber(fields.at(0), &ok);
        const bool hasId = fields.size() > 2;
        const QString name = QString::fromUtf8(decodeField(fields.value(1)));

        auto *item = new QStandardItem(elidedName(name));
        item->setData(name, nameRole);
        if (hasId)
            markItem(item, false);
        // A parent field that is not a number (or too large for one) reads
        // as 0, so the item hangs under the first entry; a parent that names
        // no earlier entry puts it at the top level.
        const int parentIndex = ok ? parent : 0;
        if (parentIndex >= 0 && parentIndex < items.size())
            items.at(parentIndex)->appendRow(item);
        else
            model->appendRow(item);
        items.append(item);
        itemIds.insert(item, hasId ? fields.at(2) : QByteArray());
    }
}

QStandardItem *channelview::addTopLevelItem()
{
    auto *item = new QStandardItem;
    model->appendRow(item);
    lstChannels->expand(item->index());
    return item;
}

void channelview::removeTopLevelItem(QStandardItem *item)
{
    if (!item)
        return;
    itemIds.remove(item);
    model->removeRow(item->row());
}

void channelview::markItem(QStandardItem *item, bool joined)
{
    QFont font = item->font();
    font.setWeight(joined ? QFont::Bold : QFont::Normal);
    font.setItalic(!joined);
    item->setFont(font);
}

QStandardItem *channelview::itemOf(const QByteArray &id) const
{
    // Searches the loaded entries in load order first. Entries added by subclasses exist only in
    // itemIds, so the second pass finds them in QMap key order, which is by pointer value. An
    // empty id matches any entry loaded without one.
    for (QStandardItem *item : items) {
        auto it = itemIds.constFind(item);
        if (it != itemIds.constEnd() && it.value() == id)
            return item;
    }
    for (auto it = itemIds.constBegin(); it != itemIds.constEnd(); ++it)
        if (it.value() == id)
            return it.key();
    return nullptr;
}

// Returns false for an unknown id. Otherwise it expands every ancestor so the joined channel can
// be seen.
bool channelview::markJoined(const QByteArray &channelId)
{
    QStandardItem *item = itemOf(channelId);
    if (!item)
        return false;
    markItem(item, true);
    for (QStandardItem *up = item->parent(); up; up = up->parent())
        lstChannels->expand(up->index());
    return true;
}

bool channelview::markLeft(const QByteArray &channelId)
{
    QStandardItem *item = itemOf(channelId);
    if (!item)
        return false;
    markItem(item, false);
    // Collapses ancestors from the nearest upward and stops at the first one that still holds
    // another joined (bold) leaf. That ancestor and everything above it stay open.
    for (QStandardItem *up = item->parent(); up; up = up->parent()) {
        if (hasBoldLeaf(up))
            break;
        lstChannels->collapse(up->index());
    }
    return true;
}

bool channelview::isBold(const QStandardItem *item)
{
    return item->font().weight() > QFont::Normal;
}

// Only leaves count: once an item has children, its own weight is ignored. A childless item
// answers with its own weight, so an empty category counts only if it is bold itself.
bool channelview::hasBoldLeaf(const QStandardItem *item)
{
    if (!item->hasChildren())
        return isBold(item);
    for (int row = 0; row < item->rowCount(); ++row)
        if (const QStandardItem *child = item->child(row))
            if (hasBoldLeaf(child))
                return true;
    return false;
}

// Builds the text anew from the plain name, so a second count replaces the first rather than
// adding to it. For example, name "Lobby" with count 5 shows "Lobby [5]". Unknown ids are ignored.
void channelview::setUserCount(const QByteArray &channelId, int count)
{
    QStandardItem *item = itemOf(channelId);
    if (!item)
        return;
    item->setText(elidedName(item->data(nameRole).toString()) + QStringLiteral(" [") + QString::number(count) +
                  QLatin1Char(']'));
}

QString channelview::fullText(const QStandardItem *item)
{
    // The shown text is the name, cut when long, and maybe a user count.
    const QString text = item->text();
    const QString name = item->data(nameRole).toString();
    const QString shown = elidedName(name);
    // For example, a long name shown cut plus " [3]" comes back as the whole name plus " [3]". A
    // text that does not start with the cut name, or an entry with no name, is returned as shown.
    if (name.isEmpty() || !text.startsWith(shown))
        return text;
    return name + text.midRef(shown.size());
}

void channelview::expandAll()
{
    lstChannels->expandAll();
}

void channelview::collapseAll()
{
    lstChannels->collapseAll();
}

void channelview::setHeaderVisible(bool visible)
{
    lstChannels->header()->setVisible(visible);
}

void channelview::resizeEvent(QResizeEvent *event)
{
    lstChannels->resize(event->size());
}

// Entries with an empty id (categories, loaded entries without an id, or an index with no item)
// and the id "XX" emit CategoryClicked. All other entries emit ChannelClicked with the id and the
// full text, user count included.
void channelview::on_lstChannels_doubleClicked(QModelIndex index)
{
    QStandardItem *item = model->itemFromIndex(index);
    const QByteArray id = item ? itemIds.value(item) : QByteArray();
    if (!id.isEmpty() && id != "XX")
        emit ChannelClicked(id, fullText(item).toUtf8());
    else
        emit CategoryClicked(index);
}

// ---- the personal tree -------------------------------------------------------

channelviewPersonal::channelviewPersonal(QWidget *parent) : channelview(parent)
{
    connect(lstChannels, &QTreeView::customContextMenuRequested, this,
            &channelviewPersonal::customContextMenuRequested);
}

channelviewPersonal::~channelviewPersonal()
{
    delete channelMenu;
    delete privateMenu;
}

void channelviewPersonal::setContext(pagecontext *pageContext)
{
    context = pageContext;
    reset();
}

void channelviewPersonal::reset()
{
    clear();
    privateIds.clear();
    customIds.clear();
    officialIds.clear();
    model->setHorizontalHeaderItem(0, new QStandardItem(QStringLiteral("Rooms")));
    // These pointers are cleared because clear has deleted their items. retranslate then recreates
    // the private and official categories; the custom one appears only with its first channel.
    privateCategory = nullptr;
    customCategory = nullptr;
    officialCategory = nullptr;
    retranslate();
}

void channelviewPersonal::retranslate()
{
    delete channelMenu;
    channelMenu = new menubuilder;
    channelMenu->addAction(translated(context, "CHAT_CHANNELS_LEAVE"), 0);
    delete privateMenu;
    privateMenu = new menubuilder;
    privateMenu->addAction(translated(context, "CHAT_PRIVATE_CLOSE"), 0);

    if (!privateCategory)
        privateCategory = addTopLevelItem();
    privateCategory->setText(translated(context, "CHAT_CHANNELS_PRIVATE"));
    // An empty top-level row goes in as a spacer, so the order is private, blank, official.
    if (!officialCategory) {
        addTopLevelItem();
        officialCategory = addTopLevelItem();
    }
    officialCategory->setText(translated(context, "CHAT_CHANNELS_OFFICIAL"));
    if (customCategory)
        customCategory->setText(translated(context, "CHAT_CHANNELS_CUSTOM"));
}

// Official channels go under the official category, the rest under the custom one, which is
// created with its own spacer row on first use. ids holds the category's channel ids in child-row
// order, so a position in ids also serves as a row number here and in removeRow.
void channelviewPersonal::addChannel(const QByteArray &channelId, const QByteArray &name, bool official)
{
    const QString text = QString::fromUtf8(name);
    QStandardItem *category;
    QList<QByteArray> *ids;
    if (official) {
        category = officialCategory;
        ids = &officialIds;
    } else {
        if (customIds.isEmpty() && !customCategory) {
            addTopLevelItem();
            customCategory = addTopLevelItem();
            customCategory->setText(translated(context, "CHAT_CHANNELS_CUSTOM"));
        }
        category = customCategory;
        ids = &customIds;
        // A custom channel of that name takes the new id (a re-join).
        for (int row = 0; row < category->rowCount(); ++row) {
            QStandardItem *entry = category->child(row);
            if (entry && equalsNoCaseText(entry->data(nameRole).toString(), text)) {
                itemIds.insert(entry, channelId);
                customIds[row] = channelId;
                return;
            }
        }
    }
    // The official category is null until retranslate first runs; a channel added before that is
    // dropped.
    if (!category)
        return;
    QStandardItem *entry = nullptr;
    // An id already listed keeps its row and only takes the new name. A row the map no longer
    // knows is left alone.
    const int row = ids->indexOf(channelId);
    if (row < 0) {
        ids->append(channelId);
        entry = new QStandardItem;
        itemIds.insert(entry, channelId);
        category->appendRow(entry);
    } else {
        entry = category->child(row);
        if (!entry || !itemIds.contains(entry))
            return;
    }
    entry->setData(text, nameRole);
    entry->setText(elidedName(text));
}

// Private chats are keyed by wire name, so names with the same wire name share one entry. Every
// private entry carries the id "whisper", so a double-click emits ChannelClicked with it.
void channelviewPersonal::addPrivate(const QByteArray &name)
{
    const QByteArray wire = toWireName(name);
    if (privateIds.contains(wire) || !privateCategory)
        return;
    privateIds.append(wire);
    const QString text = QString::fromUtf8(name);
    auto *entry = new QStandardItem(elidedName(text));
    entry->setData(text, nameRole);
    itemIds.insert(entry, "whisper");
    privateCategory->appendRow(entry);
}

// Keeps ids, itemIds and the category's rows in step. The map entry goes before removeRow deletes
// the item its key points to.
void channelviewPersonal::removeRow(QStandardItem *category, QList<QByteArray> &ids, int row)
{
    ids.removeAt(row);
    if (QStandardItem *entry = category->child(row))
        itemIds.remove(entry);
    category->removeRow(row);
}

void channelviewPersonal::removeChannel(const QByteArray &channelId)
{
    const int custom = customIds.indexOf(channelId);
    if (custom >= 0 && customCategory) {
        removeRow(customCategory, customIds, custom);
        if (customIds.isEmpty()) {
            // When the last custom channel goes, its category and the spacer above it are removed.
            // Example: rows private 0, blank 1, official 2, blank 3, custom 4 lose row 4, then row
            // 3.
            const int row = customCategory->row();
            model->removeRow(row);
            if (row > 0)
                model->removeRow(row - 1);
            customCategory = nullptr;
        }
    }
    // The official list is checked too, so an id listed in both lists leaves both.
    const int official = officialIds.indexOf(channelId);
    if (official >= 0 && officialCategory)
        removeRow(officialCategory, officialIds, official);
}

void channelviewPersonal::removePrivate(const QByteArray &name)
{
    const int row = privateIds.indexOf(toWireName(name));
    if (row < 0 || !privateCategory)
        return;
    removeRow(privateCategory, privateIds, row);
}

// Collects the private entry at chatId's position in privateIds and the entry itemOf finds,
// listing no entry twice. chatId is compared as given, so for a private chat it must already be
// the wire name.
QList<QStandardItem *> channelviewPersonal::entriesOf(const QByteArray &chatId) const
{
    QList<QStandardItem *> out;
    const int row = privateIds.indexOf(chatId);
    if (row >= 0 && privateCategory)
        if (QStandardItem *entry = privateCategory->child(row))
            out.append(entry);
    if (QStandardItem *entry = itemOf(chatId))
        if (!out.contains(entry))
            out.append(entry);
    return out;
}

void channelviewPersonal::setActivity(const QByteArray &chatId, bool active)
{
    for (QStandardItem *entry : entriesOf(chatId)) {
        QFont font = entry->font();
        font.setWeight(active ? QFont::Bold : QFont::Normal);
        entry->setFont(font);
    }
    if (!active)
        setHighlight(chatId, false);
}

void channelviewPersonal::setHighlight(const QByteArray &chatId, bool on)
{
    for (QStandardItem *entry : entriesOf(chatId))
        entry->setForeground(on ? QBrush(QColor(QStringLiteral("green")), Qt::SolidPattern) : QBrush());
}

void channelviewPersonal::customContextMenuRequested(QPoint point)
{
    // Acts on the current entry, not on the one under the point. Category and spacer rows have no
    // itemIds entry and get no menu.
    QStandardItem *entry = model->itemFromIndex(lstChannels->currentIndex());
    if (!entry || !itemIds.contains(entry))
        return;
    const QPoint global = lstChannels->mapToGlobal(point);
    const QByteArray name = entry->data(nameRole).toString().toUtf8();
    if (privateCategory && entry->parent() == privateCategory) {
        if (privateMenu->exec(global) != 0)
            return;
        int index = -1;
        // A chat the main window finds is closed through closeChannel; otherwise only its tree
        // entry goes.
        if (mainWindow && mainWindow->findChatIndex(toWireName(name), &index) && index >= 0)
            mainWindow->closeChannel(index);
        else
            removePrivate(name);
        return;
    }
    // Read before the menu runs: the entry may be gone when it returns.
    const QByteArray id = itemIds.value(entry);
    if (channelMenu->exec(global) != 0)
        return;
    int index = -1;
    if (mainWindow && mainWindow->findChannel(id) && mainWindow->findChatIndex(id, &index) && index >= 0)
        mainWindow->closeChannel(index);
    else
        removeChannel(id);
}
