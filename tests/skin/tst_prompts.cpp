#include "platform.h"
#include "prompts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

// The prompt stand-ins other tests lean on: scripted answers, and a modal
// box that keeps the event loop running until it is answered. Also the real
// boxes, which come to the front.
class tst_prompts : public QObject {
    Q_OBJECT
private slots:
    void scriptedAnswersInOrderThenDefaults();
    void modalBoxRunsEventsUntilAnswered();
    void modalBoxesNest();
    void modalHandlerThatForgetsToAnswerCancels();
    void realBoxesComeToTheFront();
};

void tst_prompts::scriptedAnswersInOrderThenDefaults()
{
    testenv::ScriptedPrompts p;
    // Queued answers are used by the matching kind of call only; the information box before it
    // does not use up this true.
    p.queueQuestion(true);
    p.queueText(QStringLiteral("abc"));
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    QMenu *sub = menu.addMenu(QStringLiteral("Sub"));
    QAction *two = sub->addAction(QStringLiteral("Two"));
    // A menu choice is a slash path: a submenu's title, then an action inside it.
    p.queueMenuChoice(QStringLiteral("Sub/Two"));

    platform::prompts().information(nullptr, QStringLiteral("T"), QStringLiteral("x"));
    QVERIFY(platform::prompts().question(nullptr, QStringLiteral("Q"), QStringLiteral("y")));
    // The queued true was used by the call above, so this question gets the default, false.
    QVERIFY(!platform::prompts().question(nullptr, QStringLiteral("Q"), QStringLiteral("z")));
    bool ok = false;
    QCOMPARE(platform::prompts().getText(nullptr, QString(), QStringLiteral("L"), QString(), false, &ok),
             QStringLiteral("abc"));
    QVERIFY(ok);
    // Nothing is left in the text queue, so ok is cleared, and the call is still recorded with its
    // preset text and password flag.
    platform::prompts().getText(nullptr, QString(), QStringLiteral("L"), QStringLiteral("pre"), true, &ok);
    QVERIFY(!ok);
    QCOMPARE(platform::prompts().execMenu(&menu, QPoint(1, 2)), two);
    // With no choice queued, the default is no action, even though the menu is the same.
    QCOMPARE(platform::prompts().execMenu(&menu, QPoint()), static_cast<QAction *>(nullptr));

    // boxes() holds the information and both questions. records() holds every call in order: 0
    // information, 1 and 2 questions, 3 and 4 getText, 5 execMenu.
    QCOMPARE(p.boxes().size(), 3);
    QCOMPARE(p.boxes().first(), qMakePair(QStringLiteral("T"), QStringLiteral("x")));
    // The menu record lists top-level actions by text and submenu actions by their path.
    QCOMPARE(p.records().at(5).actions, QStringList({QStringLiteral("One"), QStringLiteral("Sub/Two")}));
    QCOMPARE(p.records().at(4).detail, QStringLiteral("pre"));
    QVERIFY(p.records().at(4).password);
}

void tst_prompts::modalBoxRunsEventsUntilAnswered()
{
    testenv::ModalPrompts p;
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&]() {
        // Events keep arriving while the box is open; the third answers it.
        if (++ticks == 3) {
            // answer() returns true only when a box is open to take it.
            QVERIFY(p.isOpen());
            QVERIFY(p.answer(true));
        }
    });
    // A 1 ms timer makes events arrive while question() is blocked.
    tick.start(1);
    QVERIFY(platform::prompts().question(nullptr, QStringLiteral("Q"), QStringLiteral("?")));
    // Exactly 3 shows that question() returned right after the answer, before any further timer
    // event ran.
    QCOMPARE(ticks, 3);
    QVERIFY(!p.isOpen());
    // Nothing is open any more, so there is nothing to accept.
    QVERIFY(!p.accept());
}

void tst_prompts::modalBoxesNest()
{
    testenv::ModalPrompts p;
    QStringList order;
    // The handler runs for each box as it opens, with that box's record; opening a box inside it
    // nests a second modal box.
    p.setHandler([&](testenv::ModalPrompts &m, const testenv::PromptRecord &box) {
        if (box.title == QLatin1String("outer")) {
            // A second box opened while the first is up must close first.
            platform::prompts().information(nullptr, QStringLiteral("inner"), QString());
            order << QStringLiteral("inner closed");
            // The inner box has closed, so only the outer one is still counted.
            QCOMPARE(m.openCount(), 1);
            m.accept();
        } else {
            QCOMPARE(m.openCount(), 2);
            m.accept();
        }
    });
    platform::prompts().information(nullptr, QStringLiteral("outer"), QString());
    order << QStringLiteral("outer closed");
    QCOMPARE(order, QStringList({QStringLiteral("inner closed"), QStringLiteral("outer closed")}));
    // Both the outer and the inner box were recorded as information boxes.
    QCOMPARE(p.count(testenv::PromptRecord::Information), 2);
}

void tst_prompts::modalHandlerThatForgetsToAnswerCancels()
{
    testenv::ModalPrompts p;
    // The handler returns without answering, so each box ends as if cancelled.
    p.setHandler([](testenv::ModalPrompts &, const testenv::PromptRecord &) {});
    bool ok = true;
    // The text is empty and ok is false even though "x" was given as the preset.
    QCOMPARE(platform::prompts().getText(nullptr, QString(), QString(), QStringLiteral("x"), false, &ok), QString());
    QVERIFY(!ok);
    QVERIFY(!platform::prompts().question(nullptr, QString(), QString()));
}

namespace {

// Records the widgets that were raised.
struct RaiseWatch : QObject {
    QList<QObject *> raised;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A ZOrderChange event marks a widget that was raised or lowered; the list records the
        // widget it was sent to.
        if (event->type() == QEvent::ZOrderChange)
            raised << watched;
        // Returning false lets every event go on to its target.
        return false;
    }
};

} // namespace

void tst_prompts::realBoxesComeToTheFront()
{
    platform::setPrompts(nullptr);
    // The window the user works in, in front and active.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    RaiseWatch watch;
    // The filter is installed on the application, so it sees events sent to the box once the box
    // exists.
    qApp->installEventFilter(&watch);

    for (bool question : {false, true}) {
        watch.raised.clear();
        bool inFront = false, parentless = false;
        // A zero timer fires inside the box's own exec() loop, which is what lets this code reach
        // the box while the call below is still blocked.
        QTimer::singleShot(0, [&] {
            // exec() has shown the box before its loop runs this.
            QMessageBox *box = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && qobject_cast<QMessageBox *>(w))
                    box = static_cast<QMessageBox *>(w);
            parentless = !box->parentWidget();
            // qWaitFor keeps processing events until the box has been raised and is the active
            // window, or until it times out.
            inFront =
                QTest::qWaitFor([&] { return watch.raised.contains(box) && QApplication::activeWindow() == box; });
            // Clicking No makes question() return false, as checked below; information only has
            // Ok.
            box->button(question ? QMessageBox::No : QMessageBox::Ok)->click();
        });
        if (question)
            QVERIFY(!platform::prompts().question(nullptr, QStringLiteral("Q"), QStringLiteral("?")));
        else
            platform::prompts().information(nullptr, QStringLiteral("T"), QStringLiteral("x"));
        QVERIFY(parentless);
        QVERIFY2(inFront, question ? "question" : "information");
    }
    qApp->removeEventFilter(&watch);
}

QTEST_MAIN(tst_prompts)
#include "tst_prompts.moc"
