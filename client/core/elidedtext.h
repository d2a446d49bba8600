// Text from a server or another user shown on one line: tab titles, list
// rows, tree entries, window titles, labels. Qt lays such a line out in time
// that grows with the square of a run without a break, again at every
// update, so only a bounded part of it is ever shown. Callers keep the whole
// text for what they send and look up; only the shown text is cut.
#pragma once

#include <QByteArray>
#include <QString>

// Most characters of a shown line.
constexpr int maxShownText = 256;
// Most bytes of a channel or chat name in tabs and trees: the longest name a
// join may ask for.
constexpr int maxShownName = 64;
// Most characters of a text shown in a box or a wrapped label.
constexpr int maxShownBlock = 4096;

// The text, or its first characters and "…" when it has more than max.
QString elidedText(const QString &text, int max = maxShownText);
// UTF-8 bytes up to the first zero byte, as characters. More than max bytes
// are cut to the whole characters that fit max bytes together with "…"
// (three bytes). Only the shown part is decoded.
QString elidedUtf8(const QByteArray &utf8, int max = maxShownText);

// A channel or chat name in a tab or a tree: elidedUtf8 of its UTF-8 with
// maxShownName.
QString elidedName(const QString &name);

// The item data role that keeps the whole text of a row or entry that shows
// it cut.
constexpr int fullTextRole = Qt::UserRole + 1;
