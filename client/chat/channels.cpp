/*
 * Runs the channels page. init loads the page's window layout and fills its "allChannels"
 * placeholder with a tree of the server's channels. Each channel double-clicked in that tree goes
 * to the main window.
 */
#include "channels.h"

#include "channelview.h"
#include "mainwindow.h"
#include "pagecontext.h"
#include "skinlayout.h"
#include "widget_base.h"

void channels::init(pagecontext *context)
{
    window->setContext(context);
    window->init("channels");
    allChannels = new channelviewAll(window->container);
    allChannels->context = context;
    connect(allChannels, &channelview::ChannelClicked, this, &channels::ChannelViewSelection);
    window->layout->replacePlaceholder(QStringLiteral("allChannels"), allChannels);
    retranslate();
}

void channels::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_CHANNELS"));
}

void channels::ChannelViewSelection(QByteArray channelid, QByteArray name)
{
    // A click that comes before mainWindow is set is dropped.
    if (mainWindow)
        mainWindow->ChannelViewSelection(channelid, name);
}
