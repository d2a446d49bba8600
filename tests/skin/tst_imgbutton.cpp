// Mouse events go through the window system, as a user's clicks do, so the
// implicit grab of a press is part of what is tested.
#define QTEST_QPA_MOUSE_HANDLING

#include "imgbutton.h"
#include "platform.h"
#include "testenv.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// Each state's picture has its own size, so the button's size tells which
// picture it shows.
const QList<QPair<QByteArray, QSize>> baseStates = {
    {"inactive", QSize(20, 10)}, {"hover", QSize(21, 11)},      {"pressed", QSize(22, 12)},
    {"disabled", QSize(23, 13)}, {"deactivate", QSize(24, 14)},
};

bool writeImage(const testenv::Sandbox &box, const QString &rel, QSize size)
{
    QString path = box.file(QStringLiteral("program/") + rel);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image.save(path, "PNG");
}

} // namespace

class tst_imgbutton : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void picturesComeFromTheSkinWithBaseFallback();
    void clickInsideTogglesAndTriggersOnce();
    void pressMoveOutReleaseOutsideDoesNothing();
    void hoverAndPressedFollowThePointer();
    void toggleTwiceRestoresEveryPicture();
    void buttonWithoutDeactivatePictureNeverToggles();
    void disabledButtonIgnoresTheMouse();
    void cursorCheckReturnsToInactiveWhenThePointerLeftUnseen();
    void windowButtonOnlyTriggersUntilReleasedByOwner();
    void plainButtonTriggersWithoutToggling();
    void sameStateIsNotReloaded();

private:
    testenv::Sandbox *box = nullptr;
    QWidget *host = nullptr;
    imgbutton *button = nullptr;

    QPoint inside() const { return button->mapTo(host, QPoint(3, 3)); }
    QPoint outside() const { return QPoint(150, 150); }
    // The button's cursor check reads the pointer's position, so every
    // event moves the pointer too; a slow machine then sees what a user's
    // screen would show.
    void pointAt(QPoint p) { QCursor::setPos(host->mapToGlobal(p)); }
    void moveTo(QPoint p)
    {
        pointAt(p);
        QTest::mouseMove(host, p);
    }
    void press(QPoint p)
    {
        pointAt(p);
        QTest::mousePress(host, Qt::LeftButton, {}, p);
    }
    void release(QPoint p)
    {
        pointAt(p);
        QTest::mouseRelease(host, Qt::LeftButton, {}, p);
    }
    void click(QPoint p)
    {
        pointAt(p);
        QTest::mouseClick(host, Qt::LeftButton, {}, p);
    }
    // A move to where the pointer already is reports nothing, so come from
    // outside.
    void hover()
    {
        moveTo(outside());
        moveTo(inside());
    }
    QString workingFolder;
};

void tst_imgbutton::init()
{
    box = new testenv::Sandbox;
    // The client runs in its program folder; style-sheet urls rely on it.
    workingFolder = QDir::currentPath();
    QDir::setCurrent(box->file(QStringLiteral("program")));
    for (const auto &s : baseStates)
        QVERIFY(writeImage(*box, QStringLiteral("skins/base/main/images/buttonFriends_%1.png").arg(QString(s.first)),
                           s.second));
    QCursor::setPos(-500, -500);
    host = new QWidget;
    host->resize(200, 200);
    button = new imgbutton(host);
    button->move(40, 40);
    button->setImages("Red", "main", "buttonFriends");
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host));
}

void tst_imgbutton::cleanup()
{
    delete host;
    host = nullptr;
    button = nullptr;
    QDir::setCurrent(workingFolder);
    delete box;
    box = nullptr;
}

void tst_imgbutton::picturesComeFromTheSkinWithBaseFallback()
{
    QCOMPARE(button->state, QByteArray("inactive"));
    QCOMPARE(button->size(), QSize(20, 10));
    QCOMPARE(button->inner->size(), QSize(20, 10));
    QCOMPARE(button->styleSheet(),
             QStringLiteral("background-image: url(skins/base/main/images/buttonFriends_inactive.png);"));

    // The own skin's picture wins once it exists and is not empty.
    QVERIFY(writeImage(*box, QStringLiteral("skins/Red/main/images/buttonFriends_inactive.png"), QSize(30, 30)));
    button->refresh();
    QCOMPARE(button->size(), QSize(30, 30));
    QVERIFY(button->styleSheet().contains(QLatin1String("skins/Red/main/images/buttonFriends_inactive.png")));
    QVERIFY(box->write(QStringLiteral("program/skins/Red/main/images/buttonFriends_inactive.png"), QByteArray()));
    button->refresh();
    QCOMPARE(button->size(), QSize(20, 10));

    // A picture missing in both skins leaves a button of no size.
    button->setStateImage(QStringLiteral("hover"), "/main/images/nothing.png");
    button->setState("hover");
    QCOMPARE(button->size(), QSize(0, 0));
}

void tst_imgbutton::clickInsideTogglesAndTriggersOnce()
{
    QSignalSpy triggered(button, &imgbutton::triggered);
    press(inside());
    QCOMPARE(button->state, QByteArray("pressed"));
    release(inside());
    QCOMPARE(triggered.count(), 1);
    QVERIFY(button->toggled);
    // Toggled, the hover state shows what was the pressed picture.
    QCOMPARE(button->state, QByteArray("hover"));
    QCOMPARE(button->size(), QSize(22, 12));
}

void tst_imgbutton::pressMoveOutReleaseOutsideDoesNothing()
{
    QSignalSpy triggered(button, &imgbutton::triggered);
    press(inside());
    moveTo(outside());
    QCOMPARE(button->state, QByteArray("inactive"));
    release(outside());
    QCOMPARE(triggered.count(), 0);
    QVERIFY(!button->toggled);
    QCOMPARE(button->state, QByteArray("inactive"));
    QVERIFY(!button->pressed);
}

void tst_imgbutton::hoverAndPressedFollowThePointer()
{
    hover();
    QCOMPARE(button->state, QByteArray("hover"));
    QVERIFY(button->timer->isActive());
    press(inside());
    QCOMPARE(button->state, QByteArray("pressed"));
    QVERIFY(!button->timer->isActive());
    moveTo(outside());
    QCOMPARE(button->state, QByteArray("inactive"));
    // Back in with the button still down: pressed again.
    moveTo(inside());
    QCOMPARE(button->state, QByteArray("pressed"));
    release(inside());
}

void tst_imgbutton::toggleTwiceRestoresEveryPicture()
{
    const QMap<QString, QByteArray> before = button->stateImages;
    button->toggle();
    QCOMPARE(button->stateImages.value(QStringLiteral("inactive")), before.value(QStringLiteral("hover")));
    QCOMPARE(button->stateImages.value(QStringLiteral("hover")), before.value(QStringLiteral("pressed")));
    QCOMPARE(button->stateImages.value(QStringLiteral("pressed")), before.value(QStringLiteral("deactivate")));
    QCOMPARE(button->stateImages.value(QStringLiteral("deactivate")), before.value(QStringLiteral("inactive")));
    QCOMPARE(button->stateImages.value(QStringLiteral("disabled")), before.value(QStringLiteral("disabled")));
    // The size follows the current state's new picture.
    QCOMPARE(button->size(), QSize(21, 11));
    button->toggle();
    QCOMPARE(button->stateImages, before);
    QVERIFY(!button->toggled);
    QCOMPARE(button->size(), QSize(20, 10));
}

void tst_imgbutton::buttonWithoutDeactivatePictureNeverToggles()
{
    QVERIFY(QFile::remove(box->file(QStringLiteral("program/skins/base/main/images/buttonFriends_deactivate.png"))));
    QSignalSpy triggered(button, &imgbutton::triggered);
    click(inside());
    QCOMPARE(triggered.count(), 1);
    QVERIFY(!button->toggled);
    QCOMPARE(button->state, QByteArray("hover"));
    QCOMPARE(button->size(), QSize(21, 11));
}

void tst_imgbutton::disabledButtonIgnoresTheMouse()
{
    hover();
    QVERIFY(button->timer->isActive());
    button->setActive(false);
    QCOMPARE(button->state, QByteArray("disabled"));
    QCOMPARE(button->size(), QSize(23, 13));

    QSignalSpy triggered(button, &imgbutton::triggered);
    press(inside());
    moveTo(inside() + QPoint(1, 1));
    release(inside());
    QCOMPARE(triggered.count(), 0);
    QCOMPARE(button->state, QByteArray("disabled"));
    QVERIFY(!button->pressed);
    // The running timer stops at its next check.
    QTRY_VERIFY(!button->timer->isActive());

    button->setActive(true);
    QCOMPARE(button->state, QByteArray("inactive"));
}

void tst_imgbutton::cursorCheckReturnsToInactiveWhenThePointerLeftUnseen()
{
    hover();
    QCOMPARE(button->state, QByteArray("hover"));
    // The pointer is gone without a move event reaching the button.
    QCursor::setPos(host->mapToGlobal(QPoint(-500, -500)));
    QTRY_COMPARE(button->state, QByteArray("inactive"));
    QVERIFY(!button->timer->isActive());
}

void tst_imgbutton::windowButtonOnlyTriggersUntilReleasedByOwner()
{
    button->windowButton = true;
    QSignalSpy triggered(button, &imgbutton::triggered);
    click(inside());
    QCOMPARE(triggered.count(), 1);
    QVERIFY(button->pressed);
    QCOMPARE(button->state, QByteArray("pressed"));
    QVERIFY(!button->toggled);

    // The owner releases it: inactive, no second signal, and the look its
    // windows give it, whatever it was before.
    QWidget window;
    button->linkWindow(&window);
    window.show();
    button->mouseReleaseEvent(nullptr);
    QCOMPARE(triggered.count(), 1);
    QVERIFY(!button->pressed);
    QVERIFY(button->toggled);
    QCOMPARE(button->state, QByteArray("inactive"));
    QCOMPARE(button->size(), QSize(21, 11));
    button->mouseReleaseEvent(nullptr);
    QVERIFY(button->toggled);
    window.hide();
    button->mouseReleaseEvent(nullptr);
    QVERIFY(!button->toggled);
    QCOMPARE(button->size(), QSize(20, 10));
}

void tst_imgbutton::plainButtonTriggersWithoutToggling()
{
    button->windowButton = true;
    button->plain = true;
    QSignalSpy triggered(button, &imgbutton::triggered);
    click(inside());
    QCOMPARE(triggered.count(), 1);
    QVERIFY(!button->toggled);
    QCOMPARE(button->state, QByteArray("inactive"));
}

void tst_imgbutton::sameStateIsNotReloaded()
{
    QVERIFY(writeImage(*box, QStringLiteral("skins/base/main/images/buttonFriends_inactive.png"), QSize(40, 40)));
    button->setState("inactive");
    QCOMPARE(button->size(), QSize(20, 10));
    button->refresh();
    QCOMPARE(button->size(), QSize(40, 40));
}

QTEST_MAIN(tst_imgbutton)
#include "tst_imgbutton.moc"
