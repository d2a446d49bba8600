#include "channels.h"

#include "channelview.h"
#include "pagecontext.h"
#include "skinlayout.h"
#include "widget_base.h"

void channels::init(pagecontext *context)
{
    window->setContext(context);
    window->init("channels");
    allChannels = new channelviewAll(window->container);
    allChannels->context = context;
    window->layout->replacePlaceholder(QStringLiteral("allChannels"), allChannels);
    retranslate();
}

void channels::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_CHANNELS"));
}
