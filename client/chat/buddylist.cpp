#include "buddylist.h"

QByteArray buddylist::whoisText(const Buddy &, pagecontext *, MainWindow *) const
{
    return QByteArray();
}
