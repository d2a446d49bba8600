// The three services every page is given: the chat link, the language
// table and the settings store. A plain record; it owns none of them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class baseconnection;
class langtable;
class preferences;

class pagecontext {
public:
    pagecontext(baseconnection *link, langtable *language, preferences *settings);

    baseconnection *link;
    langtable *language;
    preferences *settings;

    // A filled text never grows beyond this; one that would is dropped.
    static constexpr int maxFilledBytes = 64 * 1024;
    // Arguments past this many are not filled in.
    static constexpr int maxArgs = 64;

    bool preference(int id) const;
    QByteArray translate(const QByteArray &key) const;
    QString translateText(const QByteArray &key) const;
    // The text of the key with each placeholder %n replaced by argument n,
    // in one pass over the text: an inserted argument is never read again.
    // A placeholder takes the longest index that names an argument, so with
    // eleven arguments %10 is the last one, with two it is %1 and a "0".
    // Empty, with fits set false, when the result would pass maxFilledBytes.
    QByteArray translateArgs(const QByteArray &key, const QList<QByteArray> &args, bool *fits = nullptr) const;
    QString translateArgsText(const QByteArray &key, const QList<QByteArray> &args, bool *fits = nullptr) const;
    QByteArray translateArg(const QByteArray &key, const QByteArray &arg) const;
    QString translateArgText(const QByteArray &key, const QByteArray &arg) const;
    // False when the link is down or did not take the frame.
    bool send(const QByteArray &frame) const;
};

// "%" followed by n in decimal: 0 gives %0.
QByteArray placeholder(int n);

// text with its placeholders filled from args as translateArgs does.
QByteArray fillPlaceholders(const QByteArray &text, const QList<QByteArray> &args, bool *fits = nullptr);
