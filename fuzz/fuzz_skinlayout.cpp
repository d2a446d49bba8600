// A skin's layout file from any bytes: read as the chosen skin's config.ini
// of a test form, laid out, installed into a window and laid out again.
#include "fuzzenv.h"
#include "skinfixture.h"

#include <QDir>
#include <QWidget>
#include <cstdint>

namespace {
preferences *settings = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    testenv::Sandbox &box = fuzzenv::start("fuzz_skinlayout");
    QDir::setCurrent(box.file(QStringLiteral("program")));
    skinfixture::writeWorld(box);
    settings = skinfixture::settingsWithSkin();
    // Runaway scripts end soon.
    layoutexpr::timeoutMs = 50;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    testenv::Sandbox &box = *fuzzenv::sandboxPointer();
    box.write(QStringLiteral("program/skins/Test/page/config.ini"),
              QByteArray(reinterpret_cast<const char *>(data), int(size)));
    {
        skinlayout layout;
        layout.preferences = settings;
        layout.loadForm("page");
        layout.applyLayout();
        QWidget host;
        QWidget *container = new QWidget(&host);
        layout.install(&host, container);
        layout.applyLayout();
        layout.applyStyleSheets();
    }
    fuzzenv::settle();
    return 0;
}
