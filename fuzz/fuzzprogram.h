// The world of the fuzz targets that build windows: fuzzenv's, run from a
// copy of the program folder the build laid out (skins, languages, sounds),
// with the forms registered.
#pragma once

#include "fuzzenv.h"
#include "programcopy.h"
#include "resources.h"

namespace fuzzenv {

inline testenv::Sandbox &startInProgramFolder(const char *name, const QString &builtProgram)
{
    testenv::Sandbox &box = start(name);
    const QString program = box.file(QStringLiteral("program"));
    programcopy::copyData(builtProgram, program);
    QDir::setCurrent(program);
    initFormResources();
    return box;
}

} // namespace fuzzenv
