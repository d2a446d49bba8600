// How a line of a chat view reads and wraps, taken from the document alone:
// what a reader sees of it, and where its rows end.
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QVector>

namespace chattextoracle {

const QChar zeroWidthSpace(0x200B);
const QChar noBreakSpace(0x00A0);
// A word of up to this many characters, addresses of ordinary length among
// them, moves to the next row whole.
constexpr int wholeWord = 64;

// A block as it reads: zero-width spaces left out, no-break spaces read as
// spaces; at holds the document position of each of its characters, then
// that of the block's end.
struct Shown {
    QString text;
    QVector<int> at;
};

inline Shown shown(const QTextBlock &block)
{
    Shown s;
    const QString t = block.text();
    for (int i = 0; i < t.size(); ++i) {
        if (t.at(i) == zeroWidthSpace)
            continue;
        s.text += t.at(i) == noBreakSpace ? QChar(QLatin1Char(' ')) : t.at(i);
        s.at << block.position() + i;
    }
    s.at << block.position() + t.size();
    return s;
}

struct Wrap {
    int rows = 0;
    // The first word that a row could hold but a row's end cuts; empty when
    // none.
    QString cutWord;
    // Rows that end inside a run longer than a word is kept whole; the
    // most room any of them leaves before the view's edge, in pixels and in
    // characters of the run that would still have fitted.
    int runRows = 0;
    qreal widestGap = 0;
    int mostRoom = 0;
};

// A word of letters (with their marks) of the alphabets that break lines
// only between words: Latin, Greek, Cyrillic, Armenian.
inline bool wordOfLetters(const QString &word)
{
    for (const uint c : word.toUcs4())
        if (!(QChar::isLetter(c) || QChar::isMark(c)) || c >= 0x0590)
            return false;
    return !word.isEmpty();
}

// Characters as a reader counts them: a letter with its marks is one.
inline int shownLength(const QString &text)
{
    int n = 0;
    for (const uint c : text.toUcs4())
        n += QChar::isMark(c) ? 0 : 1;
    return n;
}

// Lays the block out and reads its rows: no word of letters of at most
// wholeWord characters that a row can hold may be cut at a row's end; rows
// that end inside a longer run are measured.
inline Wrap wrapOf(QTextEdit *view, const QTextBlock &block)
{
    Wrap w;
    QTextDocument *doc = view->document();
    doc->documentLayout()->blockBoundingRect(block); // lays the block out
    const QTextLayout *layout = block.layout();
    const QString t = block.text();
    const QFontMetricsF metrics(doc->defaultFont());
    w.rows = layout->lineCount();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == noBreakSpace; };
    for (int i = 1; i < layout->lineCount(); ++i) {
        const int s = layout->lineAt(i).textStart();
        const QTextLine row = layout->lineAt(i - 1);
        if (s <= 0 || s >= t.size() || blank(t.at(s - 1)) || blank(t.at(s)))
            continue;
        // The filler of a run of spaces: a no-break space, a zero-width one.
        if (t.at(s - 1) == zeroWidthSpace && s >= 2 && t.at(s - 2) == noBreakSpace)
            continue;
        // The row ends inside a word: the word as written around it.
        int from = s;
        int to = s;
        while (from > 0 && !blank(t.at(from - 1)))
            --from;
        while (to < t.size() && !blank(t.at(to)))
            ++to;
        QString word = t.mid(from, to - from);
        word.remove(zeroWidthSpace);
        if (shownLength(word) > wholeWord) {
            ++w.runRows;
            const qreal gap = row.width() - row.naturalTextWidth();
            w.widestGap = qMax(w.widestGap, gap);
            QString fitting;
            int room = 0;
            for (int k = s; k < to; ++k) {
                if (t.at(k) == zeroWidthSpace)
                    continue;
                fitting += t.at(k);
                if (metrics.horizontalAdvance(fitting) > gap)
                    break;
                ++room;
            }
            w.mostRoom = qMax(w.mostRoom, room);
            continue;
        }
        // Hyphens, slashes and the like are break opportunities of their
        // own; only a word of letters must move to the next row whole.
        if (wordOfLetters(word) && metrics.horizontalAdvance(word) < row.width()) {
            w.cutWord = word;
            return w;
        }
    }
    return w;
}

} // namespace chattextoracle
