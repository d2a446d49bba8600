// The window with the tree of all channels of the server.
#pragma once

#include "widget_class.h"

class MainWindow;
class channelviewAll;

class channels : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    MainWindow *mainWindow = nullptr;
    channelviewAll *allChannels = nullptr;
};
