// One hosted game of a channel's ladder games panel.
#pragma once

#include <QByteArray>
#include <QObject>

class Game : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void addPlayer(const QByteArray &name, const QByteArray &team);
    virtual void removePlayer(const QByteArray &name);
    virtual int playerCount();
    virtual void refresh();

    QByteArray name;
};
