#include "chatbase.h"

void chatbase::init(pagecontext *) {}
void chatbase::retranslate() {}

void chatbase::addUser(int, const QByteArray &, const QByteArray &, int, const QByteArray &, int, const QByteArray &,
                       const QByteArray &, const QByteArray &, const QByteArray &)
{}
int chatbase::userCount()
{
    return 0;
}
QString chatbase::tabTitle(int)
{
    return QString();
}
