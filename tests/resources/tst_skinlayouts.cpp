// The shipped skin's layouts on the real forms, through the real layout
// engine: every window lays out without "UI Error" boxes, its elements stay
// inside the window at the skin's size and after the user enlarges it, lists
// stay inside the group boxes drawn around them, and the title bar's keys
// give the frame the geometry its pictures expect.
#include "defwidget.h"
#include "kvfile.h"
#include "platform.h"
#include "prompts.h"
#include "skinlayout.h"
#include "testenv.h"

#include <QDir>
#include <QtTest>

namespace {

QString programDir()
{
    return QStringLiteral(OVX_PROGRAM_DIR);
}

// Elements the engine moved into the window, as the window shows them.
QList<QWidget *> topElements(const widget_base &w)
{
    QList<QWidget *> out;
    for (const QPointer<QWidget> &e : w.layout->loaded)
        if (e && e->parentWidget() == w.container && !e->isHidden())
            out << e;
    return out;
}

} // namespace

class tst_skinlayouts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowsLayOut_data();
    void windowsLayOut();
    void titleBarGeometry();

private:
    QString previousDir;
};

void tst_skinlayouts::initTestCase()
{
    // The engine reads skins through the program folder and pictures
    // relative to the working folder, as the client runs there.
    platform::setProgramFolder(programDir());
    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(programDir()));
}

void tst_skinlayouts::cleanupTestCase()
{
    QDir::setCurrent(previousDir);
    platform::setProgramFolder(QString());
}

void tst_skinlayouts::windowsLayOut_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<QSize>("grow");
    // Pairs of a group box and the list it frames.
    QTest::addColumn<QStringList>("framed");
    const QSize fixed(0, 0), wider(240, 160), row(240, 0);
    const char *const fixedForms[] = {"connect",      "login", "register",     "preferences", "profile", "edit_profile",
                                      "edit_account", "clans", "clanregister", "clanedit",    "clanview"};
    for (const char *f : fixedForms)
        QTest::newRow(f) << QByteArray(f) << fixed << QStringList();
    const char *const resizable[] = {"main",     "dotachannel", "chatbase", "friends",
                                     "channels", "servers",     "library",  "acp_channel"};
    for (const char *f : resizable)
        QTest::newRow(f) << QByteArray(f) << wider << QStringList();
    QTest::newRow("dotagames") << QByteArray("dotagames") << wider
                               << QStringList{QStringLiteral("gGames"),  QStringLiteral("lstGames"),
                                              QStringLiteral("gOpen"),   QStringLiteral("lstOpenGames"),
                                              QStringLiteral("gSigned"), QStringLiteral("lstSigned")};
    QTest::newRow("library/application") << QByteArray("library/application") << row << QStringList();
}

void tst_skinlayouts::windowsLayOut()
{
    QFETCH(QByteArray, form);
    QFETCH(QSize, grow);
    QFETCH(QStringList, framed);
    testenv::ScriptedPrompts prompts;
    defwidget w;
    w.init(form); // no settings: the base skin
    QVERIFY(!w.layout->formFailed);
    // Every element a layout key names is one of the form (a misspelt name
    // would silently do nothing), or a name the page reads back.
    static const QHash<QByteArray, QStringList> readBack{
        {"servers",
         {QStringLiteral("channel"), QStringLiteral("game"), QStringLiteral("name"), QStringLiteral("map"),
          QStringLiteral("players")}},
        {"library", {QStringLiteral("appWidgets")}}};
    for (const QByteArray &key : w.layout->config->ordered.value(0)) {
        const int dot = key.indexOf('.');
        if (key.startsWith("var ") || dot < 0)
            continue;
        const QString element = QString::fromUtf8(key.left(dot));
        QVERIFY2(element == QLatin1String("this") || w.layout->loadedElement(element) ||
                     readBack.value(form).contains(element),
                 key.constData());
    }
    const QSize skinSize(w.layout->formWidth, w.layout->formHeight);
    QVERIFY(skinSize.width() > 0 && skinSize.height() > 0);

    for (const QSize &size : {skinSize, skinSize + grow}) {
        w.layout->formWidth = size.width();
        w.layout->formHeight = size.height();
        w.layout->applyLayout();
        const QList<QWidget *> elements = topElements(w);
        QVERIFY(!elements.isEmpty());
        for (QWidget *e : elements) {
            const QRect r = e->geometry();
            QVERIFY2(QRect(QPoint(0, 0), size).contains(r) && r.width() > 0 && r.height() > 0,
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                                    .arg(e->objectName())
                                    .arg(r.x())
                                    .arg(r.y())
                                    .arg(r.width())
                                    .arg(r.height())
                                    .arg(size.width())
                                    .arg(size.height())));
        }
        for (int i = 0; i + 1 < framed.size(); i += 2) {
            QWidget *box = w.layout->loadedElement(framed[i]);
            QWidget *list = w.layout->loadedElement(framed[i + 1]);
            QVERIFY(box && list);
            QVERIFY2(box->geometry().contains(list->geometry()), qPrintable(framed[i + 1]));
        }
    }
    QVERIFY2(prompts.boxes().isEmpty(), qPrintable(prompts.count() ? prompts.last().text : QString()));
}

// Frame of a skinned window: a bar as high as the form's "height" key, the
// buttons right-aligned in it at their pictures' sizes and in order, and
// the form area starting below the bar inside the border.
void tst_skinlayouts::titleBarGeometry()
{
    testenv::ScriptedPrompts prompts;
    skinlayout bar;
    bar.loadWindowManager("main");
    QVERIFY(!bar.formFailed);
    const int height = bar.formHeight;
    QVERIFY(height > 0);
    for (int width : {320, 800}) {
        bar.formWidth = width;
        bar.applyLayout();
        const QSize border = bar.size(QStringLiteral("border"));
        QVERIFY(border.width() > 0 && border.height() > 0);
        QCOMPARE(bar.position(QStringLiteral("parent")), QPoint(border.width(), height));
        int right = width;
        for (const char *name : {"buttonExit", "buttonMaximize", "buttonMinimize"}) {
            const QRect r(bar.position(QLatin1String(name)), bar.size(QLatin1String(name)));
            const QImage picture(
                findSkinFile(QByteArray(), QByteArray("/windowmanager/images/") + name + "_inactive.png"));
            QCOMPARE(r.size(), picture.size());
            QVERIFY2(r.right() < right && r.top() >= 0 && r.bottom() < height, name);
            right = r.left();
        }
        QVERIFY(right > 0);
    }
    QVERIFY(prompts.boxes().isEmpty());
}

QTEST_MAIN(tst_skinlayouts)
#include "tst_skinlayouts.moc"
