// The clan leader's window: filled by the record of the own clan (1568);
// changes the description (3203), invites (3201) and removes (3204)
// members and asks for the clan's public view (1546).
#pragma once

#include "widget_class.h"

#include <QByteArray>

class MainWindow;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;

class clanedit : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    // The payload of message 1568: fills the window and brings it up.
    virtual void setData(const QByteArray &payload);
    // Message 3403: removes the first member listed under that name (UTF-8).
    virtual void removePlayer(const QByteArray &name);

    // The login page's own account name.
    const QByteArray *accountName = nullptr;
    // The key of the clan record shown.
    QByteArray clanKey;
    MainWindow *mainWindow = nullptr;
    QPushButton *cmdChange = nullptr;
    QPushButton *cmdInvite = nullptr;
    QPushButton *cmdKick = nullptr;
    QPushButton *cmdShow = nullptr;
    QListWidget *lstPlayers = nullptr;
    QLineEdit *txtInvite = nullptr;
    QTextEdit *txtDescription = nullptr;
    QLabel *lblName = nullptr;

public slots:
    void cmdChange_clicked();
    void cmdInvite_clicked();
    void cmdKick_clicked();
    void cmdShow_clicked();

private:
    QString ownClanId() const;
    bool isListed(const QString &name) const;
};
