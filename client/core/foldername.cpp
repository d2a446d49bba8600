/*
 * Rejects a name that could leave its parent folder or that would be stripped to nothing.
 */
#include "foldername.h"

bool isPlainFolderName(const QString &name)
{
    if (name.isEmpty())
        return false;
    bool onlyDotsAndBlanks = true;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() == 0)
            return false;
        if (c != QLatin1Char('.') && c != QLatin1Char(' '))
            onlyDotsAndBlanks = false;
    }
    // ".", ".." and " . " all give false here.
    return !onlyDotsAndBlanks;
}
