/*
 * Base module object; log lines go to the client's callback, when set.
 */
#include "gs.h"

GS::GS() : QObject(nullptr) {}

GS::~GS() = default;

void GS::log(const QByteArray &line) const
{
    if (logCallback)
        logCallback(line);
}
