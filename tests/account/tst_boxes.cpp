// The production boxes: what a server or another player wrote shows as
// plain text, and a question's default answer is Yes.
#include "platform.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class tst_boxes : public QObject {
    Q_OBJECT
private slots:
    void boxesShowPlainText_data();
    void boxesShowPlainText();
};

void tst_boxes::boxesShowPlainText_data()
{
    QTest::addColumn<bool>("question");
    QTest::newRow("information") << false;
    QTest::newRow("question") << true;
}

void tst_boxes::boxesShowPlainText()
{
    QFETCH(bool, question);

    platform::setPrompts(nullptr);
    const QString text = QStringLiteral("Do you really wish to kick <b>x</b> ?");
    Qt::TextFormat format = Qt::AutoText;
    QString defaultText;
    QString shownText;
    bool seen = false;
    // Looks at the box once it is open, then answers No (or OK).
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        seen = true;
        format = box->textFormat();
        shownText = box->text();
        defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        QAbstractButton *answer = box->button(question ? QMessageBox::No : QMessageBox::Ok);
        if (answer)
            answer->click();
        else
            box->reject();
    });
    poll.start(20);
    QTimer guard; // a box that never shows must not hang the test
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    guard.start(20000);

    bool yes = true;
    if (question)
        yes = platform::prompts().question(nullptr, QStringLiteral("Orvane Client"), text);
    else
        platform::prompts().information(nullptr, QStringLiteral("OVX"), text);

    QVERIFY(seen);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shownText, text);
    if (question) {
        QVERIFY(!yes);
        QCOMPARE(defaultText.remove(QLatin1Char('&')), QStringLiteral("Yes"));
    }
}

QTEST_MAIN(tst_boxes)
#include "tst_boxes.moc"
