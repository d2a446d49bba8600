// Layout expressions from any text: the first line is the expression, each
// further line "name value" a variable. The textual rounds, the rendering
// and the arithmetic reading run; the script engine does not.
#include "fuzzquiet.h"
#include "layoutexpr.h"

#include <QVector>
#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QStringList lines = input.split(QLatin1Char('\n'));
    const QString text = lines.takeFirst();
    QHash<QString, QString> vars;
    for (const QString &line : lines) {
        const int space = line.indexOf(QLatin1Char(' '));
        vars.insert(space < 0 ? line : line.left(space), space < 0 ? QString() : line.mid(space + 1));
    }

    double plain = 0;
    layoutexpr::evaluateArithmetic(text, &plain);

    const layoutexpr e = layoutexpr::compile(text, vars);
    if (!e.usable() || e.zero())
        return 0;
    if (e.pieces().size() != e.order().size() + 1)
        __builtin_trap();
    QVector<int> values;
    for (int i = 0; i < e.slotList().size(); ++i)
        values.append(i * 37 - 5);
    for (int slot : e.order())
        if (slot < 0 || slot >= values.size())
            __builtin_trap();
    const QString rendered = e.render(values.constData());
    if (e.isArithmetic()) {
        // The direct reading and the reading of the rendered text agree.
        double read = 0;
        if (!layoutexpr::evaluateArithmetic(rendered, &read))
            __builtin_trap();
        const double direct = e.calculate(values.constData());
        if (layoutexpr::toInt32(direct) != layoutexpr::toInt32(read))
            __builtin_trap();
    }
    return 0;
}
