// The LAN games table: every hosted or relayed game the client knows, one
// row per game, columns placed by the skin.
#pragma once

#include "gameentry.h"
#include "widget_class.h"

#include <QList>
#include <QMultiMap>
#include <QString>
#include <QStringList>

class MainWindow;
class QStandardItemModel;
class QTableView;
class pingc;

class servers : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;
    // Stops and deletes the ping worker.
    ~servers() override;

    void init(pagecontext *context) override;
    void retranslate() override;
    void resizeEvent(QResizeEvent *event) override;

    // Entries of hosted ladder games and of the chat server's game messages.
    virtual void applyGameEntry(const gameentry &entry, const QString &address, int port);
    // Entries the game module's LAN translation recorded. Their keys are
    // local listener ports, kept apart from the hosted games' keys.
    virtual void addGameEntries(const QList<gameentry> &entries, const QString &address, int port);
    virtual void removeChannelGames(const QString &channelId);
    // Whether a row of the LAN translation stands for this local port.
    bool listsLocalPort(int port) const;

    // The table column of a column name: its X in the skin, 0 to 4.
    int column(const QString &name) const;

    MainWindow *mainWindow = nullptr;
    QStandardItemModel *model = nullptr;
    QTableView *table = nullptr;
    QStringList headerLabels;
    QList<int> rowKeys;
    QStringList rowChannels;
    QStringList rowAddresses;
    QList<gameentry> rowEntries;
    // Whether a row came from the LAN translation (else a hosted game).
    QList<bool> rowFromLan;
    QMultiMap<QString, int> addressKeys;
    pingc *pinger = nullptr;

public slots:
    void refreshPing(QString address, QString latency);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shares the viewport's width out among the columns by their labels.
    void fitColumns();
    void apply(const gameentry &entry, const QString &address, bool fromLan);
    int rowOf(int key, bool fromLan) const;
    void addRow(const QStringList &texts);
    void setCell(int row, const QString &name, const QString &text);
};
