// The friends window: the tree of the user's friends by state.
#pragma once

#include "widget_class.h"

class MainWindow;
class channelviewFriends;
struct Buddy;

class friends : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    // Links the page, its tree and the tree's list to the main window.
    void setMainWindow(MainWindow *window);

    MainWindow *mainWindow = nullptr;
    channelviewFriends *view = nullptr;

private slots:
    void FriendClicked(Buddy *cBuddy);
};
