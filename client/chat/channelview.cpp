#include "channelview.h"

channelview::channelview(QWidget *parent) : QWidget(parent) {}

void channelview::loadChannelList(const QByteArray &) {}
void channelview::setUserCount(const QByteArray &, int) {}
