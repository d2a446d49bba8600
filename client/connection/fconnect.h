// The connect window: the server box and the connect button.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class QComboBox;
class QPushButton;
class clientconnection;
class login;

class fconnect : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;
    // Closing the connect window ends the client.
    void closeEvent(QCloseEvent *event) override;

    virtual void chatReady();

    clientconnection *connection = nullptr;
    login *loginPage = nullptr;
    QPushButton *cmdConnect = nullptr;
    QComboBox *lstServer = nullptr;
};
