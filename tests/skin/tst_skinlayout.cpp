#include "kvfile.h"
#include "prompts.h"
#include "skinfixture.h"
#include "skinlayout.h"
#include "testenv.h"

#include <QLabel>
#include <QTextEdit>
#include <QUiLoader>
#include <QtTest>

class tst_skinlayout : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void skinFileChoice_data();
    void skinFileChoice();
    void loadsInsertsAndDeletes();
    void installMovesNamedTopElementsOnly();
    void styleSheetsPointIntoTheSkinThatHeldThem();
    void ownEmptyConfigFallsBackToBase();
    void insertedFormsLoadNoPlugins();
    void elementNamesCannotLeaveTheSkin();
    void placeholders();
    void halfASizeKeepsTheOtherDimension();
    void missingFormGivesAnEmptyRoot();

private:
    testenv::Sandbox *box = nullptr;
    preferences *settings = nullptr;
    skinlayout *layout = nullptr;
    QWidget *host = nullptr;
    QWidget *container = nullptr;
    QString workingFolder;

    QStringList loadedNames() const;
    void loadPage()
    {
        layout->loadForm("page");
        layout->formWidth = 300;
        layout->formHeight = 200;
        layout->applyLayout();
    }
};

void tst_skinlayout::init()
{
    box = new testenv::Sandbox;
    // The client runs in its program folder; style-sheet urls rely on it.
    workingFolder = QDir::currentPath();
    QDir::setCurrent(box->file(QStringLiteral("program")));
    skinfixture::writeWorld(*box);
    settings = skinfixture::settingsWithSkin();
    layout = new skinlayout;
    layout->preferences = settings;
    host = new QWidget;
    container = new QWidget(host);
}

void tst_skinlayout::cleanup()
{
    delete host;
    delete layout;
    delete settings;
    skinlayout::setFormFolder(QString());
    QDir::setCurrent(workingFolder);
    delete box;
}

QStringList tst_skinlayout::loadedNames() const
{
    QStringList names;
    for (const QPointer<QWidget> &w : layout->loaded) {
        if (w)
            names << w->objectName();
    }
    return names;
}

void tst_skinlayout::skinFileChoice_data()
{
    QTest::addColumn<QByteArray>("skin");
    QTest::addColumn<QByteArray>("rel");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("base");

    QTest::newRow("own file") << QByteArray("Test") << QByteArray("/page/config.ini") << "skins/Test/page/config.ini"
                              << false;
    QTest::newRow("only in base") << QByteArray("Test") << QByteArray("/page/ok_inactive.png")
                                  << "skins/base/page/ok_inactive.png" << true;
    QTest::newRow("empty own file") << QByteArray("Test") << QByteArray("/plain/config.ini")
                                    << "skins/base/plain/config.ini" << true;
    QTest::newRow("nowhere") << QByteArray("Test") << QByteArray("/none.css") << "skins/base/none.css" << true;
    QTest::newRow("skin climbing out") << QByteArray("../skins/Test") << QByteArray("/page/config.ini")
                                       << "skins/base/page/config.ini" << true;
    QTest::newRow("skin with a folder") << QByteArray("Test/page") << QByteArray("/config.ini")
                                        << "skins/base/config.ini" << true;
    QTest::newRow("skin with a drive") << QByteArray("C:") << QByteArray("/x") << "skins/base/x" << true;
    QTest::newRow("skin with NUL") << QByteArray("Test\0x", 6) << QByteArray("/page/config.ini")
                                   << "skins/base/page/config.ini" << true;
    QTest::newRow("no skin") << QByteArray() << QByteArray("/page/config.ini") << "skins/base/page/config.ini" << true;
    QTest::newRow("file climbing out") << QByteArray("Test") << QByteArray("/../../Preferences") << QString() << true;
    QTest::newRow("backslashes") << QByteArray("Test") << QByteArray("/page\\..\\..\\x") << QString() << true;
}

void tst_skinlayout::skinFileChoice()
{
    QFETCH(QByteArray, skin);
    QFETCH(QByteArray, rel);
    QFETCH(QString, expected);
    QFETCH(bool, base);
    bool usedBase = !base;
    QCOMPARE(locateSkinFile(skin, rel, &usedBase), expected);
    QCOMPARE(usedBase, base);
    QCOMPARE(findSkinFile(skin, rel), expected);
}

void tst_skinlayout::loadsInsertsAndDeletes()
{
    loadPage();
    QCOMPARE(layout->skin, QByteArray("Test"));
    QVERIFY(!layout->formFailed);
    // The skin's elements come first, then the form's in tree order; the
    // deleted element and its child are gone from the registry.
    const QStringList names = loadedNames();
    QCOMPARE(names.mid(0, 2), QStringList({QStringLiteral("extra"), QStringLiteral("title")}));
    QVERIFY(names.indexOf(QStringLiteral("panel")) < names.indexOf(QStringLiteral("edit")));
    QVERIFY(!names.contains(QStringLiteral("gone")));
    QVERIFY(!names.contains(QStringLiteral("goneChild")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!layout->formRoot->findChild<QWidget *>(QStringLiteral("gone")));

    // The first "title" is the skin's: its width is what "$title.width" reads.
    QCOMPARE(layout->size(QStringLiteral("extra")).width(), 33);
    // config.ini wins over delete.ini; delete.ini's own keys count. Before
    // installing, "~width" is the loaded element's own width.
    QCOMPARE(layout->position(QStringLiteral("ok")).x(), 300 - 80 - 10);
    QCOMPARE(layout->position(QStringLiteral("slot")).x(), 7);
    // The picture beside the keys gives the size, from the base skin.
    QCOMPARE(layout->sizes.value(QStringLiteral("ok")), QSize(64, 24));
    // The base skin's config.ini is not read when the own one has keys.
    QVERIFY(!layout->sizes.contains(QStringLiteral("edit")));
}

void tst_skinlayout::installMovesNamedTopElementsOnly()
{
    loadPage();
    layout->install(host, container);
    QVERIFY(layout->installed);

    QLabel *title = qobject_cast<QLabel *>(layout->loadedElement(QStringLiteral("title")));
    QVERIFY(title);
    QCOMPARE(title->parentWidget(), container);
    // A key sets one coordinate of the stored point; before the form was
    // loaded the other one was unknown, so it is 0.
    QCOMPARE(title->pos(), QPoint(42, 0));
    QWidget *ok = layout->loadedElement(QStringLiteral("ok"));
    QCOMPARE(ok->parentWidget(), container);
    QCOMPARE(ok->geometry(), QRect(210, 0, 64, 24));
    // Deeper elements stay in their parent.
    QWidget *edit = layout->loadedElement(QStringLiteral("edit"));
    QCOMPARE(edit->parentWidget()->objectName(), QStringLiteral("panel"));
    QCOMPARE(edit->pos(), QPoint(5, 5));

    // Unnamed widgets and Qt's own are neither moved nor kept.
    for (QWidget *w : container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        QVERIFY(!w->objectName().isEmpty());
        QVERIFY(!w->objectName().startsWith(QLatin1String("qt_")));
    }
    QVERIFY(!loadedNames().contains(QString()));
    QVERIFY(!loadedNames().contains(QStringLiteral("qt_private")));

    // After installing, live geometry is found under the host.
    QCOMPARE(layout->position(QStringLiteral("panel")), QPoint(0, 40));
    // From now on the stored size (the picture's) counts.
    layout->formWidth = 500;
    layout->applyLayout();
    QCOMPARE(ok->x(), 500 - 64 - 10);
}

void tst_skinlayout::styleSheetsPointIntoTheSkinThatHeldThem()
{
    loadPage();
    layout->install(host, container);
    QCOMPARE(host->styleSheet(), QStringLiteral("QLabel { background-image: url(skins/base/images/bg.png); }\n"
                                                "QFrame { border-image: url~(x.png); }\n"
                                                "QPushButton { background-image: url(skins/Test/page/images/b.png); }\n"
                                                "QLineEdit { background-image: url(skins/Test/images/c.png); }\n"
                                                "QWidget#slot { background-image: url(); }\n"));

    // Only the helper's rules decide the folders; a url that climbs out is
    // emptied whatever its case or quotes.
    box->write(QStringLiteral("program/skins/Test/x.css"),
               QByteArray("a { b: URL('../../../y.png'); c: url(\"ok.png\"); }") + QByteArray(1, '\0') + "ignored");
    QCOMPARE(skinStyleSheet("Test", "/x.css", {}), QStringLiteral("a { b: URL(); c: url(\"ok.png\"); }"));
}

void tst_skinlayout::ownEmptyConfigFallsBackToBase()
{
    layout->loadForm("plain");
    layout->install(host, container);
    QCOMPARE(layout->loadedElement(QStringLiteral("lbl"))->pos(), QPoint(77, 0));
}

void tst_skinlayout::insertedFormsLoadNoPlugins()
{
    {
        QUiLoader stock;
        if (!stock.availableWidgets().contains(QStringLiteral("QQuickWidget")))
            QSKIP("no designer plugin for QQuickWidget on this machine");
    }
    // A skin asking for a widget that only a designer plugin can make.
    box->write(QStringLiteral("forms/quick.ui"), skinfixture::form("quick", QSize(50, 50), QByteArray()));
    box->write(QStringLiteral("program/skins/Test/quick/insert.ui"),
               skinfixture::form("insert", QSize(50, 50),
                                 skinfixture::widget("QQuickWidget", "view", QRect(0, 0, 10, 10)) +
                                     skinfixture::widget("QLabel", "note", QRect(0, 0, 10, 10))));
    QTest::ignoreMessage(QtWarningMsg, "\"QFormBuilder was unable to create a widget of the class 'QQuickWidget'.\"");
    QTest::ignoreMessage(QtWarningMsg, "Designer: The creation of a widget of the class '' failed.");
    layout->loadForm("quick");
    QVERIFY(layout->loadedElement(QStringLiteral("note")));
    for (const QPointer<QWidget> &w : layout->loaded)
        QVERIFY2(!w->inherits("QQuickWidget"), qPrintable(w->objectName()));
}

void tst_skinlayout::elementNamesCannotLeaveTheSkin()
{
    loadPage();
    QVERIFY(!layout->sizes.contains(QStringLiteral("../../../../x")));
    // A skin name that climbs out reads the base skin and inserts nothing.
    delete settings;
    settings = skinfixture::settingsWithSkin("../skins/Test");
    skinlayout other;
    other.preferences = settings;
    other.loadForm("page");
    QVERIFY(!other.loadedElement(QStringLiteral("extra")));
    QCOMPARE(other.position(QStringLiteral("title")), QPoint(11, 0));
}

void tst_skinlayout::placeholders()
{
    loadPage();
    layout->install(host, container);
    QWidget *slot = layout->loadedElement(QStringLiteral("slot"));
    QPointer<QWidget> placeholder = slot;
    auto *editor = new QTextEdit;
    QVERIFY(layout->replacePlaceholder(QStringLiteral("slot"), editor));
    QCOMPARE(editor->parentWidget(), container);
    QCOMPARE(editor->objectName(), QStringLiteral("slot"));
    QCOMPARE(editor->geometry(), QRect(7, 0, 30, 20));
    QCOMPARE(layout->loadedElement(QStringLiteral("slot")), editor);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!placeholder);
    // Later passes place the new widget like the element it replaced.
    layout->setPosition(QStringLiteral("slot"), QPoint(9, 9));
    layout->applyLayout();
    QCOMPARE(editor->pos(), QPoint(7, 9));

    // A placeholder deeper in the form is replaced inside its own parent.
    QWidget *panel = layout->loadedElement(QStringLiteral("panel"));
    auto *deep = new QLabel;
    QVERIFY(layout->replacePlaceholder(QStringLiteral("edit"), deep));
    QCOMPARE(deep->parentWidget(), panel);
    QCOMPARE(deep->geometry(), QRect(5, 5, 100, 20));

    // A name the skin deleted has no placeholder left.
    QLabel spare;
    QVERIFY(!layout->replacePlaceholder(QStringLiteral("gone"), &spare));
}

void tst_skinlayout::halfASizeKeepsTheOtherDimension()
{
    // Only a width: the element keeps the height its form gave it.
    box->write(QStringLiteral("forms/solo.ui"),
               skinfixture::form("solo", QSize(100, 100), skinfixture::widget("QLabel", "lbl", QRect(1, 2, 30, 10))));
    box->write(QStringLiteral("program/skins/Test/solo/config.ini"), "lbl.width = 55\n");
    layout->loadForm("solo");
    layout->install(host, container);
    QCOMPARE(layout->loadedElement(QStringLiteral("lbl"))->size(), QSize(55, 10));
    layout->applyLayout();
    QCOMPARE(layout->loadedElement(QStringLiteral("lbl"))->size(), QSize(55, 10));
}

void tst_skinlayout::missingFormGivesAnEmptyRoot()
{
    layout->loadForm("nosuchform");
    QVERIFY(layout->formFailed);
    QVERIFY(layout->formRoot);
    QVERIFY(layout->formRoot->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(layout->loaded.isEmpty());
    layout->install(host, container);
    QVERIFY(container->children().isEmpty());
}

QTEST_MAIN(tst_skinlayout)
#include "tst_skinlayout.moc"
