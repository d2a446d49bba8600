// The shipped data through the client's own code. With no settings file the
// client starts with the default skin and language: their colours and texts
// load. The shipped layouts on the real forms, through the real layout
// engine, in the base skin and in the default skin: every window lays out
// without "UI Error" boxes, its elements stay inside the window at the
// skin's size and after the user enlarges it, lists stay inside the group
// boxes drawn around them, and the title bar's keys give the frame the
// geometry its pictures expect.
#include "defwidget.h"
#include "keys.h"
#include "kvfile.h"
#include "langtable.h"
#include "pagecontext.h"
#include "platform.h"
#include "preferences.h"
#include "prompts.h"
#include "qmanager.h"
#include "skinlayout.h"
#include "testenv.h"

#include <memory>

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
    void defaultsLoad();
    void windowsLayOut_data();
    void windowsLayOut();
    void titleBarGeometry();

private:
    QString previousDir;
    std::unique_ptr<testenv::Sandbox> box;
    // The settings and language of a first start: no settings file.
    std::unique_ptr<preferences> settings;
    std::unique_ptr<langtable> language;
    std::unique_ptr<pagecontext> context;
};

void tst_skinlayouts::initTestCase()
{
    box = std::make_unique<testenv::Sandbox>();
    // The client reads its data through the program folder and pictures
    // relative to the working folder, as it runs there.
    platform::setProgramFolder(programDir());
    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(programDir()));
    QVERIFY(!QFile::exists(programDir() + QStringLiteral("/Preferences")));
    settings = std::make_unique<preferences>();
    language = std::make_unique<langtable>(settings.get());
    context = std::make_unique<pagecontext>(nullptr, language.get(), settings.get());
}

void tst_skinlayouts::cleanupTestCase()
{
    context.reset();
    language.reset();
    settings.reset();
    QDir::setCurrent(previousDir);
    box.reset();
}

void tst_skinlayouts::defaultsLoad()
{
    QCOMPARE(settings->getString(setting::CLIENT_SKIN), QByteArray("Daring Red"));
    // The default skin's colours, palette references resolved.
    QCOMPARE(settings->palette.size(), 2);
    for (int id = setting::COLOR_CHAT_JOINED; id <= setting::COLOR_FRIENDSLIST; ++id) {
        QByteArray colour("black");
        settings->resolveColor(colour, id);
        QVERIFY2(QColor::isValidColor(QString::fromLatin1(colour)) && colour != "black",
                 qPrintable(QString::number(id)));
    }
    // Every English text the language table holds translates.
    const QList<QByteArray> keys = language->store->orderedKeys;
    QVERIFY(keys.size() > 200);
    for (const QByteArray &key : keys)
        QVERIFY2(language->translate(key) != "#UNDEFINED", key.constData());
    QVERIFY(language->unusedKeys().isEmpty());
}

void tst_skinlayouts::windowsLayOut_data()
{
    QTest::addColumn<bool>("defaultSkin");
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<QSize>("grow");
    // Pairs of a group box and the list it frames.
    QTest::addColumn<QStringList>("framed");
    const QSize fixed(0, 0), wider(240, 160), row(240, 0);
    const QStringList games{QStringLiteral("gGames"),       QStringLiteral("lstGames"), QStringLiteral("gOpen"),
                            QStringLiteral("lstOpenGames"), QStringLiteral("gSigned"),  QStringLiteral("lstSigned")};
    const struct {
        const char *form;
        QSize grow;
        QStringList framed;
    } forms[] = {
        {"connect", fixed, {}},      {"login", fixed, {}},        {"register", fixed, {}},
        {"preferences", fixed, {}},  {"profile", fixed, {}},      {"edit_profile", fixed, {}},
        {"edit_account", fixed, {}}, {"clans", fixed, {}},        {"clanregister", fixed, {}},
        {"clanedit", fixed, {}},     {"clanview", fixed, {}},     {"main", wider, {}},
        {"dotachannel", wider, {}},  {"chatbase", wider, {}},     {"friends", wider, {}},
        {"channels", wider, {}},     {"servers", wider, {}},      {"library", wider, {}},
        {"acp_channel", wider, {}},  {"dotagames", wider, games}, {"library/application", row, {}},
    };
    for (bool defaultSkin : {false, true})
        for (const auto &f : forms)
            QTest::addRow("%s/%s", defaultSkin ? "default skin" : "base", f.form)
                << defaultSkin << QByteArray(f.form) << f.grow << f.framed;
}

void tst_skinlayouts::windowsLayOut()
{
    QFETCH(bool, defaultSkin);
    QFETCH(QByteArray, form);
    QFETCH(QSize, grow);
    QFETCH(QStringList, framed);
    testenv::ScriptedPrompts prompts;
    defwidget w;
    // Without settings the engine takes the base skin.
    w.setContext(defaultSkin ? context.get() : nullptr);
    w.init(form);
    QVERIFY(!w.layout->formFailed);
    QCOMPARE(w.layout->skin, defaultSkin ? QByteArray("Daring Red") : QByteArray());
    // The default skin brings its own look: its style sheet is the one in use.
    if (defaultSkin)
        QVERIFY(w.styleSheet().contains(QLatin1String("skins/Daring Red/images/")));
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
