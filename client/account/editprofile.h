// The editor of the user's own profile: filled by the server's record
// (1562), it sends the change (1581) and a second later asks for the own
// profile again (1541), which the profile window then shows.
#pragma once

#include "widget_class.h"

#include <QByteArray>
#include <QDate>

class QCalendarWidget;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTextEdit;

class editprofile : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;
    ~editprofile() override;

    void init(pagecontext *context) override;
    void retranslate() override;

    // The payload of message 1562: fills the editor and shows it.
    virtual void setData(const QByteArray &payload);

    // The login page's own account name.
    const QByteArray *accountName = nullptr;
    // The chosen birth date as "dd/MM/yyyy", or empty.
    QByteArray birthDate;
    QCalendarWidget *calendar = nullptr;
    QPushButton *cmdChange = nullptr;
    QPushButton *cmdDOB = nullptr;
    QLineEdit *txtNickName = nullptr;
    QLineEdit *txtFirstName = nullptr;
    QLineEdit *txtLastName = nullptr;
    QComboBox *txtSex = nullptr;
    QLineEdit *txtNationality = nullptr;
    QLineEdit *txtResidence = nullptr;
    QLineEdit *txtAvatar = nullptr;
    QTextEdit *txtDescription = nullptr;

public slots:
    void cal_selected(const QDate &date);
    void cmdChange_clicked();
    void cmdDOB_clicked();
    void delayedRequest();
};
