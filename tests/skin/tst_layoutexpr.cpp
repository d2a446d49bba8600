#include "kvfile.h"
#include "layoutexpr.h"
#include "prompts.h"
#include "skinlayout.h"
#include "testenv.h"

#include <QJSEngine>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QWidget>
#include <QtTest>

namespace {

// A layout engine with keys given in file order, run through the same
// parsing a skin's files get.
void configure(skinlayout &layout, const QList<QPair<QByteArray, QByteArray>> &keys)
{
    QList<QByteArray> k, v;
    for (const auto &kv : keys) {
        k << kv.first;
        v << kv.second;
    }
    layout.setConfig({k, v});
}

} // namespace

class tst_layoutexpr : public QObject {
    Q_OBJECT
private slots:
    // Loaded test machines are slow; only runaway scripts should meet the
    // watchdog here.
    void initTestCase() { layoutexpr::timeoutMs = 1000; }
    void init() { box = new testenv::Sandbox; }
    void cleanup()
    {
        delete box;
        box = nullptr;
    }

    void expressions_data();
    void expressions();
    void variablesArePastedWithBlanks();
    void laterKeysSeeWhatEarlierKeysStored();
    void unknownElementReportedOnceAfterInstalling();
    void ownGeometryComesFromTheLiveElement();
    void scriptNamesPersistAndRunawayScriptsStop();
    void runawayScriptsAreStoppedOnceAndAPassIsBounded();
    void arithmeticAgreesWithTheScriptEngine_data();
    void arithmeticAgreesWithTheScriptEngine();
    void generatedArithmeticAgreesWithTheScriptEngine();

private:
    testenv::Sandbox *box = nullptr;
};

void tst_layoutexpr::expressions_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("expected");

    QTest::newRow("variable") << "$pad * 2" << 8;
    QTest::newRow("element x") << "$btn.X + 5" << 8;
    QTest::newRow("element y") << "$btn.Y" << 4;
    QTest::newRow("element size") << "$btn.width * $btn.height" << 600;
    // Replacing every "$a" also rewrites the start of "$ab".
    QTest::newRow("prefix of a longer variable") << "$a + $ab" << 0;
    QTest::newRow("property glued to an operator") << "$btn.X+5" << 0;
    QTest::newRow("property then blank") << "$btn.X +5" << 8;
    // The value's minus sign meets the operator: "10--5" does not parse.
    QTest::newRow("negative value after minus") << "10-$neg.X" << 0;
    QTest::newRow("negative value after minus and blank") << "10- $neg.X" << 15;
    QTest::newRow("reference inside a variable") << "$right - 1" << 399 - 30 - 1;
    QTest::newRow("variable naming itself") << "$self" << 0;
    QTest::newRow("dollar alone") << "$ + 1" << 0;
    QTest::newRow("unknown element") << "$ghost.X + 1" << 0;
    // Characters of the private-use area in a skin's variable are text like
    // any other: the expression does not parse.
    QTest::newRow("private-use characters") << "$odd + 1" << 0;
    QTest::newRow("private-use characters beside a value") << "$odd + ~formwidth + $btn.X" << 0;
    // "$btn.X" is replaced inside "$q$btn.X" too, which then names q3.
    QTest::newRow("value completes a variable name") << "$btn.X + $q$btn.X" << 103;
    QTest::newRow("own width unknown") << "~width" << -1;
    QTest::newRow("own x unknown") << "~X" << 0;
    QTest::newRow("form") << "~formwidth - 7" << 393;
    // Values written next to each other, or to a digit or a letter, join
    // into one number as the text does.
    QTest::newRow("values side by side") << "~formwidth~is(os_win)" << 4001;
    QTest::newRow("value and fraction") << "~formwidth.5 * 2" << 801;
    QTest::newRow("value and exponent") << "~is(os_win)e3" << 1000;
    QTest::newRow("negative special after minus") << "~formwidth-~width" << 0;
    QTest::newRow("positive special after minus") << "~formwidth-~is(os_win)" << 399;
    QTest::newRow("parent unset") << "~parentheight" << -1;
    QTest::newRow("os win") << "~is(os_win) * 10" << 10;
    QTest::newRow("os mac") << "~is(os_mac)" << 0;
    QTest::newRow("resizable") << "~is(resizable)" << 1;
    QTest::newRow("not maximized") << "~is(maximized) ? 100 : 50" << 50;
    QTest::newRow("fraction") << "12.9" << 12;
    QTest::newRow("negative fraction") << "-12.9" << -12;
    QTest::newRow("text") << "'abc'" << 0;
    QTest::newRow("numeric text") << "'12'" << 12;
    QTest::newRow("undefined name") << "nothing + 1" << 0;
    QTest::newRow("syntax error") << "3 +" << 0;
    QTest::newRow("division by zero") << "1 / 0" << 0;
    QTest::newRow("wraps at 32 bits") << "4294967301" << 5;
    QTest::newRow("sign bit") << "2147483648" << int(-2147483647 - 1);
    QTest::newRow("remainder keeps the dividend's sign") << "-7 % 3" << -1;
    QTest::newRow("comparison") << "(3 > 2) + 1" << 2;
    QTest::newRow("math") << "Math.max($btn.X , 7)" << 7;
    QTest::newRow("conditional on element") << "$btn.X > 2 ? ~formwidth / 2 : 0" << 200;
}

void tst_layoutexpr::expressions()
{
    QFETCH(QString, expression);
    QFETCH(int, expected);
    skinlayout layout;
    configure(layout, {{"var pad", "4"},
                       {"var a", "1"},
                       {"var ab", "2"},
                       {"var self", "$self + 1"},
                       {"var right", "~formwidth - $btn.width - 1"},
                       {"var q3", "100"},
                       {"var odd", "\xef\xa3\xbf \xee\x80\x81"}});
    layout.formWidth = 400;
    layout.setPosition(QStringLiteral("btn"), QPoint(3, 4));
    layout.setSize(QStringLiteral("btn"), QSize(30, 20));
    layout.setPosition(QStringLiteral("neg"), QPoint(-5, 0));
    QCOMPARE(layout.evaluate(expression, QStringLiteral("subject")), expected);
}

void tst_layoutexpr::variablesArePastedWithBlanks()
{
    skinlayout layout;
    configure(layout, {{"var pad", "4"}, {"var two", "$pad $pad"}});
    QCOMPARE(layout.substitute(QStringLiteral("$pad * 2"), QString()), QStringLiteral(" ( 4 )  * 2"));
    QCOMPARE(layout.substitute(QStringLiteral("$two"), QString()), QStringLiteral(" (  ( 4 )   ( 4 )  ) "));
    layout.setPosition(QStringLiteral("btn"), QPoint(3, 4));
    QCOMPARE(layout.substitute(QStringLiteral("~X+$btn.X +~Y"), QStringLiteral("btn")), QStringLiteral("3+3 +4"));
}

void tst_layoutexpr::laterKeysSeeWhatEarlierKeysStored()
{
    skinlayout layout;
    configure(layout, {{"width", " +300px"},
                       {"height", "abc"},
                       {"btn.X", "10"},
                       {"btn.width", "~X + 5"},
                       {"btn.height", "$btn.width * 2"},
                       {"other.Y", "$btn.height + ~formwidth"},
                       {"other.type", "label"}});
    QCOMPARE(layout.formWidth, 300);
    QCOMPARE(layout.formHeight, 0);
    QCOMPARE(layout.position(QStringLiteral("btn")), QPoint(10, 0));
    QCOMPARE(layout.size(QStringLiteral("btn")), QSize(15, 30));
    QCOMPARE(layout.position(QStringLiteral("other")), QPoint(0, 330));
    QCOMPARE(layout.type(QStringLiteral("other")), QStringLiteral("label"));
    QCOMPARE(layout.evaluateProperty(QStringLiteral("btn.height")), 30);
    QCOMPARE(layout.evaluateProperty(QStringLiteral("btn.Y")), 0);
}

void tst_layoutexpr::unknownElementReportedOnceAfterInstalling()
{
    testenv::ScriptedPrompts prompts;
    skinlayout layout;
    layout.form = "login";
    configure(layout, {{"btn.X", "$ghost.X + 1"}, {"btn.width", "$ghost.width"}, {"lbl.Y", "$phantom.height"}});
    // Before installing a missing element quietly reads as 0.
    QCOMPARE(prompts.count(), 0);
    QCOMPARE(layout.position(QStringLiteral("btn")), QPoint(0, 0));

    QWidget host, container(&host);
    layout.install(&host, &container);
    layout.applyLayout();
    layout.applyLayout();
    QCOMPARE(prompts.boxes(),
             (QList<QPair<QString, QString>>{
                 {QStringLiteral("OVX"), QStringLiteral("UI Error: <ghost> <pos> not defined in 'login'")},
                 {QStringLiteral("OVX"), QStringLiteral("UI Error: <phantom> <size> not defined in 'login'")}}));
    QVERIFY(!prompts.last().hadParent);
    QCOMPARE(layout.size(QStringLiteral("btn")), QSize(0, -1));

    // Another window of the same form (a second chat tab, the title bar of
    // every frameless window) does not bring the box back; another form does.
    for (const QByteArray &form : {QByteArray("login"), QByteArray("connect")}) {
        skinlayout other;
        other.form = form;
        configure(other, {{"btn.X", "$ghost.X + 1"}});
        QWidget otherHost, otherContainer(&otherHost);
        other.install(&otherHost, &otherContainer);
        other.applyLayout();
    }
    QCOMPARE(prompts.count(), 3);
    QCOMPARE(prompts.last().text, QStringLiteral("UI Error: <ghost> <pos> not defined in 'connect'"));
}

void tst_layoutexpr::ownGeometryComesFromTheLiveElement()
{
    skinlayout layout;
    QWidget host, container(&host);
    QWidget *label = new QWidget(&container);
    label->setObjectName(QStringLiteral("lbl"));
    label->setGeometry(7, 8, 50, 60);
    layout.install(&host, &container);
    QCOMPARE(layout.evaluate(QStringLiteral("~width + ~height"), QStringLiteral("lbl")), 110);
    QCOMPARE(layout.evaluate(QStringLiteral("~X * 10 + ~Y"), QStringLiteral("lbl")), 78);
    // A stored value wins over the live one.
    layout.setSize(QStringLiteral("lbl"), QSize(1, 2));
    QCOMPARE(layout.evaluate(QStringLiteral("~width + ~height"), QStringLiteral("lbl")), 3);
    // Half a size asks the live element for the whole.
    layout.setSize(QStringLiteral("lbl"), QSize(50, -1));
    label->resize(70, 80);
    QCOMPARE(layout.size(QStringLiteral("lbl")), QSize(70, 80));
    QCOMPARE(layout.sizes.value(QStringLiteral("lbl")), QSize(70, 80));
}

void tst_layoutexpr::scriptNamesPersistAndRunawayScriptsStop()
{
    skinlayout layout;
    QCOMPARE(layout.evaluate(QStringLiteral("gap = 6"), QString()), 6);
    QCOMPARE(layout.evaluate(QStringLiteral("gap * 2"), QString()), 12);
    // A skin cannot freeze the client: the loop is cut off and reads as 0.
    QCOMPARE(layout.evaluate(QStringLiteral("while (true) {}"), QString()), 0);
    QCOMPARE(layout.evaluate(QStringLiteral("for (;;) {}; 5"), QString()), 0);
    QCOMPARE(layout.evaluate(QStringLiteral("({ valueOf: function () { for (;;) {} } })"), QString()), 0);
    // The engine is usable afterwards.
    QCOMPARE(layout.evaluate(QStringLiteral("Math.min(gap, 9)"), QString()), 6);
}

// A runaway expression is stopped once and reads as 0 from then on; what a
// pass leaves to the script engine gets a bounded time in all (at most as
// many watchdog times as the budget holds), and what a pass did not get to
// is tried in the next. However slow the machine, the passes settle.
void tst_layoutexpr::runawayScriptsAreStoppedOnceAndAPassIsBounded()
{
    const int previous = layoutexpr::timeoutMs;
    layoutexpr::timeoutMs = 200;
    auto restore = qScopeGuard([previous] { layoutexpr::timeoutMs = previous; });

    skinlayout layout;
    QCOMPARE(layout.evaluate(QStringLiteral("ran = 0"), QString()), 0);
    const int runaways = layoutexpr::passTimeouts + 2;
    QList<QPair<QByteArray, QByteArray>> keys;
    for (int i = 0; i < runaways; ++i) {
        const QByteArray n = QByteArray::number(i);
        keys.append(qMakePair("e" + n + ".X", "ran = ran + 1; for (var i" + n + " = 0; ; ) {}"));
    }
    keys.append(qMakePair(QByteArray("plain.X"), QByteArray("Math.max(3, 4)")));
    const auto ran = [&layout] { return layout.evaluate(QStringLiteral("ran"), QString()); };

    configure(layout, keys); // the first pass
    QVERIFY(ran() >= 1);
    QVERIFY2(ran() <= layoutexpr::passTimeouts, qPrintable(QString::number(ran())));
    // Every pass stops at least one for good, so they settle.
    int passes = 1;
    for (int before = 0; ran() != before && passes <= runaways + 1; ++passes) {
        before = ran();
        layout.applyLayout();
        QVERIFY2(ran() - before <= layoutexpr::passTimeouts, qPrintable(QString::number(ran() - before)));
    }
    QVERIFY(passes <= runaways + 1);
    const int settled = ran();
    QVERIFY(settled >= runaways);
    layout.applyLayout();
    QCOMPARE(ran(), settled);
    QCOMPARE(layout.position(QStringLiteral("plain")).x(), 4);
    QCOMPARE(layout.position(QStringLiteral("e0")).x(), 0);
    QCOMPARE(layout.evaluate(QString::fromUtf8(keys.first().second), QString()), 0);
    QCOMPARE(ran(), settled);
}

void tst_layoutexpr::arithmeticAgreesWithTheScriptEngine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("direct");
    // The direct reading must give exactly the engine's answer, or decline.
    const QList<QPair<const char *, bool>> rows = {
        {"7", true},       {"  -3 ", true},     {"1.5 * 4", true},  {".5 + 5.", true},    {"1 - -1", true},
        {"- - 2", true},   {"!0 + !5", true},   {"7 % -3", true},   {"-0 ? 1 : 2", true}, {"0 / 0 || 4", true},
        {"3 && 0", true},  {"1 < 2 < 3", true}, {"2 == 2.0", true}, {"1 != 1", true},     {"1 ? 2 ? 3 : 4 : 5", true},
        {"(((8)))", true}, {"1e3", false},      {"010", false},     {"0x10", false},      {"1--1", false},
        {"1++1", false},   {"2 ** 3", false},   {"8 // 2", false},  {"1 === 1", false},   {"5 & 3", false},
        {"1 << 2", false}, {"x = 3", false},    {"1\n+ 2", false},  {"3in", false},       {"1.2.3", false},
        {"", false},       {"(1", false},       {"1 ?? 2", false},  {"1 ?.5 : 2", false}, {"4 /* c */", false},
    };
    for (const auto &r : rows)
        QTest::newRow(r.first) << QString::fromLatin1(r.first) << r.second;
}

void tst_layoutexpr::arithmeticAgreesWithTheScriptEngine()
{
    QFETCH(QString, text);
    QFETCH(bool, direct);
    double v = 0;
    QCOMPARE(layoutexpr::evaluateArithmetic(text, &v), direct);
    if (direct) {
        QJSEngine engine;
        QCOMPARE(layoutexpr::toInt32(v), engine.evaluate(text).toInt());
    }
}

void tst_layoutexpr::generatedArithmeticAgreesWithTheScriptEngine()
{
    // Random expressions over the whole directly read grammar; every one
    // read directly must match the engine.
    QRandomGenerator rng(20110305);
    const QStringList binary = {QStringLiteral(" + "),  QStringLiteral(" - "),  QStringLiteral(" * "),
                                QStringLiteral(" / "),  QStringLiteral(" % "),  QStringLiteral(" < "),
                                QStringLiteral(" >= "), QStringLiteral(" == "), QStringLiteral(" != "),
                                QStringLiteral(" && "), QStringLiteral(" || "), QStringLiteral("-"),
                                QStringLiteral("+")};
    std::function<QString(int)> gen = [&](int depth) -> QString {
        int pick = depth > 3 ? 0 : int(rng.bounded(6));
        switch (pick) {
        case 0:
        case 1: {
            QString n = QString::number(rng.bounded(2000) - 1000);
            return rng.bounded(4) == 0 ? n + QStringLiteral(".") + QString::number(rng.bounded(100)) : n;
        }
        case 2:
            return QStringLiteral("(") + gen(depth + 1) + QStringLiteral(")");
        case 3:
            return (rng.bounded(2) ? QStringLiteral("-") : QStringLiteral("!")) + gen(depth + 1);
        case 4:
            return gen(depth + 1) + QStringLiteral(" ? ") + gen(depth + 1) + QStringLiteral(" : ") + gen(depth + 1);
        default:
            return gen(depth + 1) + binary.at(int(rng.bounded(binary.size()))) + gen(depth + 1);
        }
    };
    QJSEngine engine;
    int direct = 0;
    for (int i = 0; i < 400; ++i) {
        const QString text = gen(0);
        double v = 0;
        if (!layoutexpr::evaluateArithmetic(text, &v))
            continue;
        ++direct;
        QJSValue js = engine.evaluate(text);
        QVERIFY2(!js.isError(), qPrintable(text));
        QVERIFY2(layoutexpr::toInt32(v) == js.toInt(), qPrintable(text));
    }
    // Most of them are plain arithmetic and must not need the engine.
    QVERIFY(direct > 200);
}

QTEST_MAIN(tst_layoutexpr)
#include "tst_layoutexpr.moc"
