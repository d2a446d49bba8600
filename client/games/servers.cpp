/*
 * Keeps the games table's rows in step with game entries: event 101 adds a row or updates it,
 * events 102, 103 and 106 remove it, and 104 updates its player count. The lists rowKeys,
 * rowChannels, rowAddresses, rowEntries and rowFromLan each hold one element per model row, in row
 * order, and a row is found by its key together with its rowFromLan flag. addressKeys pairs each
 * row's address with its key, and the ping worker pings an address from the row's arrival until no
 * pair for it remains. Its results come back through refreshPing. init must run first, since it
 * creates the model and the ping worker.
 */
#include "servers.h"

#include "appcore.h"
#include "channel.h"
#include "elidedtext.h"
#include "mainwindow.h"
#include "pagecontext.h"
#include "pingc.h"
#include "skinlayout.h"
#include "widget_base.h"

#include <QDebug>
#include <QHeaderView>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QTableView>

namespace {

// Both tables and the texts addRow takes share one order, so index i names the same column in
// each.
const char *const columnNames[5] = {"channel", "game", "name", "map", "players"};
const char *const labelKeys[5] = {"SERVERS_CHANNEL", "SERVERS_GAME", "SERVERS_NAME", "SERVERS_MAP", "SERVERS_PLAYERS"};

void log(const QByteArray &line)
{
    appcore::instance()->log(line);
}

// Cuts at the first zero byte and reads the rest as Latin-1: "ab\0cd" gives "ab", and text without
// a zero byte is kept whole.
QString latin1UpToNul(const QByteArray &text)
{
    const int nul = text.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? text : text.left(nul));
}

QString nameUpToNul(const QString &text)
{
    const int nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// For example, 3 players in 12 slots gives "3/12".
QString playersText(const gameentry &e)
{
    return QString::number(e.players) + QLatin1Char('/') + QString::number(e.slotCount);
}

} // namespace

servers::~servers()
{
    // pingc's destructor ends its event loop and waits for the thread.
    delete pinger;
    pinger = nullptr;
    // setModel gives the view no ownership of the model, so it is deleted here.
    delete model;
}

void servers::init(pagecontext *context)
{
    window->setContext(context);
    window->init("servers");
    table = window->findElement<QTableView>(QStringLiteral("tableLAN"));
    window->checkUiError();
    // Without the table, the model and pinger stay null; retranslate, setCell and apply check for
    // that.
    if (!table)
        return;
    table->setCornerButtonEnabled(false);
    // Resizes and shows of the viewport reach eventFilter, which refits the columns.
    table->viewport()->installEventFilter(this);
    pinger = new pingc;
    // The ping worker is a thread of its own, so its results are queued to this object's thread.
    connect(pinger, &pingc::newPing, this, &servers::refreshPing, Qt::QueuedConnection);
    pinger->start(QThread::NormalPriority);
    model = new QStandardItemModel;
    table->setModel(model);
    table->verticalHeader()->setSectionsMovable(false);
    model->insertColumns(0, 5);
    // Sets the header labels on the five columns just inserted.
    retranslate();
}

int servers::column(const QString &name) const
{
    // A skin may place a name anywhere; the table has five columns.
    const int x = window && window->layout ? window->layout->position(name).x() : 0;
    // A skin X of 7 gives column 4, a negative X gives 0, and without a layout every name maps to
    // column 0.
    return qBound(0, x, 4);
}

void servers::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_SERVERS"));
    if (!model)
        return;
    QStringList labels;
    for (int i = 0; i < 5; ++i)
        labels << QString();
    for (int i = 0; i < 5; ++i)
        labels[column(QLatin1String(columnNames[i]))] = window->context->translateText(labelKeys[i]);
    headerLabels = labels;
    model->setHorizontalHeaderLabels(headerLabels);
}

void servers::resizeEvent(QResizeEvent *event)
{
    // The window has laid its form out for the new size already; the
    // columns follow the viewport's own resize (eventFilter).
    qDebug() << "SERVERS RESIZE";
    qDebug() << "server :: resize -> " << event->size();
}

bool servers::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden table lays its viewport out only as it is shown, after the
    // window's resize has passed, and may narrow it once more without a
    // resize event before the show.
    if (table && watched == table->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fitColumns();
    return widget_class::eventFilter(watched, event);
}

void servers::fitColumns()
{
    if (!table || !model || !window->context)
        return;
    const QString players = window->context->translateText("SERVERS_PLAYERS");
    const QString game = window->context->translateText("SERVERS_GAME");
    const QString name = window->context->translateText("SERVERS_NAME");
    const QString map = window->context->translateText("SERVERS_MAP");
    const QString channelLabel = window->context->translateText("SERVERS_CHANNEL");
    // The two fixed columns are never narrower than their labels.
    const QHeaderView *header = table->horizontalHeader();
    const auto fixedWidth = [&](const QString &label, int width) {
        const int column = headerLabels.indexOf(label);
        // sectionSizeHint is the header's preferred width for the label; a label not found in
        // headerLabels keeps the given minimum.
        return column < 0 ? width : qMax(width, header->sectionSizeHint(column));
    };
    const int playersWidth = fixedWidth(players, 50);
    const int gameWidth = fixedWidth(game, 140);
    // The viewport leaves out the frame, the row header and the scroll bar.
    const int rest = table->viewport()->width() - playersWidth - gameWidth;
    // For a viewport of 800 with fixed widths of 50 and 140, rest is 610: the name column gets
    // 273, the map column 182 and the channel column 151. A negative rest gives 0 to each.
    const auto share = [rest](float f) { return qMax(0, int(double(f) * rest - 1.0)); };
    for (int i = 0; i < 5 && i < headerLabels.size(); ++i) {
        const QString &label = headerLabels.at(i);
        int width = 0;
        if (label == players)
            width = playersWidth;
        else if (label == game)
            width = gameWidth;
        else if (label == name)
            width = share(0.45f);
        else if (label == map)
            width = share(0.30f);
        else if (label == channelLabel)
            width = share(0.25f);
        table->setColumnWidth(i, width);
    }
}

void servers::applyGameEntry(const gameentry &entry, const QString &address, int)
{
    // The port is not used; these rows are not LAN-translation rows.
    apply(entry, address, false);
}

void servers::addGameEntries(const QList<gameentry> &entries, const QString &address, int)
{
    for (const gameentry &entry : entries)
        apply(entry, address, true);
}

void servers::removeChannelGames(const QString &channelId)
{
    // Going from the end keeps the indices still to visit valid as removals shift the rows. The
    // removal removes the first row with the same key and origin, which may not be row i, so the
    // size is checked again.
    for (int i = rowChannels.size() - 1; i >= 0; --i) {
        if (i >= rowChannels.size() || rowChannels.at(i) != channelId)
            continue;
        gameentry entry;
        // 102 is one of the removal events; the removal reads only the key, the address and the
        // origin.
        entry.event = 102;
        entry.key = rowKeys.at(i);
        apply(entry, rowAddresses.at(i), rowFromLan.at(i));
    }
}

bool servers::listsLocalPort(int port) const
{
    // LAN-translation rows use the local listener port as their key.
    return rowOf(port, true) >= 0;
}

int servers::rowOf(int key, bool fromLan) const
{
    for (int i = 0; i < rowKeys.size(); ++i) {
        if (rowKeys.at(i) == key && rowFromLan.at(i) == fromLan)
            return i;
    }
    return -1;
}

void servers::addRow(const QStringList &texts)
{
    QList<QStandardItem *> items;
    for (int i = 0; i < 5; ++i)
        items << nullptr;
    // texts come in columnNames order. When two names share a column, the earlier text keeps it:
    // with name and map both at X 2, the map text is dropped.
    for (int i = 0; i < 5 && i < texts.size(); ++i) {
        const int c = column(QLatin1String(columnNames[i]));
        if (!items.at(c))
            items[c] = new QStandardItem(elidedText(texts.at(i)));
    }
    // Two names a skin gives one column leave a column without a text.
    for (QStandardItem *&item : items) {
        if (!item)
            item = new QStandardItem;
    }
    model->appendRow(items);
}

void servers::setCell(int row, const QString &name, const QString &text)
{
    if (!model || row < 0 || row >= model->rowCount())
        return;
    // The model deletes the item this replaces.
    model->setItem(row, column(name), new QStandardItem(elidedText(text)));
}

void servers::apply(const gameentry &entry, const QString &address, bool fromLan)
{
    log("PARSING: " + QByteArray::number(entry.event));
    const int row = rowOf(entry.key, fromLan);
    switch (entry.event) {
    case 101: {
        // An update rewrites only the name, players and map cells; the channel and game cells and
        // rowEntries keep their first values.
        if (row >= 0) {
            qDebug() << "1a";
            qDebug() << "i: " << row;
            setCell(row, QStringLiteral("name"), nameUpToNul(entry.name));
            setCell(row, QStringLiteral("players"), playersText(entry));
            setCell(row, QStringLiteral("map"), latin1UpToNul(entry.map));
            qDebug() << "1b";
            return;
        }
        log("2a");
        log("2b");
        MainWindow *mw = mainWindow ? mainWindow : appcore::instance()->mainWindow;
        channel *tab = mw ? mw->findChannel(QByteArray::number(entry.channel)) : nullptr;
        // An entry whose channel has no open tab gets no row.
        if (!tab || !model)
            return;
        log("2c");
        const QString channelId = QString::number(entry.channel);
        rowChannels.append(channelId);
        rowAddresses.append(address);
        log("2c_1");
        rowKeys.append(entry.key);
        rowFromLan.append(fromLan);
        log("2c_2");
        // The lists grow before the model row is appended, so the new row's index matches in all
        // of them.
        rowEntries.append(entry);
        log("2c_3");
        addRow({elidedText(latin1UpToNul(tab->channelName()), maxShownName), latin1UpToNul(entry.product),
                nameUpToNul(entry.name), latin1UpToNul(entry.map), playersText(entry)});
        log("2c_4");
        addressKeys.insert(address, entry.key);
        // The worker is given the address again for each new row on it.
        if (pinger)
            pinger->addAddress(address);
        log("2d");
        return;
    }
    case 102:
    case 103:
    case 106: {
        if (row < 0)
            return;
        rowChannels.removeAt(row);
        rowKeys.removeAt(row);
        rowAddresses.removeAt(row);
        rowEntries.removeAt(row);
        rowFromLan.removeAt(row);
        if (model)
            model->removeRow(row);
        // Only the first pair holding the key is erased, whatever its address. The address stops
        // being pinged once it has no pair left.
        for (auto it = addressKeys.begin(); it != addressKeys.end(); ++it) {
            if (it.value() == entry.key) {
                addressKeys.erase(it);
                break;
            }
        }
        if (!addressKeys.contains(address) && pinger)
            pinger->removeAddress(address);
        return;
    }
    case 104:
        if (row >= 0)
            setCell(row, QStringLiteral("players"), playersText(entry));
        return;
    default:
        return;
    }
}

void servers::refreshPing(QString address, QString latency)
{
    // Rows are matched by key alone, from either origin. The latency goes to the column the skin
    // gives the name "latency".
    const QList<int> keys = addressKeys.values(address);
    for (int key : keys) {
        for (int i = 0; i < rowKeys.size(); ++i) {
            if (rowKeys.at(i) == key)
                setCell(i, QStringLiteral("latency"), latency);
        }
    }
}
