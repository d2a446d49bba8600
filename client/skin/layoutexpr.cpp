/*
 * Runs a layout expression's "$" and "~" substitution rounds once (compile), leaving a private-use
 * marker character for each value that must be looked up later and recording a slot for each
 * marker. The marked text is cut into pieces and a slot order, so render only joins them with
 * fresh values. prepareArithmetic then checks whether the marked text tokenizes and parses as
 * plain arithmetic; if so it keeps the tokens, and calculate evaluates them by recursive descent
 * without the engine. evaluateArithmetic applies the same reading to a finished text, and
 * evaluateScript runs anything else in the script engine while a process-wide watchdog thread
 * interrupts it after a deadline.
 */
#include "layoutexpr.h"

#include <QDebug>
#include <QJSEngine>
#include <QJSValue>
#include <QLocale>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

// Default watchdog time in milliseconds. evaluateScript uses it whenever it is given a negative
// time, and passBudgetMs gives four times it, 400 ms.
int layoutexpr::timeoutMs = 100;

namespace {

// Markers stand for values inside a compiled text; they come from the
// private-use area, which a layout file has no business using.
constexpr ushort markerBase = 0xE000;
// The range U+E000 to U+F8FF holds 0x1900 = 6400 markers, so an expression can carry at most 6400
// slots.
constexpr ushort markerEnd = 0xF900;

bool isMarker(QChar c)
{
    return c.unicode() >= markerBase && c.unicode() < markerEnd;
}

bool hasMarker(const QString &text)
{
    for (QChar c : text) {
        if (isMarker(c))
            return true;
    }
    return false;
}

} // namespace

// ---- substitution plan ---------------------------------------------------------

const QVector<QPair<QString, layoutexpr::SlotKind>> &layoutexpr::specials()
{
    static const QVector<QPair<QString, SlotKind>> list = {
        {QStringLiteral("~parentwidth"), ParentWidth},
        {QStringLiteral("~parentheight"), ParentHeight},
        {QStringLiteral("~formwidth"), FormWidth},
        {QStringLiteral("~formheight"), FormHeight},
        {QStringLiteral("~width"), OwnWidth},
        {QStringLiteral("~height"), OwnHeight},
        {QStringLiteral("~X"), OwnX},
        {QStringLiteral("~Y"), OwnY},
        {QStringLiteral("~maximized"), Maximized},
        {QStringLiteral("~is(os_mac)"), IsOsMac},
        {QStringLiteral("~is(os_win)"), IsOsWin},
        {QStringLiteral("~is(maximized)"), IsMaximized},
        {QStringLiteral("~is(resizable)"), IsResizable},
    };
    return list;
}

// The name stops only at a blank or a parenthesis, not at an operator: in "$a+1)" with pos 1 the
// name is "a+1". "$ " gives an empty name.
QString layoutexpr::referenceName(const QString &text, int pos)
{
    int end = pos;
    while (end < text.size()) {
        QChar c = text.at(end);
        if (c == QLatin1Char(' ') || c == QLatin1Char('(') || c == QLatin1Char(')'))
            break;
        ++end;
    }
    return text.mid(pos, end - pos);
}

int layoutexpr::elementProperty(const QString &property)
{
    if (property == QLatin1String("X"))
        return ElementX;
    if (property == QLatin1String("Y"))
        return ElementY;
    if (property == QLatin1String("width"))
        return ElementWidth;
    if (property == QLatin1String("height"))
        return ElementHeight;
    return -1;
}

// Each round searches again from the start, because a pasted variable may bring new "$"
// references. A marker already in the source could not be told from one made here, so such a
// source gives an unusable result (ok false).
layoutexpr layoutexpr::compile(const QString &source, const QHash<QString, QString> &vars)
{
    layoutexpr e;
    if (hasMarker(source))
        return e;
    QString text = source;
    const QChar dollar(QLatin1Char('$'));
    // Bounds a variable that names itself: "$x" with x = "$x" would otherwise paste forever. After
    // 256 rounds, or once the text passes 16384 characters, the result is zero().
    int rounds = 0;
    for (int at = text.indexOf(dollar); at >= 0; at = text.indexOf(dollar)) {
        if (++rounds > maxRounds || text.size() > maxLength) {
            // ok still becomes true below, but no pieces are built. The slots found so far stay
            // for the caller's lookups.
            e.zeroResult = true;
            break;
        }
        QString name = referenceName(text, at + 1);
        // A marker inside a name stands for digits that would have become
        // part of that name; only the direct substitution gets that right.
        if (hasMarker(name))
            return e;
        auto var = vars.constFind(name);
        if (var != vars.constEnd()) {
            // A variable's text is pasted as it stands; a character of the
            // marker range in it would be taken for a value.
            if (hasMarker(var.value()))
                return layoutexpr();
            // QString::replace changes every occurrence, so "$a" inside "$ab" becomes " ( v ) b".
            // The blanks and parentheses end any name that follows the pasted text.
            text.replace(dollar + name, QStringLiteral(" ( ") + var.value() + QStringLiteral(" ) "));
            continue;
        }
        int dot = name.indexOf(QLatin1Char('.'));
        // "$panel.width" gives element "panel" with ElementWidth. A name without a dot is both
        // element and property: "$width" gives element "width" with ElementWidth, and "$panel" is
        // unknown.
        QString element = dot < 0 ? name : name.left(dot);
        int property = elementProperty(dot < 0 ? name : name.mid(dot + 1));
        if (property < 0 || e.slotVec.size() >= markerEnd - markerBase) {
            e.zeroResult = true;
            break;
        }
        // The marker's offset is the slot index: the third slot becomes U+E002.
        QChar marker(ushort(markerBase + e.slotVec.size()));
        e.slotVec.append({SlotKind(property), element});
        // Every occurrence of the reference shares this one marker and slot.
        text.replace(dollar + name, QString(marker));
    }
    if (!e.zeroResult) {
        // Specials are replaced after all "$" references, in list order. A special gets a single
        // slot however often it appears, and no element name.
        for (const auto &special : specials()) {
            if (!text.contains(special.first))
                continue;
            if (e.slotVec.size() >= markerEnd - markerBase) {
                e.zeroResult = true;
                break;
            }
            QChar marker(ushort(markerBase + e.slotVec.size()));
            e.slotVec.append({special.second, QString()});
            text.replace(special.first, QString(marker));
        }
    }
    if (!e.zeroResult) {
        int start = 0;
        // Example: "( 5 ) +" M0 "*" M1 gives pieces ["( 5 ) +", "*", ""] and order [0, 1].
        for (int i = 0; i < text.size(); ++i) {
            if (!isMarker(text.at(i)))
                continue;
            e.pieceList.append(text.mid(start, i - start));
            e.orderList.append(text.at(i).unicode() - markerBase);
            start = i + 1;
        }
        e.pieceList.append(text.mid(start));
        e.prepareArithmetic(text);
    }
    e.ok = true;
    return e;
}

// values is indexed by slot index, not by position. Example: pieces ["(", "+", ")"], order [0, 1]
// and values {3, -4} give "(3+-4)".
QString layoutexpr::render(const int *values) const
{
    QString out = pieceList.value(0);
    for (int i = 0; i < orderList.size(); ++i) {
        out += QString::number(values[orderList.at(i)]);
        out += pieceList.at(i + 1);
    }
    return out;
}

// ---- arithmetic without the engine -----------------------------------------------

int layoutexpr::toInt32(double v)
{
    // NaN and both infinities give 0.
    if (!std::isfinite(v))
        return 0;
    // Cut toward zero, then wrap into 0..2^32-1. Example: -1.5 becomes -1, then 4294967295, which
    // reads back as -1. 4294967297.9 gives 1.
    double t = std::fmod(std::trunc(v), 4294967296.0);
    if (t < 0)
        t += 4294967296.0;
    return int(quint32(t));
}

namespace {

// Token.kind holds these values. Num tokens carry value, and Value tokens carry the slot index.
enum Tok {
    Num,
    Value,
    LParen,
    RParen,
    Question,
    Colon,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Less,
    Greater,
    LessEq,
    GreaterEq,
    EqEq,
    NotEq,
    Not,
    AndAnd,
    OrOr,
    End
};

using Token = layoutexpr::Token;

bool isIdentifierPart(QChar c)
{
    // Every non-ASCII character counts, so a number next to any such character is refused.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('\\') ||
           c.unicode() >= 0x80;
}

// Characters that would join a number written next to them into one token.
bool isGlue(QChar c)
{
    return isIdentifierPart(c) || c == QLatin1Char('.');
}

// Splits the text the way the script language would, and refuses anything
// whose reading it is not sure of (other operators, octal-looking numbers,
// comments, other white space). With slots, a marker is a value token.
bool tokenize(const QString &s, QVector<Token> *out, bool withSlots = false)
{
    const int n = s.size();
    int i = 0;
    // Lookahead past the end reads 0, which matches no digit or operator.
    auto at = [&](int k) { return k < n ? s.at(k).unicode() : ushort(0); };
    while (i < n) {
        ushort c = s.at(i).unicode();
        // Only space and tab are skipped; a newline reaches the default case and refuses the text.
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        if (isMarker(s.at(i))) {
            // Without slots a marker has no value, so evaluateArithmetic refuses any text that
            // contains one.
            if (!withSlots)
                return false;
            out->append({Value, c - markerBase, 0});
            ++i;
            continue;
        }
        if ((c >= '0' && c <= '9') || (c == '.' && at(i + 1) >= '0' && at(i + 1) <= '9')) {
            int start = i;
            // "0" and "0.5" pass; "05" is refused.
            if (c == '0' && at(i + 1) >= '0' && at(i + 1) <= '9')
                return false;
            while (at(i) >= '0' && at(i) <= '9')
                ++i;
            QString intPart = s.mid(start, i - start);
            QString fracPart;
            if (at(i) == '.') {
                int f = ++i;
                while (at(i) >= '0' && at(i) <= '9')
                    ++i;
                fracPart = s.mid(f, i - f);
            }
            // This refuses "1e5", "3px" and "1.2.3", since exponents and suffixes are not read
            // here.
            if (i < n && (isIdentifierPart(s.at(i)) || s.at(i) == QLatin1Char('.')))
                return false;
            bool ok = false;
            // "1." becomes "1.0" and ".5" becomes "0.5". The C locale keeps "." as the decimal
            // point whatever the user's locale.
            double v = QLocale::c().toDouble((intPart.isEmpty() ? QStringLiteral("0") : intPart) + QLatin1Char('.') +
                                                 (fracPart.isEmpty() ? QStringLiteral("0") : fracPart),
                                             &ok);
            if (!ok)
                return false;
            out->append({Num, 0, v});
            continue;
        }
        ushort d = at(i + 1);
        Tok t;
        int len = 1;
        switch (c) {
        case '(':
            t = LParen;
            break;
        case ')':
            t = RParen;
            break;
        case ':':
            t = Colon;
            break;
        case '?':
            if (d == '?' || d == '.')
                return false;
            t = Question;
            break;
        case '+':
            // "+ +" with a blank passes as two unary signs; "++" and "+=" are refused.
            if (d == '+' || d == '=')
                return false;
            t = Plus;
            break;
        case '-':
            if (d == '-' || d == '=')
                return false;
            t = Minus;
            break;
        case '*':
            if (d == '*' || d == '=' || d == '/')
                return false;
            t = Star;
            break;
        case '/':
            if (d == '/' || d == '*' || d == '=')
                return false;
            t = Slash;
            break;
        case '%':
            if (d == '=')
                return false;
            t = Percent;
            break;
        case '<':
            // "<<" is a shift and is refused; "<=" is one two-character token.
            if (d == '<')
                return false;
            t = d == '=' ? LessEq : Less;
            len = d == '=' ? 2 : 1;
            break;
        case '>':
            if (d == '>')
                return false;
            t = d == '=' ? GreaterEq : Greater;
            len = d == '=' ? 2 : 1;
            break;
        case '=':
            // Only "==" is accepted; a lone "=" and "===" are refused.
            if (d != '=' || at(i + 2) == '=')
                return false;
            t = EqEq;
            len = 2;
            break;
        case '!':
            if (d == '=') {
                // Refuses "!==".
                if (at(i + 2) == '=')
                    return false;
                t = NotEq;
                len = 2;
            } else {
                t = Not;
            }
            break;
        case '&':
            // A single "&" or "|" is a bitwise operator and is refused.
            if (d != '&' || at(i + 2) == '=')
                return false;
            t = AndAnd;
            len = 2;
            break;
        case '|':
            if (d != '|' || at(i + 2) == '=')
                return false;
            t = OrOr;
            len = 2;
            break;
        default:
            // Letters, commas, brackets and all other characters are refused.
            return false;
        }
        out->append({t, 0, 0});
        i += len;
    }
    // The End sentinel keeps peek inside the vector. A text of only blanks yields just End, and
    // both callers treat size 1 as not arithmetic.
    out->append({End, 0, 0});
    return true;
}

// Recursive descent in the script language's precedence. Booleans are
// carried as 1 and 0: within this operator set the language converts them
// to exactly those numbers wherever they meet a number.
class Parser {
public:
    // values may be null when the tokens hold no Value token.
    Parser(const QVector<Token> &t, const int *slotValues) : toks(t), values(slotValues) {}

    bool parse(double *out)
    {
        if (!conditional(out))
            return false;
        // Every token must be used: "1 2" stops at the second Num and fails.
        return toks.at(pos).kind == End;
    }

private:
    // Bounds recursion through nested parentheses, conditionals and unary chains. Deeper input
    // fails, and the caller falls back to the engine.
    static constexpr int maxDepth = 128;

    Tok peek() const { return Tok(toks.at(pos).kind); }

    // Right-associative: "1 ? 2 : 3 ? 4 : 5" gives 2. Both branches are computed and then one is
    // picked, since nothing here has side effects.
    bool conditional(double *v)
    {
        if (++depth > maxDepth)
            return false;
        bool ok = logicalOr(v);
        if (ok && peek() == Question) {
            ++pos;
            double a, b;
            ok = conditional(&a) && peek() == Colon;
            if (ok) {
                ++pos;
                ok = conditional(&b);
            }
            if (ok)
                *v = truthy(*v) ? a : b;
        }
        --depth;
        return ok;
    }

    // The falsy numbers of the script language: 0, -0 and NaN.
    static bool truthy(double v) { return v != 0 && !std::isnan(v); }

    // Yields an operand, not a boolean, as the language does: "0 || 5" gives 5 and "2 || 5" gives
    // 2.
    bool logicalOr(double *v)
    {
        if (!logicalAnd(v))
            return false;
        while (peek() == OrOr) {
            ++pos;
            double r;
            if (!logicalAnd(&r))
                return false;
            *v = truthy(*v) ? *v : r;
        }
        return true;
    }

    // "2 && 3" gives 3 and "0 && 3" gives 0.
    bool logicalAnd(double *v)
    {
        if (!equality(v))
            return false;
        while (peek() == AndAnd) {
            ++pos;
            double r;
            if (!equality(&r))
                return false;
            *v = truthy(*v) ? r : *v;
        }
        return true;
    }

    // Left-associative: "3 == 3 == 1" is (1) == 1, which gives 1. NaN never equals itself.
    bool equality(double *v)
    {
        if (!relational(v))
            return false;
        while (peek() == EqEq || peek() == NotEq) {
            Tok op = Tok(toks.at(pos++).kind);
            double r;
            if (!relational(&r))
                return false;
            *v = (op == EqEq) == (*v == r) ? 1 : 0;
        }
        return true;
    }

    // Comparisons yield 1 or 0; any comparison with NaN gives 0.
    bool relational(double *v)
    {
        if (!additive(v))
            return false;
        while (peek() == Less || peek() == Greater || peek() == LessEq || peek() == GreaterEq) {
            Tok op = Tok(toks.at(pos++).kind);
            double r;
            if (!additive(&r))
                return false;
            bool b = op == Less ? *v < r : op == Greater ? *v > r : op == LessEq ? *v <= r : *v >= r;
            *v = b ? 1 : 0;
        }
        return true;
    }

    bool additive(double *v)
    {
        if (!multiplicative(v))
            return false;
        while (peek() == Plus || peek() == Minus) {
            Tok op = Tok(toks.at(pos++).kind);
            double r;
            if (!multiplicative(&r))
                return false;
            *v = op == Plus ? *v + r : *v - r;
        }
        return true;
    }

    // fmod keeps the dividend's sign as the language's % does: -7 % 3 gives -1. Division by zero
    // follows IEEE rules and gives an infinity or NaN.
    bool multiplicative(double *v)
    {
        if (!unary(v))
            return false;
        while (peek() == Star || peek() == Slash || peek() == Percent) {
            Tok op = Tok(toks.at(pos++).kind);
            double r;
            if (!unary(&r))
                return false;
            *v = op == Star ? *v * r : op == Slash ? *v / r : std::fmod(*v, r);
        }
        return true;
    }

    // Right-associative: "- - 3" gives 3, with the blank needed because "--" is refused.
    bool unary(double *v)
    {
        Tok t = peek();
        if (t == Plus || t == Minus || t == Not) {
            if (++depth > maxDepth)
                return false;
            ++pos;
            bool ok = unary(v);
            --depth;
            if (!ok)
                return false;
            *v = t == Minus ? -*v : t == Not ? (truthy(*v) ? 0 : 1) : *v;
            return true;
        }
        return primary(v);
    }

    bool primary(double *v)
    {
        if (peek() == Num) {
            *v = toks.at(pos++).value;
            return true;
        }
        // Looks up the value by slot index, so the same slot read twice gives the same value.
        if (peek() == Value) {
            *v = values[toks.at(pos++).slot];
            return true;
        }
        // End, a stray operator or a closing parenthesis here fails the parse.
        if (peek() != LParen)
            return false;
        ++pos;
        if (!conditional(v) || peek() != RParen)
            return false;
        ++pos;
        return true;
    }

    const QVector<Token> &toks;
    const int *values;
    int pos = 0;
    int depth = 0;
};

} // namespace

// Example: "2" M0 is glued, M0 M1 are adjacent, and "-" M0 with M0 = -3 would render as "--3". All
// of these leave arithmetic false.
void layoutexpr::prepareArithmetic(const QString &text)
{
    // A value must stand alone: glued to a digit, a name or a "." it would
    // become part of another token, and a negative one after "-" would make
    // "--".
    for (int i = 0; i < text.size(); ++i) {
        if (!isMarker(text.at(i)))
            continue;
        if (i > 0) {
            QChar prev = text.at(i - 1);
            if (isMarker(prev) || isGlue(prev) || prev == QLatin1Char('-'))
                return;
        }
        if (i + 1 < text.size() && (isMarker(text.at(i + 1)) || isGlue(text.at(i + 1))))
            return;
    }
    QVector<Token> toks;
    // Size 1 means only End, i.e. an empty expression.
    if (!tokenize(text, &toks, true) || toks.size() == 1)
        return;
    // The structure does not depend on the values: one reading with zeros
    // tells whether it parses.
    QVector<int> zeros(slotVec.size(), 0);
    double v = 0;
    // A parse fails only on structure, so zeros such as "1/M0" giving an infinity still pass.
    if (!Parser(toks, zeros.constData()).parse(&v))
        return;
    tokens = toks;
    arithmetic = true;
}

bool layoutexpr::evaluateArithmetic(const QString &text, double *result)
{
    QVector<Token> toks;
    toks.reserve(16);
    if (!tokenize(text, &toks) || toks.size() == 1)
        return false;
    return Parser(toks, nullptr).parse(result);
}

// Meaningful only after isArithmetic() is true; values must hold one entry per slot.
double layoutexpr::calculate(const int *values) const
{
    double v = 0;
    Parser(tokens, values).parse(&v);
    return v;
}

// ---- the script engine under a watchdog -------------------------------------------

namespace {

// One thread for the whole process that interrupts an evaluation running
// past its deadline. Arming and disarming take an uncontended lock; the
// thread is only woken when it sleeps with nothing armed.
class ScriptWatchdog {
public:
    // Created, and its thread started, on first use; it is destroyed with the other statics, which
    // joins the thread.
    static ScriptWatchdog &instance()
    {
        static ScriptWatchdog w;
        return w;
    }

    // Replaces any earlier arming. The thread is notified only when it waits with nothing armed;
    // while it waits for a deadline it rereads armed and deadline each time it wakes.
    void arm(QJSEngine *engine, int ms)
    {
        std::unique_lock<std::mutex> lock(m);
        armed = engine;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        bool wake = idle;
        lock.unlock();
        if (wake)
            cv.notify_one();
    }

    // After this returns the thread no longer touches the engine.
    void disarm()
    {
        // The thread reads armed only under this lock, so once disarm returns it cannot interrupt
        // the engine on behalf of this evaluation.
        std::lock_guard<std::mutex> lock(m);
        armed = nullptr;
    }

    ~ScriptWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        cv.notify_one();
        thread.join();
    }

private:
    // thread is declared last, so the mutex, condition variable and flags are constructed before
    // run starts.
    ScriptWatchdog() : thread([this] { run(); }) {}

    void run()
    {
        std::unique_lock<std::mutex> lock(m);
        while (!stop) {
            if (!armed) {
                idle = true;
                cv.wait(lock);
                idle = false;
                continue;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                // Sets the engine's interrupt flag while evaluate runs on the other thread.
                armed->setInterrupted(true);
                // Clearing armed makes one arming interrupt at most once.
                armed = nullptr;
                continue;
            }
            // A spurious wake or a notify only loops, and the state is checked again.
            cv.wait_until(lock, deadline);
        }
    }

    std::mutex m;
    std::condition_variable cv;
    QJSEngine *armed = nullptr;
    std::chrono::steady_clock::time_point deadline;
    bool idle = false;
    bool stop = false;
    std::thread thread;
};

} // namespace

int layoutexpr::evaluateScript(QJSEngine *engine, const QString &text, bool *interrupted, int ms)
{
    if (ms < 0)
        ms = timeoutMs;
    ScriptWatchdog &dog = ScriptWatchdog::instance();
    dog.arm(engine, ms);
    QJSValue value = engine->evaluate(text, QString(), 1);
    // The conversion may run script code of its own (valueOf), so it stays
    // under the watchdog too.
    int result = value.isError() ? 0 : value.toInt();
    dog.disarm();
    // Checked after disarm because the interrupt may hit during evaluate or during the conversion.
    bool stopped = engine->isInterrupted();
    if (stopped) {
        // Clearing the flag lets the next evaluate on this engine run. An interrupted result is 0
        // whatever value came back.
        engine->setInterrupted(false);
        result = 0;
        // Logs at most the first 200 characters of the text.
        qDebug().noquote() << "Layout expression interrupted after" << ms << "ms:" << text.left(200);
    }
    if (interrupted)
        *interrupted = stopped;
    return result;
}
