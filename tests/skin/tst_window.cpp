/*
 * Tests defwidget windows run by a widget_class controller that builds its page through a
 * pagecontext. Each page sets the context, loads a skin form, looks up the labels and buttons it
 * needs, and then runs the error check. The tests cover the start size and centring, skin sizes
 * for the window itself, restoring saved geometry, layout passes on resize, maximising when the
 * window is too big, the exit taken when children are missing, the linked toolbar button, events
 * that reach the controller, the text setters, fixed size and deletion. init() builds a sandbox,
 * moves the working folder into its program folder and writes the skin files; cleanup() deletes
 * the page before the context and settings, then restores the folders.
 */
#include "defwidget.h"
#include "imgbutton.h"
#include "pagecontext.h"
#include "platform.h"
#include "prompts.h"
#include "qmanager.h"
#include "skinfixture.h"
#include "skinlayout.h"
#include "testenv.h"
#include "widget_class.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

namespace {

// A page as every page is built: context, form, the children it needs,
// the error check.
class testpage : public widget_class {
public:
    // Name of the form that init() loads; build() changes it.
    QByteArray form = "page";
    QStringList labels{QStringLiteral("title")};
    QStringList buttons{QStringLiteral("ok")};
    // When set, closeEvent refuses the close, so the window stays open.
    bool ignoreClose = false;
    // Counters of the events that reach the controller, used to check which events are passed on.
    int closes = 0, hides = 0, resizes = 0;

    // The context is set before init(form), and checkUiError() runs only after every findElement()
    // lookup, so a missing child can be reported together with the form's name.
    void init(pagecontext *context) override
    {
        window->setContext(context);
        window->init(form);
        for (const QString &name : labels)
            window->findElement<QLabel>(name);
        for (const QString &name : buttons)
            window->findElement<QPushButton>(name);
        window->checkUiError();
        retranslate();
    }
    void retranslate() override {}
    void closeEvent(QCloseEvent *e) override
    {
        ++closes;
        if (ignoreClose)
            e->ignore();
    }
    void hideEvent(QHideEvent *) override { ++hides; }
    void resizeEvent(QResizeEvent *) override { ++resizes; }
};

} // namespace

class tst_window : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void plainWindowTakesFormSizeCentred();
    void skinSizeForThisWins();
    void savedGeometryIsRestored();
    void unusableSavedGeometryLeavesTheWindowAlone();
    void resizeLaysOutTwiceWithContainerAtOrigin();
    void sizeBeyondTheScreenMaximises();
    void missingChildrenEndTheProcessWithFailure();
    void toolbarButtonFollowsTheWindow();
    void eventsReachOnlyALinkedController();
    void textSetters();
    void fixedSize();
    void controllerDeletesItsWindow();

private:
    testenv::Sandbox *box = nullptr;
    preferences *settings = nullptr;
    pagecontext *context = nullptr;
    testpage *page = nullptr;
    QString workingFolder;

    // Forms other than "page" are expected to hold a label "lbl" and no required buttons. The
    // controller link is made before init so that events can reach the page.
    void build(const QByteArray &form = "page")
    {
        page = new testpage;
        page->form = form;
        if (form != "page") {
            page->labels = QStringList{QStringLiteral("lbl")};
            page->buttons.clear();
        }
        page->window = new defwidget;
        page->window->controller = page;
        page->init(context);
    }
    // The centring and maximising checks use the geometry of the primary screen.
    QRect screen() const { return QGuiApplication::primaryScreen()->geometry(); }
};

void tst_window::init()
{
    box = new testenv::Sandbox;
    workingFolder = QDir::currentPath();
    QDir::setCurrent(box->file(QStringLiteral("program")));
    skinfixture::writeWorld(*box);
    settings = skinfixture::settingsWithSkin();
    context = new pagecontext(nullptr, nullptr, settings);
}

void tst_window::cleanup()
{
    delete page;
    page = nullptr;
    delete context;
    delete settings;
    skinlayout::setFormFolder(QString());
    QDir::setCurrent(workingFolder);
    delete box;
}

void tst_window::plainWindowTakesFormSizeCentred()
{
    build();
    widget_base *w = page->window;
    QCOMPARE(w->objectName(), QStringLiteral("page"));
    QCOMPARE(w->size(), QSize(300, 200));
    const QRect s = screen();
    // Centred on the screen's midpoint using width-1 and height-1. With a screen of 0..1919 by
    // 0..1079 the expected point is (959-149, 539-99) = (810, 440).
    QCOMPARE(w->pos(), QPoint((s.left() + s.right()) / 2 - 299 / 2, (s.top() + s.bottom()) / 2 - 199 / 2));
    QCOMPARE(w->container->objectName(), QStringLiteral("containerwidget"));
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("title"))->parentWidget(), w->container);
    QVERIFY(w->styleSheet().contains(QLatin1String("skins/Test/page/images/b.png")));
    QVERIFY(!w->uiError);
}

void tst_window::skinSizeForThisWins()
{
    build("dialog");
    widget_base *w = page->window;
    QCOMPARE(w->size(), QSize(250, 120));
    QCOMPARE(w->layout->formWidth, 250);
    // The expected x is the form width minus 30 minus 5, so the label follows formWidth.
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("lbl"))->x(), 250 - 30 - 5);
    delete page;
    page = nullptr;

    // A skin that sizes one side only: the form keeps its other side.
    box->write(QStringLiteral("program/skins/Test/dialog/config.ini"), "this.height = 90\n");
    build("dialog");
    // A width of 400 here means the 250 seen earlier came from the skin config, since that file
    // now sets only the height.
    QCOMPARE(page->window->size(), QSize(400, 90));
}

void tst_window::savedGeometryIsRestored()
{
    QWidget probe;
    probe.setGeometry(100, 120, 350, 250);
    // Geometry saved under the form's name before the window exists is applied when the window is
    // built.
    QVERIFY(qmanager::writeWindowState(QStringLiteral("page"), probe.saveGeometry()));
    build();
    QCOMPARE(page->window->geometry(), QRect(100, 120, 350, 250));
}

void tst_window::unusableSavedGeometryLeavesTheWindowAlone()
{
    // A state file whose G value cannot be used; the window must keep the geometry of a fresh
    // defwidget.
    box->write(QStringLiteral("program/data/local/ui/page.cfg"), "1*1:1\r\nG = 00ff\r\n");
    const QRect untouched = defwidget().geometry();
    build();
    QCOMPARE(page->window->geometry(), untouched);
}

void tst_window::resizeLaysOutTwiceWithContainerAtOrigin()
{
    build("dialog");
    widget_base *w = page->window;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE(w->container->size(), QSize(250, 120));
    // The "passes" expression is read before and after the resize, so the difference counts the
    // layout passes that the resize causes.
    const int before = w->layout->evaluate(QStringLiteral("passes"), QString());
    w->resize(320, 200);
    QTRY_COMPARE(w->container->size(), QSize(320, 200));
    QCOMPARE(w->container->pos(), QPoint(0, 0));
    QCOMPARE(w->layout->evaluate(QStringLiteral("passes"), QString()) - before, 2);
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("lbl"))->x(), 320 - 30 - 5);
}

void tst_window::sizeBeyondTheScreenMaximises()
{
    build();
    widget_base *w = page->window;
    QTest::ignoreMessage(QtDebugMsg, "RESIZE WTF");
    // One pixel wider than the screen is enough to make the window maximise instead of taking that
    // size.
    w->resizeForm(QSize(screen().width() + 1, 100));
    QVERIFY(w->windowState() & Qt::WindowMaximized);
    // The check expects a plain arrow cursor after the maximising path.
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
    // The resize that follows fits the screen and is laid out.
    QTRY_COMPARE(w->container->size(), w->size());
}

void tst_window::missingChildrenEndTheProcessWithFailure()
{
    testenv::ScriptedPrompts prompts;
    QList<int> codes;
    // The handler records exit codes in place of ending the test process.
    platform::setExitHandler([&](int code) { codes << code; });
    page = new testpage;
    page->labels = QStringList{QStringLiteral("alpha"), QStringLiteral("title")};
    page->buttons = QStringList{QStringLiteral("beta")};
    page->window = new defwidget;
    // No controller is linked here, so this checks only the error path.
    page->init(context);
    QVERIFY(page->window->uiError);
    QCOMPARE(prompts.boxes(), (QList<QPair<QString, QString>>{
                                  {QStringLiteral("Error"), QStringLiteral("UI Load Error :: page :: beta")}}));
    // The error box opens without a parent window.
    QVERIFY(!prompts.last().hadParent);
    QCOMPARE(codes, QList<int>{2});
}

void tst_window::toolbarButtonFollowsTheWindow()
{
    // Images for all five button states are put in the base skin, which the button will read.
    for (const char *state : {"inactive", "hover", "pressed", "disabled", "deactivate"})
        skinfixture::image(*box, QStringLiteral("program/skins/base/main/images/buttonPage_%1.png").arg(state),
                           QSize(10, 10));
    imgbutton button;
    button.setImages("Test", "main", "buttonPage");
    build();
    page->window->setButton(&button);
    QVERIFY(button.windowButton);
    // With the custom close event on, closeEvent reaches the page, which can refuse the close.
    page->window->setCustomCloseEvent(true);
    page->ignoreClose = true;
    page->window->show();
    QVERIFY(button.toggled);
    // A close the page refuses leaves the window open, and the look with it.
    QVERIFY(!page->window->close());
    QVERIFY(page->window->isVisible());
    QCOMPARE(page->closes, 1);
    QVERIFY(button.toggled);
    page->ignoreClose = false;
    QVERIFY(page->window->close());
    QVERIFY(!button.toggled);
    page->window->show();
    QVERIFY(button.toggled);
    // A window that goes while open takes its look with it.
    delete page;
    page = nullptr;
    QVERIFY(!button.toggled);
    build();
    page->window->setButton(&button);

    page->window->setButtonEnabled(false);
    QVERIFY(!button.isEnabled());
}

void tst_window::eventsReachOnlyALinkedController()
{
    build();
    widget_base *w = page->window;
    // Without a controller the custom resize is refused with a debug message; the layout still
    // follows the resize, but the page counts nothing.
    w->controller = nullptr;
    QTest::ignoreMessage(QtDebugMsg, "[ERROR] [WIDGET_BASE] No callback set. Attempt to setCustomResizeEvent() with "
                                     "no callback initialized.");
    w->setCustomResizeEvent(true);
    QVERIFY(!w->customResize);
    w->show();
    w->resize(310, 210);
    QTRY_COMPARE(w->container->size(), QSize(310, 210));
    QCOMPARE(page->resizes, 0);

    w->controller = page;
    w->setCustomResizeEvent(true);
    w->setCustomHideEvent(true);
    w->resize(320, 220);
    // The resize event is delivered later, so the count is polled; hide() delivers its event at
    // once.
    QTRY_COMPARE(page->resizes, 1);
    w->hide();
    QCOMPARE(page->hides, 1);
}

void tst_window::textSetters()
{
    build();
    widget_base *w = page->window;
    w->setLabelText(QStringLiteral("title"), "TITLE_PAGE");
    // Setters take a translation key and show the text the context translates for it.
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("title"))->text(), context->translateText("TITLE_PAGE"));
    w->setButtonText(QStringLiteral("ok"), "BUTTON_OK");
    QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("ok"))->text(), context->translateText("BUTTON_OK"));
    // A missing child only warns.
    QTest::ignoreMessage(QtDebugMsg, "\u00b0WARNING\u00b0 - NON-EXISTANT UI ELEMENT: \"nope\"");
    // A missing child only logs a warning and does not set uiError.
    w->setCheckBoxText(QStringLiteral("nope"), "X");
    QVERIFY(!w->uiError);
}

void tst_window::fixedSize()
{
    build();
    // fixSize() pins the minimum and maximum size to the form size and tells the layout that the
    // window is not resizable, which its expressions can read.
    page->window->fixSize();
    QCOMPARE(page->window->minimumSize(), QSize(300, 200));
    QCOMPARE(page->window->maximumSize(), QSize(300, 200));
    QVERIFY(!page->window->layout->resizable);
    QCOMPARE(page->window->layout->evaluate(QStringLiteral("~is(resizable)"), QString()), 0);
}

void tst_window::controllerDeletesItsWindow()
{
    build();
    // Guarded pointers show that deleting the page removes both the window and the children it
    // holds.
    QPointer<widget_base> w = page->window;
    QPointer<QWidget> title = w->findChild<QLabel *>(QStringLiteral("title"));
    delete page;
    page = nullptr;
    QVERIFY(!w);
    QVERIFY(!title);
}

QTEST_MAIN(tst_window)
#include "tst_window.moc"
