// What a user's line may do to the chat view: colour, bold, italics and
// links. Nothing that sizes or places text, and no other attribute.
#pragma once

#include <QFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFormat>

namespace markuporacle {

// The first thing a rendered fragment of the document, from block `from`
// on, carries beyond colour, bold, italics and a link; empty when none.
inline QString foreignFormat(QTextDocument *doc, int from = 0)
{
    static const QSet<int> allowed{
        QTextFormat::ForegroundBrush, QTextFormat::FontWeight,         QTextFormat::FontItalic,   QTextFormat::IsAnchor,
        QTextFormat::AnchorHref,      QTextFormat::TextUnderlineStyle, QTextFormat::FontUnderline};
    for (QTextBlock b = doc->findBlockByNumber(from); b.isValid(); b = b.next()) {
        const QTextBlockFormat block = b.blockFormat();
        for (const int p :
             {int(QTextFormat::FontPixelSize), int(QTextFormat::FontPointSize), int(QTextFormat::FontSizeAdjustment),
              int(QTextFormat::BlockIndent), int(QTextFormat::TextIndent), int(QTextFormat::BlockAlignment)})
            if (block.hasProperty(p))
                return QStringLiteral("block property 0x%1").arg(p, 0, 16);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QMap<int, QVariant> properties = format.properties();
            for (auto p = properties.begin(); p != properties.end(); ++p)
                if (!allowed.contains(p.key()))
                    return QStringLiteral("property 0x%1 on \"%2\"").arg(p.key(), 0, 16).arg(it.fragment().text());
            if (format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() != QFont::Normal &&
                format.fontWeight() != QFont::Bold)
                return QStringLiteral("weight %1 on \"%2\"").arg(format.fontWeight()).arg(it.fragment().text());
        }
    }
    return QString();
}

// The first tag of the HTML that a line's markup may not make.
inline QString foreignTag(const QByteArray &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression allowed(
        QStringLiteral("^<(?:/?(?:b|i|a|font)|font color='(?:[A-Za-z]{1,32}|#[0-9A-Fa-f]{1,12}|%[0-9]{1,2})'|a "
                       "href=\"[^\"<>%]*\")>$"));
    QRegularExpressionMatchIterator it = tag.globalMatch(QString::fromUtf8(html));
    while (it.hasNext()) {
        const QString t = it.next().captured();
        if (!allowed.match(t).hasMatch())
            return t;
    }
    return QString();
}

// The last line of a view as it shows: zero-width spaces dropped, the
// filler's no-break space read as a space.
inline QString shownLastLine(QTextDocument *doc)
{
    QString line = doc->lastBlock().text();
    line.remove(QChar(0x200B));
    line.replace(QChar(0x00A0), QLatin1Char(' '));
    return line;
}

// The longest run of characters in a text with no break opportunity (a
// space or a zero-width space) in it.
inline int longestRun(const QString &text)
{
    int longest = 0;
    int run = 0;
    for (const QChar c : text) {
        run = (c.isSpace() && c != QChar(0x00A0)) || c == QChar(0x200B) ? 0 : run + 1;
        longest = qMax(longest, run);
    }
    return longest;
}

} // namespace markuporacle
