#include "httpserver.h"
#include "revcheck.h"
#include "updaterfixture.h"

#include <QtTest>

namespace {

// "path|remotePath|size" per entry of the map, in map order.
QStringList describe(const QMap<QString, file> &adds)
{
    QStringList out;
    for (auto it = adds.constBegin(); it != adds.constEnd(); ++it) {
        // Only the key, remote path and size are described; other fields of file are not compared.
        out << it.key() + QLatin1Char('|') + it->remotePath + QLatin1Char('|') + QString::number(it->size);
    }
    return out;
}

QList<QByteArray> bytesOf(const QStringList &lists)
{
    QList<QByteArray> out;
    for (const QString &l : lists)
        out << l.toUtf8();
    return out;
}

} // namespace

class tst_revcheck : public QObject {
    Q_OBJECT
private slots:
    void merge_data();
    void merge();
    void mergeOnlyAfterTheLastListArrives();
    void farBehindGoesAThousandFurther_data();
    void farBehindGoesAThousandFurther();
    void failedChecks_data();
    void failedChecks();
};

void tst_revcheck::merge_data()
{
    QTest::addColumn<int>("installed");
    QTest::addColumn<QStringList>("lists");
    QTest::addColumn<uint>("revision");
    QTest::addColumn<QStringList>("adds");
    QTest::addColumn<QStringList>("removes");
    QTest::addColumn<bool>("refused");

    // The first list is revision installed+1, and the remote path is "<id>/<revision>/<path>".
    // Here installed 5 gives revision 6 and "1/6/a".
    QTest::newRow("added once") << 5 << QStringList{"a|10"} << 6u << QStringList{"a|1/6/a|10"} << QStringList()
                                << false;
    // A later revision overrides an earlier one, so the remote path and size come from revision 7.
    QTest::newRow("re-added later") << 5 << QStringList{"a|10", "a|12"} << 7u << QStringList{"a|1/7/a|12"}
                                    << QStringList() << false;
    // Within one list the last occurrence of a path wins.
    QTest::newRow("twice in one revision")
        << 5 << QStringList{"a|10|a|11"} << 6u << QStringList{"a|1/6/a|11"} << QStringList() << false;
    // A removal in a later revision drops the pending add.
    QTest::newRow("added then removed") << 5 << QStringList{"a|10", ":a"} << 7u << QStringList() << QStringList{"a"}
                                        << false;
    // The part after ':' lists removals, which are applied after the adds of the same revision.
    QTest::newRow("added and removed at once")
        << 5 << QStringList{"a|10:a"} << 6u << QStringList() << QStringList{"a"} << false;
    // Re-adding a removed path takes it out of the removals.
    QTest::newRow("removed then re-added")
        << 5 << QStringList{":x", "x|5"} << 7u << QStringList{"x|1/7/x|5"} << QStringList() << false;
    // Removals are not deduplicated.
    QTest::newRow("removed twice") << 5 << QStringList{":x", ":x"} << 7u << QStringList() << QStringList{"x", "x"}
                                   << false;
    // Removals are '|'-separated. Re-adding x in revision 7 clears both of its removals and leaves
    // y.
    QTest::newRow("every occurrence goes")
        << 5 << QStringList{":x|y|x", "x|1"} << 7u << QStringList{"x|1/7/x|1"} << QStringList{"y"} << false;
    // Order of removals follows first removal: b in revision 7, then a in 8.
    QTest::newRow("three revisions") << 5 << QStringList{"a|10", "a|12:b", ":a"} << 8u << QStringList()
                                     << QStringList{"b", "a"} << false;
    // A list starting with "<>:" marks the last revision merged. Installed 6 gives 7, and revision
    // 8's "d|4" is ignored, though the adds after the marker still count.
    QTest::newRow("cut marker") << 6 << QStringList{"<>:c|3", "d|4"} << 7u << QStringList{"c|1/7/c|3"} << QStringList()
                                << false;
    // Revisions before the marker still count (d from 7), and e from 9 is not merged.
    QTest::newRow("cut marker later") << 6 << QStringList{"d|4", "<>:c|3", "e|1"} << 8u
                                      << QStringList{"c|1/8/c|3", "d|1/7/d|4"} << QStringList() << false;
    // An odd number of add items drops that whole revision, including its removal of z; revision 7
    // still counts.
    QTest::newRow("odd item count") << 5 << QStringList{"a|10|b:z", "c|1"} << 7u << QStringList{"c|1/7/c|1"}
                                    << QStringList() << false;
    QTest::newRow("trailing bar") << 5 << QStringList{"a|10|"} << 6u << QStringList() << QStringList() << false;
    // A size that is not a number becomes 0; " 7" is read as 7.
    QTest::newRow("non-numeric size") << 5 << QStringList{"a|1k|b| 7"} << 6u << QStringList{"a|1/6/a|0", "b|1/6/b|7"}
                                      << QStringList() << false;
    // Segments after the second ':' are ignored.
    QTest::newRow("extra segments ignored")
        << 5 << QStringList{"a|1:b:c"} << 6u << QStringList{"a|1/6/a|1"} << QStringList{"b"} << false;
    QTest::newRow("empty revision") << 5 << QStringList{""} << 6u << QStringList() << QStringList() << false;
    // Paths match exactly: case matters, "a//b" is not normalized, and removing "a" leaves "a/b".
    // Adds are listed in map key order, where "a//b" sorts before "a/b".
    QTest::newRow("exact text") << 5 << QStringList{"A|1|a/b|2|a//b|3", ":a"} << 7u
                                << QStringList{"A|1/6/A|1", "a//b|1/6/a//b|3", "a/b|1/6/a/b|2"} << QStringList{"a"}
                                << false;
    QTest::newRow("utf-8 names") << 5 << QStringList{QString::fromUtf8("ä/ö.txt|2")} << 6u
                                 << QStringList{QString::fromUtf8("ä/ö.txt|1/6/ä/ö.txt|2")} << QStringList() << false;
    // A parent reference in any list refuses the whole merge.
    QTest::newRow("refused add") << 5 << QStringList{"a|1", "../x|2"} << 7u << QStringList() << QStringList() << true;
    // An absolute path in a removal is refused just as in an add.
    QTest::newRow("refused remove") << 5 << QStringList{"a|1:/etc/x"} << 6u << QStringList() << QStringList() << true;
}

void tst_revcheck::merge()
{
    QFETCH(int, installed);
    QFETCH(QStringList, lists);
    QFETCH(uint, revision);
    QFETCH(QStringList, adds);
    QFETCH(QStringList, removes);
    QFETCH(bool, refused);
    // installed is the revision already present; the lists start at the revision after it.
    const MergeResult r = mergeRevisions(QStringLiteral("1"), quint32(installed), bytesOf(lists));
    QCOMPARE(r.refused, refused);
    // A refused merge carries no meaningful revision or changes, so nothing else is compared.
    if (refused)
        return;
    QCOMPARE(r.revision, revision);
    QCOMPARE(describe(r.adds), adds);
    QCOMPARE(r.removes, removes);
}

void tst_revcheck::mergeOnlyAfterTheLastListArrives()
{
    HttpServerStandIn server;
    QVERIFY(server.listen());
    updaterfixture::serveRevisions(server, "1", 5, {"a|10", "a|12:b", ":a"});
    // Answers arrive in reverse order of the revisions.
    server.setDelay("/p/1/6/rev", 400);
    server.setDelay("/p/1/7/rev", 200);

    revcheck check;
    check.revHost = QStringLiteral("127.0.0.1:") + QString::number(server.port());
    QList<int> receivedAtResult;
    // Captures how many lists had arrived at the moment revinfo fired; 3 means the merge waited
    // for every list.
    connect(&check, &revcheck::revinfo, this, [&] { receivedAtResult << check.received; });
    QSignalSpy info(&check, &revcheck::revinfo);
    QSignalSpy error(&check, &revcheck::reverror);
    check.setup(QStringLiteral("1"), QStringLiteral("5"));
    QVERIFY(info.wait(10000));
    QCOMPARE(receivedAtResult, QList<int>{3});
    QCOMPARE(error.size(), 0);
    QCOMPARE(info.at(0).at(0).toUInt(), 8u);
    QVERIFY((info.at(0).at(1).value<QMap<QString, file>>().isEmpty()));
    QCOMPARE(info.at(0).at(2).value<QList<QString>>(), (QList<QString>{"b", "a"}));
    // All three lists were asked for before the first answer came back.
    const auto log = server.rangeLog();
    // One request for the latest revision plus one per change list.
    QCOMPARE(log.size(), 4);
    QCOMPARE(log.at(0).first, QByteArray("/p/1/rev"));
    QStringList asked;
    for (int i = 1; i < 4; ++i)
        asked << QString::fromLatin1(log.at(i).first);
    // List requests may go out in any order, so they are sorted before comparing.
    asked.sort();
    QCOMPARE(asked, (QStringList{"/p/1/6/rev", "/p/1/7/rev", "/p/1/8/rev"}));
}

void tst_revcheck::farBehindGoesAThousandFurther_data()
{
    QTest::addColumn<int>("latest");
    QTest::addColumn<int>("cut"); // the revision whose change list starts with the cut marker, 0 for none
    QTest::addColumn<uint>("reached");

    QTest::newRow("far behind") << 1506 << 0 << 1005u;
    QTest::newRow("cut marker within the bound") << 1506 << 505 << 505u;
}

// Installed 5: one run asks for revisions 6 to 1005 only and installs
// exactly what they change.
void tst_revcheck::farBehindGoesAThousandFurther()
{
    QFETCH(int, latest);
    QFETCH(int, cut);
    QFETCH(uint, reached);
    // Give-up bound for a thousand answers on a busy sanitized machine.
    constexpr int answersBound = 120000;
    constexpr int installed = 5;
    // Far behind, one run reaches at most installed+1000, so 5 stops at 1005 even though 1506
    // exists.
    constexpr int lastAsked = installed + 1000;

    // Revision n adds f<n> and the shared path and removes gone<n>.
    QList<QByteArray> lists;
    for (int n = installed + 1; n <= latest; ++n) {
        const QByteArray r = QByteArray::number(n);
        // The cut row puts "<>:" in front of revision 505's list, so the merge stops there.
        lists << QByteArray(n == cut ? "<>:" : "") + 'f' + r + '|' + r + "|shared|" + r + ":gone" + r;
    }
    HttpServerStandIn server;
    QVERIFY(server.listen());
    updaterfixture::serveRevisions(server, "1", installed, lists);

    revcheck check;
    check.revHost = QStringLiteral("127.0.0.1:") + QString::number(server.port());
    QSignalSpy info(&check, &revcheck::revinfo);
    QSignalSpy errors(&check, &revcheck::reverror);
    check.setup(QStringLiteral("1"), QString::number(installed));
    QVERIFY(info.wait(answersBound));
    QCOMPARE(errors.size(), 0);
    QCOMPARE(info.size(), 1);
    QCOMPARE(info.at(0).at(0).toUInt(), reached);

    QMap<QString, file> adds;
    QStringList removes;
    // Every revision up to the one reached contributes its own f<n> and gone<n>, in revision
    // order.
    for (uint n = installed + 1; n <= reached; ++n) {
        const QString r = QString::number(n);
        adds.insert(QLatin1Char('f') + r,
                    file{QStringLiteral("1/") + r + QStringLiteral("/f") + r, "f" + r.toLatin1(), int(n)});
        removes << QStringLiteral("gone") + r;
    }
    // The shared path keeps the remote path and size of the last merged revision.
    adds.insert(QStringLiteral("shared"),
                file{QStringLiteral("1/%1/shared").arg(reached), QByteArray("shared"), int(reached)});
    QCOMPARE(describe(info.at(0).at(1).value<QMap<QString, file>>()), describe(adds));
    QCOMPARE(info.at(0).at(2).value<QList<QString>>(), removes);

    // Every change list of the run was asked for, none beyond it.
    QStringList asked;
    for (const HttpServerStandIn::Request &r : server.requests())
        asked << QString::fromLatin1(r.path);
    // Repeated requests for one path are collapsed, so the check is about which lists were asked
    // for. Lists past the cut marker are still fetched.
    asked.removeDuplicates();
    asked.sort();
    QStringList expected{QStringLiteral("/p/1/rev")};
    for (int n = installed + 1; n <= lastAsked; ++n)
        expected << QStringLiteral("/p/1/%1/rev").arg(n);
    expected.sort();
    QCOMPARE(asked, expected);
}

void tst_revcheck::failedChecks_data()
{
    QTest::addColumn<QByteArray>("latest");
    QTest::addColumn<QStringList>("lists"); // from revision 6 on; "404" answers that status
    QTest::addColumn<QString>("installed");
    QTest::addColumn<uint>("revision");
    QTest::addColumn<QString>("error"); // start of the error text, empty for none
    QTest::addColumn<int>("listRequests");

    // When nothing is newer, revinfo still fires with the installed revision and no list is
    // fetched.
    QTest::newRow("up to date") << QByteArray("5") << QStringList() << "5" << 5u << QString() << 0;
    // A latest revision below the installed one keeps the installed number and fetches nothing.
    QTest::newRow("installed above latest") << QByteArray("7") << QStringList() << "9" << 9u << QString() << 0;
    QTest::newRow("latest not a number") << QByteArray("abc") << QStringList() << "5" << 5u
                                         << "Error: Invalid revision for 1" << 0;
    // A trailing line break makes the number invalid.
    QTest::newRow("latest with line break")
        << QByteArray("8\n") << QStringList() << "5" << 5u << "Error: Invalid revision for 1" << 0;
    // Leading whitespace and a plus sign are accepted, so "+8" gives 8 and lists 6 to 8 are
    // fetched, all empty.
    QTest::newRow("latest padded") << QByteArray(" \t+8") << QStringList{"", "", ""} << "5" << 8u << QString() << 3;
    QTest::newRow("latest empty") << QByteArray("") << QStringList() << "5" << 5u << "Error: Invalid revision for 1"
                                  << 0;
    QTest::newRow("latest negative") << QByteArray("-3") << QStringList() << "5" << 5u
                                     << "Error: Invalid revision for 1" << 0;
    QTest::newRow("latest 404") << QByteArray("404") << QStringList() << "5" << 5u << "Error: Failed to fetch 1:5" << 0;
    // A missing list fails the whole check after both lists were asked for. The error names the
    // installed revision, and the add from revision 6 is dropped.
    QTest::newRow("change list 404") << QByteArray("7") << QStringList{"a|1", "404"} << "5" << 5u
                                     << "Error: Failed to fetch 1:5" << 2;
    // The error names the revision and the offending path.
    QTest::newRow("refused path") << QByteArray("6") << QStringList{"a|1|../../evil|2"} << "5" << 5u
                                  << "Error: Refused path in 1:6 - ../../evil" << 1;
}

void tst_revcheck::failedChecks()
{
    QFETCH(QByteArray, latest);
    QFETCH(QStringList, lists);
    QFETCH(QString, installed);
    QFETCH(uint, revision);
    QFETCH(QString, error);
    QFETCH(int, listRequests);
    HttpServerStandIn server;
    QVERIFY(server.listen());
    if (latest == "404")
        server.setError("/p/1/rev", 404);
    else
        server.setBody("/p/1/rev", latest);
    for (int i = 0; i < lists.size(); ++i) {
        const QByteArray path = "/p/1/" + QByteArray::number(6 + i) + "/rev";
        if (lists.at(i) == QLatin1String("404"))
            server.setError(path, 404);
        else
            server.setBody(path, lists.at(i).toUtf8());
    }
    revcheck check;
    check.revHost = QStringLiteral("127.0.0.1:") + QString::number(server.port());
    QSignalSpy info(&check, &revcheck::revinfo);
    QSignalSpy errors(&check, &revcheck::reverror);
    check.setup(QStringLiteral("1"), installed);
    // revinfo fires exactly once even on failure, carrying the installed revision and empty
    // changes.
    QVERIFY(info.wait(10000));
    QCOMPARE(info.size(), 1);
    QCOMPARE(info.at(0).at(0).toUInt(), revision);
    QVERIFY((info.at(0).at(1).value<QMap<QString, file>>().isEmpty()));
    QVERIFY(info.at(0).at(2).value<QList<QString>>().isEmpty());
    if (error.isEmpty()) {
        QCOMPARE(errors.size(), 0);
    } else {
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.at(0).at(0).toString().startsWith(error), qPrintable(errors.at(0).at(0).toString()));
    }
    // One request for the latest revision plus the change lists the row expects.
    QCOMPARE(server.requests().size(), 1 + listRequests);
}

QTEST_GUILESS_MAIN(tst_revcheck)
#include "tst_revcheck.moc"
