// The library page: its three rows follow the window's width and stack
// from the skin's "appWidgets" place down.
#include "../signin/pagefixture.h"

#include "defwidget.h"
#include "keys.h"
#include "library.h"
#include "widget_base.h"

#include <QLabel>
#include <QtTest>

class tst_library : public QObject {
    Q_OBJECT
private slots:
    void rowsStackBelowTheFilterBar_data();
    void rowsStackBelowTheFilterBar();
};

void tst_library::rowsStackBelowTheFilterBar_data()
{
    QTest::addColumn<QByteArray>("skinConfig");
    QTest::addColumn<QPoint>("start");
    QTest::newRow("shipped skin") << QByteArray() << QPoint(0, 46);
    QTest::newRow("skin places the rows")
        << QByteArray("this.width = 640\nappWidgets.X = 7\nappWidgets.Y = 60\n") << QPoint(7, 60);
    // Nothing names the place: the rows start at the container's corner,
    // over the filter bar.
    QTest::newRow("no place named") << QByteArray("this.width = 640\n") << QPoint(0, 0);
}

void tst_library::rowsStackBelowTheFilterBar()
{
    QFETCH(QByteArray, skinConfig);
    QFETCH(QPoint, start);
    PageFixture fixture;
    QVERIFY(fixture.setUp());
    if (!skinConfig.isEmpty()) {
        QVERIFY(fixture.box.write(QStringLiteral("program/skins/Test/library/config.ini"), skinConfig));
        fixture.settings->setString(setting::CLIENT_SKIN, "Test");
    }
    library page;
    fixture.build(&page);
    page.window->setCustomResizeEvent(true);
    QCOMPARE(page.window->windowTitle(), QStringLiteral("Library"));
    QCOMPARE(page.rows.size(), 3);

    page.window->resize(800, 300);
    page.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.window));
    QCOMPARE(page.window->width(), 800);
    QPoint at = start;
    for (defwidget *row : page.rows) {
        QCOMPARE(row->parentWidget(), page.window->container);
        QVERIFY(row->isVisible());
        QCOMPARE(row->geometry(), QRect(at, QSize(800, 40)));
        // The row's own form follows its width.
        auto *comments = row->findChild<QLabel *>(QStringLiteral("lblComments"));
        QVERIFY(comments);
        QVERIFY(comments->geometry().right() < 800);
        at.ry() += 40;
    }
    QVERIFY(fixture.exitCodes.isEmpty());
}

QTEST_MAIN(tst_library)
#include "tst_library.moc"
