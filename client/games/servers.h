// The LAN games table: every hosted or relayed game the client knows.
#pragma once

#include "widget_class.h"

#include <QString>

struct gameentry;
class MainWindow;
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

    virtual void applyGameEntry(const gameentry &entry, const QString &text, int value);

    MainWindow *mainWindow = nullptr;
    QTableView *table = nullptr;
    pingc *pinger = nullptr;

public slots:
    void refreshPing(QString address, QString latency);
};
