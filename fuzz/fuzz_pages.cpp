// The account pages' payloads from any bytes, read by the real pages: the
// first byte picks the page (profile 1561, profile editor 1562, clan view
// 1567, clan leader 1568, account 1570, the channel list 1117), the rest is
// the payload. The
// profile's avatar requests never leave the process.
#include "channelview.h"
#include "clanedit.h"
#include "clanview.h"
#include "clientconnection.h"
#include "defwidget.h"
#include "edit_account.h"
#include "editprofile.h"
#include "fuzzprogram.h"
#include "langtable.h"
#include "pagecontext.h"
#include "preferences.h"
#include "profile.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <cstdint>
#include <functional>

namespace {

// A reply that never arrives.
class Unanswered : public QNetworkReply {
public:
    // Opened read-only at once with the request's URL, so the page holds a reply that has started;
    // nothing here ever finishes it.
    Unanswered(const QNetworkRequest &request, QObject *parent) : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        open(QIODevice::ReadOnly);
    }
    // Aborting does nothing, so the reply stays as it was.
    void abort() override {}

protected:
    // Every read yields -1: the reply never has a body to hand over.
    qint64 readData(char *, qint64) override { return -1; }
};

// Each request, whatever its operation or outgoing data, gets an Unanswered child of this manager,
// so no request reaches the network and the replies are freed with the manager.
class Offline : public QNetworkAccessManager {
protected:
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override
    {
        return new Unanswered(request, this);
    }
};

struct Pages {
    preferences settings;
    langtable language{&settings};
    clientconnection link;
    pagecontext context{&link, &language, &settings};
    profile profilePage;
    editprofile profileEditor;
    clanview clanPage;
    clanedit clanLeader;
    edit_account accountPage;
    channelviewAll channelList;
    // One reader per page, in the order the overview's byte picks them: data[0] % 6, so byte 8
    // gives index 2, the clan view.
    QList<std::function<void(const QByteArray &)>> readers;

    template <typename Page> void build(Page *page)
    {
        page->window = new defwidget;
        page->window->controller = page;
        page->window->setCustomCloseEvent(true);
        page->init(&context);
    }

    Pages()
    {
        build(&profilePage);
        // The page's own manager is swapped only after init built it; parenting the replacement to
        // the page lets the page delete it.
        delete profilePage.network;
        profilePage.network = new Offline;
        profilePage.network->setParent(&profilePage);
        build(&profileEditor);
        build(&clanPage);
        build(&clanLeader);
        build(&accountPage);
        readers = {[this](const QByteArray &p) { profilePage.setData(p); },
                   [this](const QByteArray &p) { profileEditor.setData(p); },
                   [this](const QByteArray &p) { clanPage.setData(p); },
                   [this](const QByteArray &p) { clanLeader.setData(p); },
                   [this](const QByteArray &p) { accountPage.setData(p); },
                   [this](const QByteArray &p) { channelList.loadChannelList(p); }};
    }
};

Pages *pages = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzenv::startInProgramFolder("fuzz_pages", QStringLiteral(OVX_PROGRAM_DIR));
    // Built once and shared by every input, so a page keeps whatever an earlier payload left in
    // it.
    pages = new Pages;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // With no bytes there is no byte to pick a page.
    if (size == 0)
        return 0;
    const QByteArray payload(reinterpret_cast<const char *>(data + 1), int(size - 1));
    pages->readers.at(data[0] % pages->readers.size())(payload);
    fuzzenv::settle();
    return 0;
}
