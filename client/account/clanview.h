// The public view of a clan, filled by the server's clan record (1567); a
// member of the shown clan can leave it from here (3207).
#pragma once

#include "widget_class.h"

#include <QByteArray>

class MainWindow;
class QLabel;
class QListWidget;
class QPushButton;
class QTextEdit;

class clanview : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    // The payload of message 1567: fills the view and brings it up.
    virtual void setData(const QByteArray &payload);
    // Removes the first member listed under that name (UTF-8).
    void removePlayer(const QByteArray &name);

    MainWindow *mainWindow = nullptr;
    QListWidget *lstPlayers = nullptr;
    QTextEdit *txtDescription = nullptr;
    QLabel *lblCreated = nullptr;
    QLabel *lblCreator = nullptr;
    QLabel *lblName = nullptr;
    QPushButton *cmdLeave = nullptr;

public slots:
    void cmdLeave_clicked();

private:
    QString ownClanId() const;
};

class payloadreader;
// Reads the clan record that 1567 and 1568 share up to its members, whom it
// appends to the list (the count stops at the end of the payload).
struct clanrecord {
    QByteArray key, name, tag, description;
    quint32 created = 0;
    static clanrecord read(payloadreader &reader, QListWidget *members);
    // "[" tag "] " name.
    QString title() const;
};
