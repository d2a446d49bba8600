// The window with the tree of all channels of the server. The server fills
// the tree; the page hands a clicked channel to the main window.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class MainWindow;
class channelviewAll;

class channels : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    // Set by start-up once every page exists.
    MainWindow *mainWindow = nullptr;
    // A child of the window's container.
    channelviewAll *allChannels = nullptr;

private slots:
    void ChannelViewSelection(QByteArray channelid, QByteArray name);
};
