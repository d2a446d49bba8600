// The channel trees: the server's channel list and the personal tree.
#include "channelview.h"
#include "chatfixture.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

// Channel list names are plain hex of their bytes.
QByteArray hex(const char *s)
{
    return QByteArray(s).toHex();
}

// "name[id]" for each entry, children in parentheses, "*" for italic.
QString dump(const QStandardItem *item, const channelview &view)
{
    // An italic font is marked with "*". Only channel rows carry an id, so category rows show
    // none.
    QString out = item->text();
    if (item->font().italic())
        out += QLatin1Char('*');
    // The const_cast is needed because itemIds is keyed by non-const item pointers. value()
    // returns an empty id for rows that are not in the map.
    const QByteArray id = view.itemIds.value(const_cast<QStandardItem *>(item));
    if (!id.isEmpty())
        out += QLatin1Char('[') + QString::fromLatin1(id) + QLatin1Char(']');
    // Children are dumped recursively into parentheses, so a whole subtree reads on one line.
    if (item->rowCount()) {
        QStringList kids;
        for (int r = 0; r < item->rowCount(); ++r)
            kids << dump(item->child(r), view);
        out += QLatin1Char('(') + kids.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return out;
}

// Top-level rows are joined by single spaces.
QString dump(const channelview &view)
{
    QStringList top;
    for (int r = 0; r < view.model->rowCount(); ++r)
        top << dump(view.model->item(r), view);
    return top.join(QLatin1Char(' '));
}

} // namespace

// One ChatFixture is started for the whole class. Only personalRows uses its context and its
// queued prompt answers.
class tst_channeltrees : public QObject {
    Q_OBJECT
    ChatFixture *f = nullptr;

private slots:
    void initTestCase()
    {
        f = new ChatFixture;
        QVERIFY(f->start());
    }
    void cleanupTestCase() { delete f; }

    void channelList_data();
    void channelList();
    void joinedMarks();
    void doubleClicks();
    void personalRows();
};

// Each entry is "parent|hexname|id", separated by any run of whitespace; parent is an index into
// the entries, and an id makes the entry a channel. A parent that is negative, out of range, the
// entry itself or too large puts the entry at top level; a non-numeric parent counts as 0. For
// example, "-1|A 7|b|2 1|c|3" gives A alone, b at top level since 7 is out of range, and c under
// entry 1, which is b. Fields after the id, and entries with no bar such as "word", are ignored.
void tst_channeltrees::channelList_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("tree");
    QTest::newRow("category and channel")
        << "-1|" + hex("Cat") + " 0|" + hex("Chan") + "|17 word" << QStringLiteral("Cat(Chan*[17])");
    QTest::newRow("empty name") << QByteArray("-1|-l 0||5") << QStringLiteral("(*[5])");
    QTest::newRow("nested") << "-1|" + hex("A") + " 0|" + hex("B") + " 1|" + hex("c") + "|3 -1|" + hex("d") + "|4"
                            << QStringLiteral("A(B(c*[3])) d*[4]");
    QTest::newRow("non-numeric parent names entry 0")
        << "-1|" + hex("A") + " x|" + hex("b") + "|2" << QStringLiteral("A(b*[2])");
    QTest::newRow("non-numeric first parent is top-level") << "zz|" + hex("a") + "|1" << QStringLiteral("a*[1]");
    QTest::newRow("parent out of range") << "-1|" + hex("A") + " 7|" + hex("b") + "|2 1|" + hex("c") + "|3"
                                         << QStringLiteral("A b*[2](c*[3])");
    QTest::newRow("parent is itself") << "0|" + hex("a") + "|1" << QStringLiteral("a*[1]");
    QTest::newRow("negative parent") << "-5|" + hex("a") + "|1" << QStringLiteral("a*[1]");
    QTest::newRow("huge parent") << "99999999999|" + hex("a") + "|1" << QStringLiteral("a*[1]");
    QTest::newRow("blank runs") << "  -1|" + hex("a") + "\n\t 0|" + hex("b") + "|9|extra  "
                                << QStringLiteral("a(b*[9])");
}

// An earlier list is loaded first, so the comparison proves that loading replaces the tree rather
// than adding to it.
void tst_channeltrees::channelList()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, tree);
    channelviewAll view;
    view.loadChannelList("-1|" + hex("old") + " 0|" + hex("x") + "|1");
    view.loadChannelList(payload);
    QCOMPARE(dump(view), tree);
    QCOMPARE(view.model->horizontalHeaderItem(0)->text(), QStringLiteral("Channels"));
}

// markJoined and markLeft return false for an id that is not listed. Ancestors stay expanded while
// any joined channel lies under them and collapse only when the last one is left. A count of 0 is
// still shown as " [0]".
void tst_channeltrees::joinedMarks()
{
    channelviewAll view;
    view.loadChannelList("-1|" + hex("A") + " 0|" + hex("B") + " 1|" + hex("c") + "|3 1|" + hex("d") + "|4");
    QStandardItem *a = view.model->item(0);
    QStandardItem *b = a->child(0);
    QVERIFY(!view.markJoined("nope"));
    QVERIFY(view.markJoined("3"));
    QVERIFY(view.markJoined("4"));
    QVERIFY(view.isBold(b->child(0)));
    QVERIFY(view.lstChannels->isExpanded(a->index()) && view.lstChannels->isExpanded(b->index()));
    QVERIFY(view.markLeft("3"));
    QVERIFY(view.lstChannels->isExpanded(a->index()) && view.lstChannels->isExpanded(b->index()));
    QVERIFY(view.markLeft("4"));
    QVERIFY(!view.lstChannels->isExpanded(a->index()) && !view.lstChannels->isExpanded(b->index()));
    QVERIFY(b->child(1)->font().italic());
    view.setUserCount("4", 0);
    QCOMPARE(b->child(1)->text(), QStringLiteral("d [0]"));
}

// The entry "x" has the non-numeric id "XX", and a double-click on it emits CategoryClicked just
// like the click on category A does. Only b emits ChannelClicked, passing its id and its shown
// text including the count.
void tst_channeltrees::doubleClicks()
{
    channelviewAll view;
    view.loadChannelList("-1|" + hex("A") + " 0|" + hex("b") + "|7 0|" + hex("x") + "|XX");
    view.setUserCount("7", 3);
    QSignalSpy channel(&view, &channelview::ChannelClicked);
    QSignalSpy category(&view, &channelview::CategoryClicked);
    QStandardItem *a = view.model->item(0);
    for (QStandardItem *item : {a, a->child(0), a->child(1)})
        emit view.lstChannels->doubleClicked(item->index());
    QCOMPARE(channel.size(), 1);
    QCOMPARE(channel.at(0).at(0).toByteArray(), QByteArray("7"));
    QCOMPARE(channel.at(0).at(1).toByteArray(), QByteArray("b [3]"));
    QCOMPARE(category.size(), 2);
}

// A fresh personal tree has three rows, with an empty row between the two categories. The first
// custom channel adds another empty row and "Custom channels", while official channels go under
// the existing category.
void tst_channeltrees::personalRows()
{
    channelviewPersonal view;
    view.setContext(f->context.get());
    auto top = [&view] {
        QStringList rows;
        for (int r = 0; r < view.model->rowCount(); ++r)
            rows << view.model->item(r)->text();
        return rows;
    };
    const QStringList base{"Private chats", "", "Official channels"};
    QCOMPARE(top(), base);
    QCOMPARE(view.model->horizontalHeaderItem(0)->text(), QStringLiteral("Rooms"));

    view.addChannel("5", "mine", false);
    view.addChannel("6", "other", false);
    view.addChannel("1", "Lobby", true);
    QCOMPARE(top(), QStringList(base + QStringList{"", "Custom channels"}));
    QCOMPARE(view.customIds, (QList<QByteArray>{"5", "6"}));
    view.setUserCount("5", 2);
    QCOMPARE(view.customCategory->child(0)->text(), QStringLiteral("mine [2]"));
    // A custom channel of the same name takes the new id and keeps its count.
    view.addChannel("9", "MINE", false);
    QCOMPARE(view.customIds, (QList<QByteArray>{"9", "6"}));
    QCOMPARE(view.customCategory->child(0)->text(), QStringLiteral("mine [2]"));
    // An official channel joined again drops its count.
    view.setUserCount("1", 4);
    view.addChannel("1", "Lobby", true);
    QCOMPARE(view.officialCategory->child(0)->text(), QStringLiteral("Lobby"));

    // The custom category stays while channel 6 remains in it. Removing the last custom channel
    // drops both the category and its empty row and sets customCategory to null, whereas the
    // official category stays even when empty.
    view.removeChannel("9");
    QCOMPARE(top().size(), 5);
    view.removeChannel("6");
    QCOMPARE(top(), base);
    QVERIFY(!view.customCategory);
    view.removeChannel("1");
    QCOMPARE(view.officialCategory->rowCount(), 0);
    view.addChannel("8", "again", false);
    QCOMPARE(top(), QStringList(base + QStringList{"", "Custom channels"}));

    // Private names are matched case-insensitively for adding and removing, and setActivity and
    // setHighlight take the name in hex. Clearing the activity clears the bold font and the green
    // highlight together. Removing an unknown name does nothing.
    view.addPrivate("Bob");
    view.addPrivate("bob");
    QCOMPARE(view.privateCategory->rowCount(), 1);
    view.setActivity(QByteArray("bob").toHex(), true);
    QVERIFY(view.privateCategory->child(0)->font().bold());
    view.setHighlight(QByteArray("bob").toHex(), true);
    QCOMPARE(view.privateCategory->child(0)->foreground().color(), QColor(QStringLiteral("green")));
    view.setActivity(QByteArray("bob").toHex(), false);
    QVERIFY(!view.privateCategory->child(0)->font().bold());
    QCOMPARE(view.privateCategory->child(0)->foreground().style(), Qt::NoBrush);
    view.removePrivate("BOB");
    QCOMPARE(view.privateCategory->rowCount(), 0);
    view.removePrivate("nobody");

    // No menu on a category row.
    view.lstChannels->setCurrentIndex(view.privateCategory->index());
    // Prompt answers are consumed in order, so "Leave channel" is queued just before the menu that
    // reads it. The category row raises no menu at all. Leaving removes the row, and with it the
    // now empty custom category.
    view.customContextMenuRequested(QPoint());
    QCOMPARE(f->prompts.count(), 0);
    // Leaving a listed channel without a tab removes its row.
    view.lstChannels->setCurrentIndex(view.customCategory->child(0)->index());
    f->prompts.queueMenuChoice(QStringLiteral("Leave channel"));
    view.customContextMenuRequested(QPoint());
    QCOMPARE(top(), base);
}

QTEST_MAIN(tst_channeltrees)
#include "tst_channeltrees.moc"
