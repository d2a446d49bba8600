// The key-value reader and the list-encoded store over arbitrary files.
#include "kvfile.h"
#include "qmanager.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>
#include <cstdlib>

// Every input overwrites one temporary file that is opened only once: truncated, rewound, written
// and flushed, so readers that open it by name see just this input's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryFile file;
    static const bool opened = file.open();
    if (!opened)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    file.resize(0);
    file.seek(0);
    file.write(input);
    file.flush();

    kvfile kv;
    kv.load(file.fileName(), true);
    // Whatever the bytes, the reader must end with two ordered lists of equal length; anything
    // else aborts.
    if (kv.ordered.size() != 2 || kv.ordered.at(0).size() != kv.ordered.at(1).size())
        std::abort();

    qmanager store;
    store.load(file.fileName());
    const QList<QByteArray> items = qmanager::qfinished(input);
    int total = 0;
    for (const QByteArray &item : items)
        total += item.size();
    // The listed items together may never hold more bytes than the input.
    if (total > input.size())
        std::abort();
    return 0;
}
