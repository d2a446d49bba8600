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

    bool preference(int id) const;
    QByteArray translate(const QByteArray &key) const;
    QString translateText(const QByteArray &key) const;
    QByteArray translateArgs(const QByteArray &key, const QList<QByteArray> &args) const;
    QString translateArgsText(const QByteArray &key, const QList<QByteArray> &args) const;
    QByteArray translateArg(const QByteArray &key, const QByteArray &arg) const;
    QString translateArgText(const QByteArray &key, const QByteArray &arg) const;
    void send(const QByteArray &frame) const;
};

// "%" followed by n in decimal: 0 gives %0.
QByteArray placeholder(int n);
