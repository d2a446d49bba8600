// Mouse events go through the window system, as a user's are, so the
// routing to the child under the pointer and the implicit grab of a press
// are part of what is tested.
#define QTEST_QPA_MOUSE_HANDLING

#include "imgbutton.h"
#include "keys.h"
#include "ovxwidget.h"
#include "pagecontext.h"
#include "platform.h"
#include "plugin_windowmanager.h"
#include "preferences.h"
#include "prompts.h"
#include "qmanager.h"
#include "skinlayout.h"
#include "testenv.h"
#include "widget_class.h"

#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <QtTest>

namespace {

// A 300 by 200 form with an "ok" button at (10, 10) and a label at (10, 50); init writes it as
// forms/testform.ui, and the frame sizes and positions the tests expect are built on these
// numbers.
const QByteArray testForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>testform</class>
 <widget class="QWidget" name="testform">
  <property name="geometry"><rect><x>0</x><y>0</y><width>300</width><height>200</height></rect></property>
  <widget class="QPushButton" name="ok">
   <property name="geometry"><rect><x>10</x><y>10</y><width>80</width><height>24</height></rect></property>
   <property name="text"><string>OK</string></property>
  </widget>
  <widget class="QLabel" name="caption">
   <property name="geometry"><rect><x>10</x><y>50</y><width>100</width><height>20</height></rect></property>
  </widget>
 </widget>
</ui>
)";

// Differs from the bar's built-in keys, so a test can tell which applied.
const QByteArray barConfig = "height = 28\n"
                             "this.height = 28\n"
                             "border.width = 4\n"
                             "border.height = 4\n"
                             "parent.X = 4\n"
                             "parent.Y = 28\n"
                             "title.X = 10\n"
                             "title.Y = 5\n"
                             "buttonExit.X = ~formwidth - ~width - 6\n"
                             "buttonExit.Y = 5\n"
                             "buttonMaximize.X = $buttonExit.X - ~width - 2\n"
                             "buttonMaximize.Y = $buttonExit.Y\n"
                             "buttonMinimize.X = $buttonMaximize.X - ~width - 2\n"
                             "buttonMinimize.Y = $buttonMaximize.Y\n";

// The page that runs in the frame: its close handling counts and may refuse.
class testpage : public widget_class {
public:
    // Counts every close event the page receives, refused or not; buttonsCloseAndMinimize expects
    // 1 and then 2.
    int closes = 0;
    // When set, the close event is ignored, so the exit button leaves the window shown.
    bool refuse = false;
    // Gives the window its context before it loads the testform form, then sets the title through
    // retranslate.
    void init(pagecontext *context) override
    {
        window->setContext(context);
        window->init("testform");
        retranslate();
    }
    // The title carries markup so frameSurroundsTheForm can check that the bar shows it as plain
    // text.
    void retranslate() override { window->setTitle(QStringLiteral("<b>Test</b> page")); }
    void closeEvent(QCloseEvent *event) override
    {
        ++closes;
        if (refuse)
            event->ignore();
    }
};

// Lets the window system catch up with a geometry change, so positions
// that tests map through the window land where they are meant to.
bool settled(QWidget *w)
{
    // True only once a native window exists and its geometry matches the widget's; callers poll it
    // with QTRY_VERIFY, since the window system applies geometry changes later.
    return w->windowHandle() && w->windowHandle()->geometry() == w->geometry();
}

// Top-left corner that centres a size on the primary screen, counting the screen's right and
// bottom edges inclusively. For a 0 to 1919 wide screen and a width of 308: 1919 / 2 - 307 / 2 =
// 959 - 153 = 806.
QPoint centred(const QSize &size)
{
    QRect s = QGuiApplication::primaryScreen()->geometry();
    return QPoint((s.left() + s.right()) / 2 - (size.width() - 1) / 2,
                  (s.top() + s.bottom()) / 2 - (size.height() - 1) / 2);
}

} // namespace

// Each test gets a fresh sandbox, prompt recorder, preferences and context from init, and opens
// its own framed page, so nothing carries over between tests.
class tst_ovxwidget : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void frameSurroundsTheForm();
    void formStaysUsableUnderTheFrame();
    void builtInBarWhenTheTitleBarFormIsMissing();
    void skinPlacesTheFormItself();
    void titleBarStyleSheets_data();
    void titleBarStyleSheets();
    void dragByTheTitleBar();
    void maximizeAndRestore();
    void gripResizes();
    void fixedSizeWindow();
    void oversizedWindowEndsUpMaximized();
    void buttonsCloseAndMinimize();
    void skinSizesAreBounded();
    void everyPageFormFitsInTheFrame_data();
    void everyPageFormFitsInTheFrame();

private:
    // Per-test folder tree; every file path below is resolved through it.
    testenv::Sandbox *box = nullptr;
    // Records message boxes in place of real ones, so a test can count error prompts.
    testenv::ScriptedPrompts *prompts = nullptr;
    preferences *prefs = nullptr;
    pagecontext *context = nullptr;
    testpage *page = nullptr;
    // Current directory from before init switched to the sandbox's program folder; cleanup
    // restores it.
    QString workingFolder;

    // Only valid after open(), which creates the page and its ovxwidget.
    ovxwidget *win() const { return static_cast<ovxwidget *>(page->window); }
    plugin_windowmanager *bar() const { return win()->frame; }
    void writePng(const QString &rel, QSize size);
    void writeButtons(const QString &name, QSize size, QSize disabled);
    void open(bool fixed = false);
    // QTest takes local positions, so a global target is mapped into the widget first.
    void moveTo(QWidget *target, const QPoint &global) { QTest::mouseMove(target, target->mapFromGlobal(global)); }
    // Runs every zero-delay call queued so far.
    void drainZeroTimers();
};

// Writes a solid picture under program/skins, creating any missing folders first so the save can
// succeed.
void tst_ovxwidget::writePng(const QString &rel, QSize size)
{
    QString path = box->file(QStringLiteral("program/skins/") + rel);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::darkRed);
    QVERIFY(image.save(path, "PNG"));
}

// Writes the four state pictures of one button; the disabled one may get its own size, so a test
// can see from the button's size which picture is shown.
void tst_ovxwidget::writeButtons(const QString &name, QSize size, QSize disabled)
{
    for (const char *state : {"inactive", "hover", "pressed", "disabled"})
        writePng(QStringLiteral("Test/windowmanager/images/%1_%2.png").arg(name, QLatin1String(state)),
                 qstrcmp(state, "disabled") == 0 ? disabled : size);
}

// The order matters: prompts are installed before any window can report, and the current directory
// points at the program folder before skins and style sheets are looked up.
void tst_ovxwidget::init()
{
    box = new testenv::Sandbox;
    prompts = new testenv::ScriptedPrompts;
    platform::setPrompts(prompts);
    // Style-sheet urls are relative to the program folder, where the
    // client runs.
    workingFolder = QDir::currentPath();
    QDir::setCurrent(box->file(QStringLiteral("program")));

    QVERIFY(box->write(QStringLiteral("forms/testform.ui"), testForm));
    // Runs before the copy below, which reads from the ":/ui" resource path.
    skinlayout::initFormResources();
    QFile::copy(QStringLiteral(":/ui/windowmanager.ui"), box->file(QStringLiteral("forms/windowmanager.ui")));
    // Forms are read from the sandbox for these tests; cleanup clears the folder again.
    skinlayout::setFormFolder(box->file(QStringLiteral("forms")));

    // The bar's keys for the Test skin; barConfig's numbers differ from the built-in ones.
    QVERIFY(box->write(QStringLiteral("program/skins/Test/windowmanager/config.ini"), barConfig));
    for (const char *name : {"buttonExit", "buttonMaximize", "buttonMinimize"})
        writePng(QStringLiteral("Test/windowmanager/%1_inactive.png").arg(QLatin1String(name)), QSize(16, 14));
    writeButtons(QStringLiteral("buttonExit"), QSize(16, 14), QSize(16, 14));
    // The maximise button's disabled picture is 15 by 13, so fixedSizeWindow can tell from its
    // size that it is disabled.
    writeButtons(QStringLiteral("buttonMaximize"), QSize(16, 14), QSize(15, 13));
    writeButtons(QStringLiteral("buttonMinimize"), QSize(16, 14), QSize(16, 14));
    // At 18 by 14 the restore pictures differ from the maximise ones, which maximizeAndRestore
    // checks through the button's size.
    writeButtons(QStringLiteral("buttonNormal"), QSize(18, 14), QSize(18, 14));

    prefs = new preferences;
    // Selects the Test skin whose files were written above.
    prefs->setString(setting::CLIENT_SKIN, "Test");
    context = new pagecontext(nullptr, nullptr, prefs);
}

// Undoes init in reverse: the page first, then the context and preferences it was set up with, and
// the directory change before the sandbox that holds it is deleted.
void tst_ovxwidget::cleanup()
{
    delete page;
    page = nullptr;
    delete context;
    context = nullptr;
    delete prefs;
    prefs = nullptr;
    skinlayout::setFormFolder(QString());
    QDir::setCurrent(workingFolder);
    // Unhooked before deletion, so nothing is left pointing at the freed recorder.
    platform::setPrompts(nullptr);
    delete prompts;
    prompts = nullptr;
    delete box;
    box = nullptr;
}

// Controller and custom close handling are set before init, so the exit button's close reaches
// testpage::closeEvent.
void tst_ovxwidget::open(bool fixed)
{
    page = new testpage;
    page->window = new ovxwidget;
    page->window->controller = page;
    page->window->setCustomCloseEvent(true);
    page->init(context);
    // Fixing after init fixes the size of the frame around the loaded form; fixedSizeWindow
    // expects 308 by 232.
    if (fixed)
        page->window->fixSize();
    page->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(page->window));
    // Waits until the window system has applied the geometry, so later mouse positions mapped
    // through the window land where intended.
    QTRY_VERIFY(settled(page->window));
}

// Zero-delay calls run in the order they were queued, so when this one has run, every earlier one
// has run too; QTRY_VERIFY processes events while it waits.
void tst_ovxwidget::drainZeroTimers()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    QTRY_VERIFY(ran);
}

void tst_ovxwidget::frameSurroundsTheForm()
{
    // A saved geometry is for plain windows only.
    QWidget other;
    other.setGeometry(10, 10, 200, 100);
    // A saved 200 by 100 geometry for testform, which the framed window must ignore: the size
    // checked below is the frame's and the position is centred.
    QVERIFY(qmanager::writeWindowState(QStringLiteral("testform"), other.saveGeometry()));
    open();

    QVERIFY(win()->windowFlags() & Qt::FramelessWindowHint);
    // Border 4 + form 300 + border 4 wide; bar 28 + form 200 + border 4 high, all from barConfig.
    QCOMPARE(win()->size(), QSize(4 + 300 + 4, 28 + 200 + 4));
    QCOMPARE(win()->pos(), centred(win()->size()));
    QCOMPARE(win()->container->geometry(), QRect(4, 28, 300, 200));
    QCOMPARE(win()->layout->formWidth, 300);
    QCOMPARE(win()->layout->formHeight, 200);
    // The bar spans the whole window width at the configured height.
    QCOMPARE(bar()->geometry(), QRect(0, 0, 308, 28));
    QCOMPARE(bar()->bg->size(), QSize(308, 28));
    QCOMPARE(win()->border->objectName(), QStringLiteral("border"));
    // The border widget covers the whole window, 308 by 232.
    QCOMPARE(win()->border->geometry(), QRect(0, 0, 308, 232));
    QVERIFY(win()->border->isVisible());
    // The grip: border size plus five pixels, in the bottom-right corner.
    QCOMPARE(win()->grip, QRect(308 - 9, 232 - 9, 9, 9));

    // Buttons right-aligned from the exit button, two pixels apart.
    QCOMPARE(bar()->exitButton->geometry(), QRect(308 - 16 - 6, 5, 16, 14));
    // Exit sits at 308 - 16 - 6 = 286, so maximise is at 286 - 16 - 2 = 268 and minimise at 268 -
    // 16 - 2 = 250.
    QCOMPARE(bar()->maximizeButton->geometry(), QRect(286 - 16 - 2, 5, 16, 14));
    QCOMPARE(bar()->minimizeButton->geometry(), QRect(268 - 16 - 2, 5, 16, 14));

    // The title is shown as the text it is, never as markup.
    QCOMPARE(win()->windowTitle(), QStringLiteral("<b>Test</b> page"));
    QVERIFY(bar()->title);
    QCOMPARE(bar()->title->text(), win()->windowTitle());
    QCOMPARE(bar()->title->textFormat(), Qt::PlainText);
    QCOMPARE(bar()->title->pos(), QPoint(10, 5));
    QCOMPARE(bar()->title->size(), bar()->title->sizeHint());
    // A correct skin must raise no error box.
    QCOMPARE(prompts->count(), 0);
}

void tst_ovxwidget::formStaysUsableUnderTheFrame()
{
    open();
    auto *ok = win()->findChild<QPushButton *>(QStringLiteral("ok"));
    QVERIFY(ok);
    // The form starts after the 4-pixel border and the 28-pixel bar: (4 + 10, 28 + 10).
    QCOMPARE(ok->mapTo(win(), QPoint(0, 0)), QPoint(4 + 10, 28 + 10));
    QSignalSpy clicked(ok, &QPushButton::clicked);
    // The click goes through the window system, so the frame must route it to the button
    // underneath.
    QTest::mouseClick(ok, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicked.count(), 1);
}

void tst_ovxwidget::builtInBarWhenTheTitleBarFormIsMissing()
{
    // Without the bar's form, loading fails and the built-in bar is used; barConfig's keys then
    // have no effect.
    QVERIFY(QFile::remove(box->file(QStringLiteral("forms/windowmanager.ui"))));
    open();
    QVERIFY(bar()->layout->formFailed);
    // Thirty pixels of bar, a five-pixel border, and the form where they
    // meet, whatever the skin's own title-bar keys said.
    QCOMPARE(bar()->barHeight(), 30);
    QCOMPARE(bar()->borderSize(), QSize(5, 5));
    // 5 + 300 + 5 by 30 + 200 + 5.
    QCOMPARE(win()->size(), QSize(5 + 300 + 5, 30 + 200 + 5));
    // A five-pixel border gives a ten-pixel grip.
    QCOMPARE(win()->grip, QRect(310 - 10, 235 - 10, 10, 10));
    QCOMPARE(win()->container->geometry(), QRect(5, 30, 300, 200));
    // Exit at 310 - 16 - 7 = 287, maximise at 287 - 16 - 2 = 269, minimise at 269 - 16 - 2 = 251.
    QCOMPARE(bar()->exitButton->pos(), QPoint(310 - 16 - 7, 7));
    QCOMPARE(bar()->maximizeButton->pos(), QPoint(287 - 16 - 2, 7));
    QCOMPARE(bar()->minimizeButton->pos(), QPoint(269 - 16 - 2, 7));
    QVERIFY(bar()->bg);
    QCOMPARE(bar()->bg->size(), QSize(310, 30));
    // The built-in bar has no title label, yet setTitle must still work on the window.
    QVERIFY(!bar()->title);
    win()->setTitle(QStringLiteral("no label"));
    QCOMPARE(win()->windowTitle(), QStringLiteral("no label"));
}

void tst_ovxwidget::skinPlacesTheFormItself()
{
    // The page's own skin keys move the form to (20, 40); the right and bottom borders stay at 4.
    QVERIFY(box->write(QStringLiteral("program/skins/Test/testform/config.ini"), "this.X = 20\nthis.Y = 40\n"));
    open();
    QCOMPARE(win()->container->geometry(), QRect(20, 40, 300, 200));
    QCOMPARE(win()->size(), QSize(20 + 300 + 4, 40 + 200 + 4));

    // Resizing keeps the form there.
    win()->resize(400, 300);
    // The form keeps its origin and takes the rest: 400 - 20 - 4 = 376 by 300 - 40 - 4 = 256.
    QCOMPARE(win()->container->geometry(), QRect(20, 40, 400 - 20 - 4, 300 - 40 - 4));
}

void tst_ovxwidget::titleBarStyleSheets_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("own skin") << QStringLiteral("Test");
    // The base skin's sheets are used when the chosen skin has none.
    QTest::newRow("base skin") << QStringLiteral("base");
    QTest::newRow("neither") << QString();
}

void tst_ovxwidget::titleBarStyleSheets()
{
    QFETCH(QString, folder);
    // The window's own sheet, which the bar must not take over as its own.
    QVERIFY(box->write(QStringLiteral("program/skins/Test/default.css"), "QLabel { color: red; }"));
    if (!folder.isEmpty()) {
        // The bar's sheet: plain url() resolves into windowmanager/images, url~() into the skin's
        // images folder, and a url that climbs out of the skin is dropped.
        QVERIFY(box->write(QStringLiteral("program/skins/%1/windowmanager/dynamic.css").arg(folder),
                           "#a { image: url(a.png); } #b { image: url~(b.png); } #x { image: url(../../../x.png); }"));
        // The page's sheet for the bar: plain url() resolves into the page's own images, url~w()
        // into windowmanager/images.
        QVERIFY(box->write(QStringLiteral("program/skins/%1/testform/windowmanager.css").arg(folder),
                           "#c { image: url(c.png); } #d { image: url~(d.png); } #e { image: url~w(e.png); }"));
    }
    open();
    const QString css = bar()->styleSheet();
    if (folder.isEmpty()) {
        QCOMPARE(css, QString());
        return;
    }
    // Paths start at "skins/" because init made the program folder current.
    const QString root = QStringLiteral("url(skins/") + folder;
    for (const QString &expected :
         {root + QStringLiteral("/windowmanager/images/a.png)"), root + QStringLiteral("/images/b.png)"),
          root + QStringLiteral("/testform/images/c.png)"), root + QStringLiteral("/images/d.png)"),
          root + QStringLiteral("/windowmanager/images/e.png)")}) {
        QVERIFY2(css.contains(expected), qPrintable(expected + QStringLiteral(" in ") + css));
    }
    // The bar's sheet comes first, the page's second; a url that climbs
    // out of the skin is dropped.
    QVERIFY(css.indexOf(QLatin1String("a.png")) < css.indexOf(QLatin1String("c.png")));
    QVERIFY(!css.contains(QLatin1String("x.png")));
    QVERIFY(!css.contains(QLatin1String("color: red")));
}

void tst_ovxwidget::dragByTheTitleBar()
{
    open();
    const QPoint start = win()->pos();
    // (150, 14) lies inside the 28-pixel bar and left of the buttons, which begin at 250.
    const QPoint grab = bar()->mapToGlobal(QPoint(150, 14));

    // Any button starts the drag.
    QTest::mousePress(bar(), Qt::RightButton, {}, bar()->mapFromGlobal(grab));
    QVERIFY(bar()->dragging);
    moveTo(bar(), grab + QPoint(10, 5));
    // The window follows the pointer by the same offset it moved from the press.
    QCOMPARE(win()->pos(), start + QPoint(10, 5));
    moveTo(bar(), grab + QPoint(13, 1));
    QCOMPARE(win()->pos(), start + QPoint(13, 1));
    QTest::mouseRelease(bar(), Qt::RightButton, {}, bar()->mapFromGlobal(grab + QPoint(13, 1)));
    QVERIFY(!bar()->dragging);

    // Without the wait the last move could be mapped against a stale window position.
    QTRY_VERIFY(settled(win()));
    moveTo(bar(), grab + QPoint(40, 40));
    // After the release, moving the pointer leaves the window where it was.
    QCOMPARE(win()->pos(), start + QPoint(13, 1));
}

void tst_ovxwidget::maximizeAndRestore()
{
    open();
    // Saved so the restore at the end can be compared against it.
    const QRect normal = win()->geometry();
    const QRect area = win()->screen()->availableGeometry();

    QTest::mouseClick(bar()->maximizeButton, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(bar()->maximized);
    QCOMPARE(win()->geometry(), area);
    QVERIFY(!win()->border->isVisible());
    QVERIFY(win()->layout->maximized);
    QVERIFY(bar()->layout->maximized);
    // The form takes the whole width below the bar.
    QCOMPARE(win()->container->geometry(), QRect(0, 28, area.width(), area.height() - 28));
    QCOMPARE(bar()->width(), area.width());
    QCOMPARE(bar()->exitButton->pos(), QPoint(area.width() - 16 - 6, 5));
    // The maximise button now shows the restore pictures.
    QCOMPARE(bar()->maximizeButton->size(), QSize(18, 14));
    // Laying the maximised frame out again gives the same area.
    bar()->updateFormRect(area.size());
    // Computing the form rectangle again for the maximised size gives the same result, so repeated
    // layouts do not drift.
    QCOMPARE(bar()->formRect, QRect(0, 28, area.width(), area.height() - 28));
    QTRY_VERIFY(settled(win()));

    // Neither dragging nor the grip moves a maximised window.
    const QPoint grab = bar()->mapToGlobal(QPoint(150, 14));
    QTest::mousePress(bar(), Qt::LeftButton, {}, bar()->mapFromGlobal(grab));
    moveTo(bar(), grab + QPoint(10, 10));
    QTest::mouseRelease(bar(), Qt::LeftButton, {}, bar()->mapFromGlobal(grab + QPoint(10, 10)));
    QCOMPARE(win()->geometry(), area);
    // Where the grip would be on a normal window; pressing there must not start a resize.
    QTest::mousePress(win(), Qt::LeftButton, {}, QPoint(area.width() - 2, area.height() - 2));
    QVERIFY(!win()->resizing);
    QTest::mouseRelease(win(), Qt::LeftButton, {}, QPoint(area.width() - 2, area.height() - 2));

    // A double click on the bar restores the exact place and size.
    QTest::mouseDClick(bar(), Qt::LeftButton, {}, QPoint(150, 14));
    QVERIFY(!bar()->maximized);
    QCOMPARE(win()->geometry(), normal);
    QVERIFY(win()->border->isVisible());
    QCOMPARE(win()->container->geometry(), QRect(4, 28, 300, 200));
    QCOMPARE(bar()->maximizeButton->size(), QSize(16, 14));
}

void tst_ovxwidget::gripResizes()
{
    open();
    // Inside the grip, which covers x 299 to 307 and y 223 to 231.
    const QPoint corner(305, 229);
    QCOMPARE(win()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(win(), QPoint(100, 100));
    QTest::mouseMove(win(), corner);
    QCOMPARE(win()->cursor().shape(), Qt::SizeFDiagCursor);
    // On the left border, outside the grip, the cursor returns to an arrow.
    QTest::mouseMove(win(), QPoint(2, 100));
    QCOMPARE(win()->cursor().shape(), Qt::ArrowCursor);

    // Only the left button takes the grip.
    QTest::mousePress(win(), Qt::RightButton, {}, corner);
    QVERIFY(!win()->resizing);
    QTest::mouseRelease(win(), Qt::RightButton, {}, corner);

    const QPoint global = win()->mapToGlobal(corner);
    QTest::mousePress(win(), Qt::LeftButton, {}, corner);
    QVERIFY(win()->resizing);
    moveTo(win(), global + QPoint(40, 30));
    // Dragging the corner by (40, 30) grows 308 by 232 to 348 by 262, and the form by the same
    // amount to 340 by 230.
    QCOMPARE(win()->size(), QSize(348, 262));
    QCOMPARE(win()->container->geometry(), QRect(4, 28, 340, 230));
    QCOMPARE(win()->layout->formWidth, 340);
    QCOMPARE(bar()->width(), 348);
    QCOMPARE(win()->grip, QRect(348 - 9, 262 - 9, 9, 9));
    QTest::mouseRelease(win(), Qt::LeftButton, {}, win()->mapFromGlobal(global + QPoint(40, 30)));
    QVERIFY(!win()->resizing);
    // Once the button is released, further pointer motion no longer resizes.
    moveTo(win(), global + QPoint(60, 60));
    QCOMPARE(win()->size(), QSize(348, 262));
}

void tst_ovxwidget::fixedSizeWindow()
{
    open(true);
    // Fixed at the frame around the form, not at the form alone.
    QCOMPARE(win()->minimumSize(), QSize(308, 232));
    QCOMPARE(win()->maximumSize(), QSize(308, 232));
    QCOMPARE(win()->container->geometry(), QRect(4, 28, 300, 200));
    QVERIFY(win()->fixed);
    QVERIFY(!win()->layout->resizable);
    QVERIFY(!bar()->layout->resizable);
    // A window that cannot be resized shows the maximise button as disabled, with the 15 by 13
    // picture.
    QCOMPARE(bar()->maximizeButton->state, QByteArray("disabled"));
    QCOMPARE(bar()->maximizeButton->size(), QSize(15, 13));

    // No grip.
    QTest::mousePress(win(), Qt::LeftButton, {}, QPoint(305, 229));
    QVERIFY(!win()->resizing);
    QTest::mouseRelease(win(), Qt::LeftButton, {}, QPoint(305, 229));
    QTest::mouseClick(bar()->maximizeButton, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(!bar()->maximized);

    // A double click only starts a drag.
    const QPoint global = bar()->mapToGlobal(QPoint(150, 14));
    const QPoint start = win()->pos();
    // Sent straight to the bar with sendEvent, so the event arrives as a double click and nothing
    // else.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(150, 14), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(bar(), &dbl);
    QVERIFY(!bar()->maximized);
    QVERIFY(bar()->dragging);
    // The pressed button is NoButton but the held buttons include the left one, as during a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(157, 16), QPointF(global + QPoint(7, 2)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(bar(), &move);
    QCOMPARE(win()->pos(), start + QPoint(7, 2));
    QCOMPARE(win()->size(), QSize(308, 232));

    // With no button held the drag is over, whether or not the release
    // reached the bar.
    QMouseEvent loose(QEvent::MouseMove, QPointF(170, 20), QPointF(global + QPoint(20, 6)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(bar(), &loose);
    QVERIFY(!bar()->dragging);
    QCOMPARE(win()->pos(), start + QPoint(7, 2));
}

void tst_ovxwidget::oversizedWindowEndsUpMaximized()
{
    // A 900 by 700 form makes a 908 by 732 frame; the test expects the screen's available area to
    // be smaller.
    QVERIFY(
        box->write(QStringLiteral("program/skins/Test/testform/config.ini"), "this.width = 900\nthis.height = 700\n"));
    open();
    const QRect area = win()->screen()->availableGeometry();
    QTRY_VERIFY(bar()->maximized);
    QCOMPARE(win()->geometry(), area);
    // The size the frame would have unmaximised is kept for restoring.
    QCOMPARE(bar()->normalSize, QSize(908, 732));
    QCOMPARE(win()->container->geometry(), QRect(0, 28, area.width(), area.height() - 28));
    QVERIFY(!bar()->dragging);
    // Restoring brings back a size the screen cannot show, so the bar
    // maximises again.
    QTest::mouseClick(bar()->maximizeButton, Qt::LeftButton, {}, QPoint(3, 3));
    // The restore schedules zero-delay work; draining it lets the bar maximise again before it is
    // checked.
    drainZeroTimers();
    QTRY_VERIFY(bar()->maximized);
    QCOMPARE(win()->geometry(), area);
    delete page;
    page = nullptr;

    // A fixed-size window cannot be maximised; it must not start a drag
    // with no button held either.
    open(true);
    drainZeroTimers();
    QVERIFY(!bar()->maximized);
    QVERIFY(!bar()->dragging);
    // Fixed at the full frame size even though it does not fit, and never maximised.
    QCOMPARE(win()->size(), QSize(908, 732));
}

void tst_ovxwidget::buttonsCloseAndMinimize()
{
    open();
    page->refuse = true;
    // The page refuses, so the close is counted but the window stays shown.
    QTest::mouseClick(bar()->exitButton, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(page->closes, 1);
    QVERIFY(win()->isVisible());

    page->refuse = false;
    // Accepted this time, the close hides the window.
    QTest::mouseClick(bar()->exitButton, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(page->closes, 2);
    QVERIFY(!win()->isVisible());

    // Shown again, since minimising needs a visible window.
    win()->show();
    QVERIFY(QTest::qWaitForWindowExposed(win()));
    QTest::mouseClick(bar()->minimizeButton, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(win()->isMinimized());
}

void tst_ovxwidget::skinSizesAreBounded()
{
    // Out-of-range keys: the checks below expect each to be clamped rather than taken as given.
    QVERIFY(box->write(QStringLiteral("program/skins/Test/windowmanager/config.ini"),
                       "height = 99999999\nthis.height = 99999999\nborder.width = 5000\nborder.height = -20\n"
                       "parent.X = -7\nparent.Y = 100000\n"));
    open();
    // 99999999 comes back as 256.
    QCOMPARE(bar()->barHeight(), 256);
    // A width of 5000 comes back as 64 and a height of -20 as 0.
    QCOMPARE(bar()->borderSize(), QSize(64, 0));
    // -7 becomes 0 and 100000 becomes 1024.
    QCOMPARE(bar()->formOrigin(), QPoint(0, 1024));
    QTRY_VERIFY(bar()->maximized);
    // 0 + 300 + 64 by 1024 + 200 + 0, more than the screen shows, so the window ends up maximised.
    QCOMPARE(bar()->normalSize, QSize(0 + 300 + 64, 1024 + 200 + 0));
    QCOMPARE(win()->geometry(), win()->screen()->availableGeometry());
}

void tst_ovxwidget::everyPageFormFitsInTheFrame_data()
{
    QTest::addColumn<QByteArray>("form");
    for (const char *form :
         {"connect", "login", "main", "register", "preferences", "channels", "acp_channel", "friends", "library",
          "servers", "profile", "edit_profile", "edit_account", "clans", "clanregister", "clanview", "clanedit"})
        QTest::newRow(form) << QByteArray(form);
}

void tst_ovxwidget::everyPageFormFitsInTheFrame()
{
    QFETCH(QByteArray, form);
    // The shipped skins' text files over the compiled-in forms.
    skinlayout::setFormFolder(QString());
    const QString skins = testenv::sourceDir() + QStringLiteral("/resources/skins");
    QDirIterator it(skins, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Keeps each file's place relative to the skins folder; QFile::copy does not overwrite,
        // which is harmless because every row starts in a fresh sandbox.
        const QString target = box->file(QStringLiteral("program/skins/") + QDir(skins).relativeFilePath(file));
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY(QFile::copy(file, target));
    }
    // The pictures are drawn at build time; stand-ins of the same names do.
    for (const char *name : {"buttonExit", "buttonMaximize", "buttonMinimize", "buttonNormal"}) {
        // Each button gets same-sized pictures in every state, so the checks below do not depend
        // on picture sizes.
        writePng(QStringLiteral("base/windowmanager/%1_inactive.png").arg(QLatin1String(name)), QSize(16, 14));
        for (const char *state : {"inactive", "hover", "pressed", "disabled"})
            writePng(
                QStringLiteral("base/windowmanager/images/%1_%2.png").arg(QLatin1String(name), QLatin1String(state)),
                QSize(16, 14));
    }
    // Picks one of the skins copied above by name.
    prefs->setString(setting::CLIENT_SKIN, "Daring Red");

    // A bare window with no page or controller: only its layout of the named form is checked here.
    ovxwidget window;
    window.setContext(context);
    window.init(form);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Zero-delay layout work has to finish before the geometry is compared.
    drainZeroTimers();
    QTRY_VERIFY(settled(&window));

    // Every key in the shipped skin must resolve, so no error box may have appeared.
    QCOMPARE(prompts->count(), 0);
    QCOMPARE(window.frame->width(), window.width());
    QCOMPARE(window.container->geometry(), window.frame->formRect);
    // The form must not reach up under the bar.
    QVERIFY(window.container->y() >= window.frame->barHeight());
    // The form was really loaded into the container, not left empty.
    QVERIFY(!window.container->findChildren<QWidget *>().isEmpty());
}

// Creates the application and runs each private slot, with init and cleanup around each one.
QTEST_MAIN(tst_ovxwidget)
#include "tst_ovxwidget.moc"
