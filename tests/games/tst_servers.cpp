// The LAN games table: entries by code, skin-placed columns, widths, and
// the page's end with its ping worker.
#include "../signin/pagefixture.h"
#include "channel.h"
#include "gameentry.h"
#include "mainwindow.h"
#include "pingc.h"
#include "servers.h"
#include "skinlayout.h"
#include "widget_base.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

namespace {

// A channel tab that knows its name without a chat view.
struct NamedChannel : channel {
    // Returned by channelName, so rows can show a channel name without a real chat tab behind it.
    QByteArray name;
    QByteArray channelName() const override { return name; }
};

// A main window with only two channel tabs, ids 5 and 7, named Chan5 and Chan7. findChannel
// returns null for any other id, which is how entries for channel 9 find no tab.
struct Tabs : MainWindow {
    Tabs()
    {
        for (const char *id : {"5", "7"}) {
            auto *c = new NamedChannel;
            c->name = QByteArray("Chan") + id;
            tabs.insert(id, c);
        }
    }
    // The window owns the channels it created and deletes them with itself.
    ~Tabs() override { qDeleteAll(tabs); }
    channel *findChannel(const QByteArray &id) override { return tabs.value(id); }
    QMap<QByteArray, channel *> tabs;
};

// Builds one game update with only the fields the table reads. The product is always set, so the
// game column has text in every row.
gameentry entry(int event, int key, int channel = 0, const QString &name = QString(), int players = 0,
                int slotCount = 0, const QByteArray &map = QByteArray())
{
    gameentry e;
    e.event = event;
    e.key = key;
    e.channel = channel;
    e.name = name;
    e.players = players;
    e.slotCount = slotCount;
    e.map = map;
    e.product = "Warcraft III : The Frozen Throne";
    return e;
}

// Each row as "channel|name|map|players" read from the columns the skin
// gives those names.
QStringList rows(servers *page)
{
    QStringList out;
    for (int r = 0; r < page->model->rowCount(); ++r) {
        QStringList cells;
        for (const char *name : {"channel", "name", "map", "players"}) {
            // Columns are looked up by name, so the skin's order does not matter here; a missing
            // item reads as an empty string.
            QStandardItem *item = page->model->item(r, page->column(QLatin1String(name)));
            cells << (item ? item->text() : QString());
        }
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

// Lets lists of gameentry be stored in QTest data columns.
Q_DECLARE_METATYPE(gameentry)

class tst_servers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void entries_data();
    void entries();
    void hostedAndLanKeysDoNotCollide();
    void closingChannelRemovesItsRows();
    void skinPlacesColumns_data();
    void skinPlacesColumns();
    void columnsFitTheViewport_data();
    void columnsFitTheViewport();
    void deletingPageEndsWorker();

private:
    // Created in init and deleted in cleanup, so each test function starts from a new fixture,
    // window and page.
    PageFixture *fx = nullptr;
    Tabs *tabs = nullptr;
    servers *page = nullptr;
};

void tst_servers::init()
{
    fx = new PageFixture;
    QVERIFY(fx->setUp());
    tabs = new Tabs;
    page = new servers;
    // The page resolves channel ids to tab names through this window's findChannel.
    page->mainWindow = tabs;
    fx->build(page);
    QVERIFY(page->model);
}

void tst_servers::cleanup()
{
    // The page goes first because it points at tabs. deletingPageEndsWorker leaves page null, and
    // deleting null does nothing.
    delete page;
    delete tabs;
    delete fx;
    page = nullptr;
    tabs = nullptr;
    fx = nullptr;
}

void tst_servers::entries_data()
{
    // Each row feeds a sequence of updates to applyGameEntry and lists the rows expected
    // afterwards.
    QTest::addColumn<QList<gameentry>>("input");
    QTest::addColumn<QStringList>("expected");
    const gameentry add1 = entry(101, 11, 5, QStringLiteral("dota"), 3, 12, "DotA.w3x");
    const gameentry add2 = entry(101, 12, 7, QStringLiteral("tower"), 1, 8, "TD.w3x");
    // Code 101 adds a row under its key.
    QTest::newRow("add") << QList<gameentry>{add1} << QStringList{"Chan5|dota|DotA.w3x|3/12"};
    // A second 101 with the same key replaces that row's contents instead of adding another row.
    QTest::newRow("second 101 updates") << QList<gameentry>{add1, entry(101, 11, 5, QStringLiteral("dota2"), 5, 10,
                                                                        "New.w3x")}
                                        << QStringList{"Chan5|dota2|New.w3x|5/10"};
    // Channel 9 has no tab, so the add is dropped, and the later 104 for the same key finds no
    // row.
    QTest::newRow("no tab: dropped, later 104 ignored")
        << QList<gameentry>{entry(101, 13, 9, QStringLiteral("x"), 1, 2), entry(104, 13, 0, QString(), 7, 12)}
        << QStringList();
    // 104 updates only the counts, here 7 players of 12 slots.
    QTest::newRow("104 sets players") << QList<gameentry>{add1, entry(104, 11, 0, QString(), 7, 12)}
                                      << QStringList{"Chan5|dota|DotA.w3x|7/12"};
    // 102, 103 and 106 each remove the keyed row, leaving only the other one.
    for (int code : {102, 103, 106})
        QTest::newRow(qPrintable(QStringLiteral("%1 removes").arg(code)))
            << QList<gameentry>{add1, add2, entry(code, 11)} << QStringList{"Chan7|tower|TD.w3x|1/8"};
    // Removing or updating an unknown key, code 105 and code -1 all leave the table as it was.
    QTest::newRow("unknown key, 105 and others change nothing")
        << QList<gameentry>{add1, entry(102, 99), entry(105, 11), entry(-1, 11), entry(104, 98, 0, QString(), 1, 1)}
        << QStringList{"Chan5|dota|DotA.w3x|3/12"};
    // A name with an embedded NUL shows only the part before it.
    QTest::newRow("name cut at NUL") << QList<gameentry>{entry(101, 11, 5,
                                                               QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"),
                                                               1, 2, "m")}
                                     << QStringList{"Chan5|ab|m|1/2"};
}

void tst_servers::entries()
{
    QFETCH(QList<gameentry>, input);
    QFETCH(QStringList, expected);
    // Hosted updates pass an address and port 0.
    for (const gameentry &e : input)
        page->applyGameEntry(e, QStringLiteral("10.0.0.1"), 0);
    QCOMPARE(rows(page), expected);
    // Row keys, stored entries and address keys must stay in step with the visible rows, with no
    // leftovers from dropped or removed games.
    QCOMPARE(page->rowKeys.size(), expected.size());
    QCOMPARE(page->rowEntries.size(), expected.size());
    QCOMPARE(page->addressKeys.size(), expected.size());
}

void tst_servers::hostedAndLanKeysDoNotCollide()
{
    // A hosted game's key and a relayed LAN game's listener port can be the
    // same number; they are two games.
    page->applyGameEntry(entry(101, 12000, 5, QStringLiteral("hosted"), 1, 12), QStringLiteral("1.2.3.4"), 0);
    // The relayed LAN entry carries its address and listener port 12000, the same number as the
    // hosted game's key.
    page->addGameEntries({entry(101, 12000, 7, QStringLiteral("lan"), 2, 10)}, QStringLiteral("1.2.3.5"), 12000);
    // Neither entry has a map, which leaves the middle field empty.
    QCOMPARE(rows(page), QStringList({"Chan5|hosted||1/12", "Chan7|lan||2/10"}));
    // 104 and 106 sent through applyGameEntry touch only the hosted game.
    page->applyGameEntry(entry(104, 12000, 0, QString(), 9, 12), QString(), 0);
    page->applyGameEntry(entry(106, 12000), QString(), 0);
    QCOMPARE(rows(page), QStringList({"Chan7|lan||2/10"}));
    // The LAN game goes only through addGameEntries with its own address and port.
    page->addGameEntries({entry(102, 12000)}, QStringLiteral("1.2.3.5"), 12000);
    QVERIFY(rows(page).isEmpty());
}

void tst_servers::closingChannelRemovesItsRows()
{
    const QList<gameentry> adds = {entry(101, 1, 5, "a"), entry(101, 2, 7, "b"), entry(101, 3, 5, "c"),
                                   entry(101, 4, 7, "d"), entry(101, 5, 5, "e")};
    for (const gameentry &e : adds)
        page->applyGameEntry(e, QStringLiteral("h"), 0);
    page->addGameEntries({entry(101, 6, 5, "lan")}, QStringLiteral("l"), 6);
    // Closing tab 5 removes every row in that channel, the LAN one included, and the channel 7
    // rows keep their order.
    page->removeChannelGames(QStringLiteral("5"));
    QCOMPARE(rows(page), QStringList({"Chan7|b||0/0", "Chan7|d||0/0"}));
    QCOMPARE(page->rowKeys, QList<int>({2, 4}));
    QCOMPARE(page->addressKeys.size(), 2);
}

void tst_servers::skinPlacesColumns_data()
{
    QTest::addColumn<QList<int>>("xs"); // channel, game, name, map, players
    QTest::addColumn<QList<int>>("columns");
    // The x positions act as column indices, so channel and players swap ends.
    QTest::newRow("reversed ends") << QList<int>{4, 1, 2, 3, 0} << QList<int>{4, 1, 2, 3, 0};
    // Positions below 0 or above 4 are clamped into the five columns.
    QTest::newRow("out of range clamped") << QList<int>{-7, 1, 2, 3, 90} << QList<int>{0, 1, 2, 3, 4};
}

void tst_servers::skinPlacesColumns()
{
    QFETCH(QList<int>, xs);
    QFETCH(QList<int>, columns);
    const QStringList names = {"channel", "game", "name", "map", "players"};
    for (int i = 0; i < 5; ++i)
        page->window->layout->setPosition(names.at(i), QPoint(xs.at(i), 0));
    // The layout positions are applied here, before the entry is added.
    page->retranslate();
    page->applyGameEntry(entry(101, 1, 5, QStringLiteral("g"), 3, 12, "m"), QString(), 0);
    QCOMPARE(page->model->columnCount(), 5);
    const QStringList labels = {"Channel", "Game", "Name", "Map", "Players"};
    const QStringList texts = {"Chan5", "Warcraft III : The Frozen Throne", "g", "m", "3/12"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(page->column(names.at(i)), columns.at(i));
        // Both the header label and the cell must follow a moved column.
        QCOMPARE(page->model->horizontalHeaderItem(columns.at(i))->text(), labels.at(i));
        QCOMPARE(page->model->item(0, columns.at(i))->text(), texts.at(i));
    }
}

void tst_servers::columnsFitTheViewport_data()
{
    // Whether the window is resized before it is first shown.
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("width");
    QTest::newRow("shown") << false << 800;
    QTest::newRow("shown, narrow") << false << 520;
    QTest::newRow("resized while hidden") << true << 700;
}

void tst_servers::columnsFitTheViewport()
{
    QFETCH(bool, hidden);
    QFETCH(int, width);
    // As start-up builds the page; enough rows to fill the table.
    page->window->setCustomResizeEvent(true);
    // Forty rows are enough to need a vertical scroll bar, which narrows the viewport the columns
    // must fit into.
    for (int key = 1; key <= 40; ++key)
        page->applyGameEntry(entry(101, key, 5, QStringLiteral("game %1").arg(key), 3, 12, "map"), QString(), 0);
    // Shown rows get the resize while on screen; the hidden row gets it before the first show.
    if (!hidden) {
        page->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(page->window));
    }
    page->window->resize(width, 400);
    page->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(page->window));

    QTableView *table = page->table;
    QVERIFY(table->verticalScrollBar()->isVisible());
    const int viewport = table->viewport()->width();
    QHeaderView *header = table->horizontalHeader();
    // The fixed widths first, at least their labels' widths; the rest of the
    // viewport shared out.
    const auto widthOf = [&](const char *name) { return table->columnWidth(page->column(QLatin1String(name))); };
    const auto labelOf = [&](const char *name) { return header->sectionSizeHint(page->column(QLatin1String(name))); };
    // QTRY waits because the widths settle only after the resize reaches the view; the fixed
    // columns take 50 and 140 pixels, or their label hints when wider.
    QTRY_COMPARE(widthOf("players"), qMax(50, labelOf("players")));
    QCOMPARE(widthOf("game"), qMax(140, labelOf("game")));
    const int rest = viewport - widthOf("players") - widthOf("game");
    // For instance, a 780-pixel viewport with players at 50 and game at 140 leaves 590. Name
    // should then be about 266, map 177 and channel 148, each within 2 pixels.
    const QList<QPair<const char *, double>> shares = {{"name", 0.45}, {"map", 0.30}, {"channel", 0.25}};
    for (const auto &share : shares)
        QVERIFY2(qAbs(widthOf(share.first) - share.second * rest) <= 2, share.first);
    // Every column, the last one too, ends inside the viewport.
    for (int c = 0; c < 5; ++c)
        QVERIFY2(header->sectionViewportPosition(c) + header->sectionSize(c) <= viewport,
                 qPrintable(QStringLiteral("column %1 ends at %2 of %3")
                                .arg(c)
                                .arg(header->sectionViewportPosition(c) + header->sectionSize(c))
                                .arg(viewport)));
}

void tst_servers::deletingPageEndsWorker()
{
    // pinger is a QThread; it must be running before the page is deleted, or the check below would
    // mean nothing.
    QVERIFY(page->pinger);
    QTRY_VERIFY(page->pinger->isRunning());
    bool finished = false;
    // DirectConnection sets the flag in the emitting thread without needing an event loop turn, so
    // it is visible as soon as delete returns.
    connect(
        page->pinger, &QThread::finished, this, [&finished] { finished = true; }, Qt::DirectConnection);
    delete page;
    page = nullptr;
    // finished is already true right after delete, so the page's destructor waited for the worker
    // to end.
    QVERIFY(finished);
}

// QTEST_MAIN provides a GUI application, which the shown windows need.
QTEST_MAIN(tst_servers)
#include "tst_servers.moc"
