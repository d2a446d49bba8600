#include "friends.h"

#include "buddylist.h"
#include "channelviewfriends.h"
#include "pagecontext.h"
#include "skinlayout.h"
#include "widget_base.h"

void friends::init(pagecontext *context)
{
    window->setContext(context);
    window->init("friends");
    view = new channelviewFriends(window->container);
    view->context = context;
    window->layout->replacePlaceholder(QStringLiteral("myFriends"), view);
    retranslate();
}

void friends::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_FRIENDS"));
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
