/*
 * Tests the exit dialog, which on its timeout steps saves each page window's geometry to a .cfg
 * file under program/data/local/ui and hides it, then runs its bar on until it accepts itself.
 * Pages builds shown stub windows, each with its own geometry. Once stepTimer is stopped, step
 * calls the timeout slot by name, so the test sets the pace. The dialog empties its own copy of
 * the page list, while Pages keeps every page and deletes them all at the end.
 */
#include "../signin/pagefixture.h"
#include "defwidget.h"
#include "exitdialog.h"
#include "platform.h"
#include "qmanager.h"
#include "testenv.h"
#include "widget_class.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// A page with a bare window: the dialog only needs its geometry.
class StubPage : public widget_class {
public:
    // The object name is the form name the state file is named after; the check below reads name
    // plus .cfg.
    explicit StubPage(const QString &form)
    {
        window = new defwidget;
        window->setObjectName(form);
    }
    void init(pagecontext *) override {}
    void retranslate() override {}
};

struct Pages {
    explicit Pages(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto *p = new StubPage(QStringLiteral("form%1").arg(i));
            // Every window gets its own geometry, so the saved states differ: i = 2 gives x 42, y
            // 54, width 302, height 200.
            p->window->setGeometry(40 + i, 50 + 2 * i, 300 + i, 200);
            p->window->show();
            list.append(p);
        }
    }
    ~Pages() { qDeleteAll(list); }
    QList<widget_class *> list;
};

// The dialog lives in this thread, so the invocation runs the slot at once and each call is one
// whole step.
void step(exitDialog &dlg, int times)
{
    for (int i = 0; i < times; ++i)
        QMetaObject::invokeMethod(&dlg, "timeout");
}

} // namespace

class tst_exitdialog : public QObject {
    Q_OBJECT
private slots:
    void savesAndHidesOneWindowEverySecondStep();
    void runsModallyUntilItClosesItself();
    void cannotBeCancelledOrResized();
    void showsTheWholeThankYouLine();
    void playsTheShutdownSound();
};

void tst_exitdialog::savesAndHidesOneWindowEverySecondStep()
{
    testenv::Sandbox box;
    Pages pages(17);
    // A window that is already hidden is still saved.
    pages.list[3]->window->hide();
    // An old state file is replaced.
    QVERIFY(box.write(QStringLiteral("program/data/local/ui/form0.cfg"), "G = 00\r\n"));

    exitDialog dlg;
    dlg.stepTimer->stop();
    dlg.pages = pages.list;

    // Pages go on even steps. After 33 steps, sixteen of the seventeen are saved and hidden and
    // only page 16 is still shown. Step 34 takes that last page.
    step(dlg, 33);
    QCOMPARE(dlg.pages.size(), 1);
    QVERIFY(pages.list[16]->window->isVisible());
    QVERIFY(!pages.list[15]->window->isVisible());
    step(dlg, 1);
    QVERIFY(dlg.pages.isEmpty());
    // The bar's value stays one behind the step count: 33 after 34 steps, 99 after 100.
    QCOMPARE(dlg.value(), 33);

    for (widget_class *p : pages.list) {
        QVERIFY(!p->window->isVisible());
        const QString name = p->window->objectName();
        // The stored state reads back as exactly the window's saveGeometry bytes, page 3 included
        // though it was hidden first.
        QCOMPARE(qmanager::readWindowState(name), p->window->saveGeometry());
        const QByteArray file = box.read(QStringLiteral("program/data/local/ui/") + name + QStringLiteral(".cfg"));
        QVERIFY2(file.startsWith("1*1:1\r\n"), file.constData());
    }

    // 34 + 65 = 99 steps still leave the dialog open; the hundredth step accepts it and stops the
    // timer.
    step(dlg, 65);
    QCOMPARE(dlg.result(), 0);
    step(dlg, 1);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.value(), 99);
    QVERIFY(!dlg.stepTimer->isActive());
    // Further steps change nothing.
    step(dlg, 5);
    QCOMPARE(dlg.step, exitDialog::lastStep);
}

void tst_exitdialog::runsModallyUntilItClosesItself()
{
    testenv::Sandbox box;
    Pages pages(2);
    {
        // An empty page list only runs the bar.
        exitDialog dlg;
        // With the timer running, exec returns only when the dialog accepts itself at lastStep.
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QCOMPARE(dlg.step, exitDialog::lastStep);
    }
    exitDialog dlg;
    dlg.pages = pages.list;
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QVERIFY(!pages.list[0]->window->isVisible());
    QVERIFY(!pages.list[1]->window->isVisible());
    QVERIFY(QFile::exists(qmanager::windowStatePath(QStringLiteral("form1"))));
}

void tst_exitdialog::cannotBeCancelledOrResized()
{
    testenv::Sandbox box;
    exitDialog dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Orvane"));
    const Qt::WindowFlags flags = dlg.windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    QVERIFY(dlg.findChildren<QPushButton *>().isEmpty());

    // Escape and a close request while the bar runs do not end it early.
    int result = -1;
    // The zero-delay timer fires inside exec's event loop, while the bar is still running.
    QTimer::singleShot(0, &dlg, [&] {
        QTest::keyClick(&dlg, Qt::Key_Escape);
        dlg.close();
        // 1 means the dialog stayed shown after both Escape and close().
        result = dlg.isVisible() ? 1 : 0;
    });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QCOMPARE(result, 1);
    QCOMPARE(dlg.step, exitDialog::lastStep);
}

void tst_exitdialog::showsTheWholeThankYouLine()
{
    PageFixture fx;
    QVERIFY(fx.setUp());
    const QString text = fx.context->translateText("UI_SHUTDOWN_THANKYOU");
    QCOMPARE(text, QStringLiteral("Thank you for playing with OVX. See you soon!"));
    exitDialog dlg;
    dlg.stepTimer->stop();
    // The timer is stopped first so the dialog stays up while the label is measured.
    dlg.setLabel(fx.context.get());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    const QLabel *label = dlg.findChild<QLabel *>();
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QVERIFY(dlg.rect().contains(label->geometry()));
    // The translated line must fit the label's contents width without being cut.
    QVERIFY2(label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width(),
             qPrintable(QStringLiteral("%1 px of text in %2 px")
                            .arg(label->fontMetrics().horizontalAdvance(text))
                            .arg(label->contentsRect().width())));
    // Still fixed once the text is in.
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    QCOMPARE(dlg.size(), dlg.minimumSize());
}

void tst_exitdialog::playsTheShutdownSound()
{
    testenv::Sandbox box;
    QStringList played;
    // The handler only records the file each play request names.
    platform::setSoundHandler([&](const QString &file) { played << file; });
    exitDialog dlg;
    dlg.playSound();
    QCOMPARE(played, QStringList{box.file(QStringLiteral("program/sound/shutdown.wav"))});
}

QTEST_MAIN(tst_exitdialog)
#include "tst_exitdialog.moc"
