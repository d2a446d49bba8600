/*
 * Sets up the friends page: builds the friends tree inside the window, puts it in the form's
 * myFriends placeholder and reacts to clicks on its entries. setMainWindow links the page, the
 * tree and its list to the main window, and it reaches the tree only after init has made it.
 */
#include "friends.h"

#include "buddylist.h"
#include "channelviewfriends.h"
#include "mainwindow.h"
#include "pagecontext.h"
#include "skinlayout.h"
#include "widget_base.h"

void friends::init(pagecontext *context)
{
    window->setContext(context);
    window->init("friends");
    view = new channelviewFriends(window->container);
    view->setContext(context);
    view->rebuild();
    connect(view, &channelviewFriends::FriendClicked, this, &friends::FriendClicked);
    window->layout->replacePlaceholder(QStringLiteral("myFriends"), view);
    retranslate();
}

void friends::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_FRIENDS"));
    if (view)
        view->retranslate();
}

void friends::FriendClicked(Buddy *cBuddy)
{
    if (!cBuddy || !mainWindow)
        return;
    // A friend who is online, away or in game gets a selected private chat; an offline one gets a
    // /profile command as if typed; other states do nothing.
    switch (cBuddy->state) {
    case buddystate::online:
    case buddystate::away:
    case buddystate::ingame:
        mainWindow->openPrivateChat(cBuddy->name, true);
        break;
    case buddystate::offline:
        mainWindow->channelmessageEntered(nullptr, "/profile " + cBuddy->name);
        break;
    default:
        break;
    }
}

void friends::setMainWindow(MainWindow *window)
{
    mainWindow = window;
    if (!view)
        return;
    view->mainWindow = window;
    if (view->friendList)
        view->friendList->mainWindow = window;
}
