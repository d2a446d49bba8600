// One layout expression prepared for repeated evaluation, and the two ways
// such an expression is evaluated: plain arithmetic directly, everything
// else by the script engine under a watchdog.
//
// Substituting a layout expression is textual (a variable's text is pasted
// in, "$name" is replaced everywhere, also inside a longer name), so the
// structure of the result depends only on the text and the variables. A
// layoutexpr runs those textual rounds once, with a marker in place of each
// value that is looked up at evaluation time; rendering it later only joins
// the pieces with the current values.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class QJSEngine;

class layoutexpr {
public:
    enum SlotKind {
        // "$element.X", "$element.Y", "$element.width", "$element.height"
        ElementX,
        ElementY,
        ElementWidth,
        ElementHeight,
        // The specials, in the order they are replaced.
        ParentWidth,
        ParentHeight,
        FormWidth,
        FormHeight,
        OwnWidth,
        OwnHeight,
        OwnX,
        OwnY,
        Maximized,
        IsOsMac,
        IsOsWin,
        IsMaximized,
        IsResizable,
    };
    struct Slot {
        SlotKind kind;
        QString element; // for the Element* kinds
    };

    // Runs the textual rounds on text with the given variables. The result
    // is not usable (usable() false) when a value could change how a later
    // round reads the text; the caller then substitutes directly.
    static layoutexpr compile(const QString &text, const QHash<QString, QString> &vars);

    bool usable() const { return ok; }
    // Every Element* slot, in the order the rounds met them; the
    // evaluation looks them up in this order and stops at the first miss.
    const QVector<Slot> &slotList() const { return slotVec; }
    // The rounds ran into a reference that is no element property, an
    // empty name or a variable that never ends: after the element slots
    // are looked up the text is "0".
    bool zero() const { return zeroResult; }
    // pieces().size() == order().size() + 1; text = piece 0, value of slot
    // order()[0], piece 1, ...
    const QStringList &pieces() const { return pieceList; }
    const QVector<int> &order() const { return orderList; }

    // Joins the pieces with the values (one per slot, by slot index).
    QString render(const int *values) const;

    // True when the rendered text is plain arithmetic whatever the values
    // (every value stands alone as a number, nothing glues it to its
    // neighbours): calculate() then gives the result without any text.
    bool isArithmetic() const { return arithmetic; }
    double calculate(const int *values) const;

    // One token of the arithmetic reading; kind is internal to it.
    struct Token {
        int kind;
        int slot;
        double value;
    };

    // The name of a "$" reference at pos (the character after the "$"): up
    // to the first blank, "(" or ")", or the end.
    static QString referenceName(const QString &text, int pos);
    // The property of "element.property" references; -1 when unknown.
    static int elementProperty(const QString &property);
    // The specials in replacement order, with their slot kinds.
    static const QVector<QPair<QString, SlotKind>> &specials();

    // Rounds and length beyond which a substitution gives up (as "0"):
    // a variable that names itself must end.
    static constexpr int maxRounds = 256;
    static constexpr int maxLength = 16384;

    // ECMAScript's ToInt32: fractions cut toward zero, modulo 2^32,
    // NaN and infinities give 0.
    static int toInt32(double v);

    // Evaluates text that holds only decimal numbers, blanks, parentheses,
    // the unary + - !, * / %, + -, < > <= >=, == !=, && || and ?: exactly
    // as the script engine would. False for anything else: the engine then
    // has to decide.
    static bool evaluateArithmetic(const QString &text, double *result);

    // The script engine's evaluation under the watchdog: an evaluation
    // that runs longer than timeoutMs (or the shorter time given) is
    // interrupted and gives 0. The result is ToInt32 of the value; errors
    // give 0.
    static int evaluateScript(QJSEngine *engine, const QString &text, bool *interrupted = nullptr, int ms = -1);
    static int timeoutMs;
    // What the script engine may take in all during one layout pass, in
    // watchdog times.
    static constexpr int passTimeouts = 4;
    static int passBudgetMs() { return passTimeouts * timeoutMs; }

private:
    void prepareArithmetic(const QString &text);

    bool ok = false;
    bool zeroResult = false;
    QVector<Slot> slotVec;
    QStringList pieceList;
    QVector<int> orderList;
    bool arithmetic = false;
    QVector<Token> tokens;
};
