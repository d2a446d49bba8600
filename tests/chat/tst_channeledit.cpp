// The channel administration window: what the announcements editor takes
// from the server.
#include "../signin/pagefixture.h"

#include "channeledit.h"
#include "packet.h"
#include "widget_base.h"

#include <QTextEdit>
#include <QtTest>

class tst_channeledit : public QObject {
    Q_OBJECT
private slots:
    void announcementsFillTheEditor_data();
    void announcementsFillTheEditor();
};

void tst_channeledit::announcementsFillTheEditor_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");

    const auto packed = [](const QByteArray &data) { return qCompress(data).toHex(); };
    QTest::newRow("two lines") << packed(QByteArray("a\0b", 3)) << QStringLiteral("a\nb");
    QTest::newRow("markup stays text") << packed("<b>x</b>") << QStringLiteral("<b>x</b>");
    QTest::newRow("not a list") << QByteArray("zz") << QString();

    const int kept = channeledit::maxAnnouncementLines;
    QByteArray named;
    QStringList last;
    for (int i = 0; i < kept + 2; ++i) {
        if (i)
            named += '\0';
        named += QByteArray::number(i);
        if (i >= 2)
            last.append(QString::number(i));
    }
    QTest::newRow("more lines than kept") << packed(named) << last.join(QLatin1Char('\n'));
    // Within the inflate cap, yet millions of lines.
    QTest::newRow("empty lines") << packed(QByteArray(15 * 1024 * 1024, '\0')) << QString(kept - 1, QLatin1Char('\n'));
}

void tst_channeledit::announcementsFillTheEditor()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);

    PageFixture f;
    QVERIFY(f.setUp());
    auto page = std::make_unique<channeledit>();
    f.build(page.get());
    auto *editor = page->window->findChild<QTextEdit *>(QStringLiteral("txtEdit"));
    QVERIFY(editor);
    editor->setPlainText(QStringLiteral("from before"));

    page->setAnnouncements(payload);
    QCOMPARE(editor->toPlainText(), text);
}

QTEST_MAIN(tst_channeledit)
#include "tst_channeledit.moc"
