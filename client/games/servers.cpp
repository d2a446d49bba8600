#include "servers.h"

#include "gameentry.h"

void servers::init(pagecontext *) {}
void servers::retranslate() {}
void servers::applyGameEntry(const gameentry &, const QString &, int) {}
