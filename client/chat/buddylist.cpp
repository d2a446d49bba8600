/*
 * Keeps the friends list as heap-allocated Buddy records that the list deletes, matched by name
 * with equalsNoCase. setState is the one path for presence changes: it creates or updates the
 * record and, when a context is set, builds a translated notice that reaches the main window only
 * once quiet has been cleared. onlineList and whoisText turn the records into a count-and-names
 * summary and a /whois reply. context and mainWindow are set from outside and may be null; each
 * method checks them before use.
 */
#include "buddylist.h"

#include "chatbase.h"
#include "keys.h"
#include "mainwindow.h"
#include "pagecontext.h"
#include "preferences.h"
#include "wirenames.h"

buddylist::buddylist()
{
    // clear also sets quiet, so a new list stays silent until its owner clears the flag.
    clear();
}

buddylist::~buddylist()
{
    qDeleteAll(records);
}

void buddylist::clear()
{
    // Records are deleted before the list is emptied, so no pointer to a freed record stays in it.
    qDeleteAll(records);
    records.clear();
    quiet = true;
}

Buddy *buddylist::find(const QByteArray &name) const
{
    // Linear scan; the first match wins.
    for (Buddy *b : records)
        if (equalsNoCase(b->name, name))
            return b;
    return nullptr;
}

void buddylist::setState(const QByteArray &name, int state, const QByteArray &location)
{
    Buddy *b = find(name);
    if (b) {
        // An unchanged state returns before anything else, so a repeated report neither renames
        // the record nor prints a second notice.
        if (b->state == state)
            return;
        b->state = state;
        // The stored name takes the spelling of the latest report, since find may have matched a
        // differently cased one.
        b->name = name;
        // gameKey changes only on entering ingame; leaving that state keeps the old key.
        if (state == buddystate::ingame)
            b->gameKey = location;
    } else {
        b = new Buddy{state, name, QByteArray(), state == buddystate::ingame ? location : QByteArray()};
        records.append(b);
    }
    // Without a context the state is still stored but no notice is built.
    if (!context)
        return;
    QByteArray notice;
    switch (state) {
    case buddystate::online:
        if (context->preference(setting::BUDDYSTATE_ONLINE))
            notice = context->translateArgs("BUDDYLIST_ONLINE", {chatbase::literal(name)});
        break;
    case buddystate::offline:
        if (context->preference(setting::BUDDYSTATE_OFFLINE))
            notice = context->translateArgs("BUDDYLIST_OFFLINE", {chatbase::literal(name)});
        break;
    case buddystate::away:
        if (context->preference(setting::BUDDYSTATE_AWAY))
            notice = context->translateArgs("BUDDYLIST_AWAY", {chatbase::literal(name)});
        break;
    case buddystate::ingame:
        if (context->preference(setting::BUDDYSTATE_INGAME)) {
            // An empty game text, which is also what a missing main window gives, selects the
            // private wording; otherwise the game is named in the notice.
            const QByteArray game = mainWindow ? mainWindow->gameStatusText(location) : QByteArray();
            notice = game.isEmpty() ? context->translateArgs("BUDDYLIST_INGAME_PRIVATE", {chatbase::literal(name)})
                                    : context->translateArgs("BUDDYLIST_INGAME",
                                                             {chatbase::literal(name), chatbase::literal(game)});
        }
        break;
    default:
        break;
    }
    // Each state prints only when its preference is on; any other state number leaves the notice
    // empty and prints nothing.
    if (notice.isEmpty() || quiet || !mainWindow)
        return;
    // Without settings the line is printed with an empty colour.
    const QByteArray colour = context->settings ? context->settings->getString(setting::COLOR_FRIENDSLIST) : "";
    mainWindow->printLine(notice, colour, false);
}

void buddylist::remove(const QByteArray &name)
{
    for (int i = 0; i < records.size(); ++i) {
        if (equalsNoCase(records.at(i)->name, name)) {
            // takeAt removes the record from the list before it is deleted; only the first match
            // goes.
            delete records.takeAt(i);
            return;
        }
    }
}

QByteArray buddylist::onlineList() const
{
    int count = 0;
    QByteArray names;
    for (const Buddy *b : records) {
        if (b->state == buddystate::offline)
            continue;
        ++count;
        // Each name is hex-encoded and an empty one is written as "-l": friends "ab" online and ""
        // away give "2 6162 -l".
        names += ' ' + (b->name.isEmpty() ? QByteArray("-l") : b->name.toHex());
    }
    return QByteArray::number(count) + names;
}

QByteArray buddylist::whoisText(const Buddy &buddy, pagecontext *ctx, MainWindow *window) const
{
    if (!ctx)
        return QByteArray();
    const QByteArray name = chatbase::literal(buddy.name);
    switch (buddy.state) {
    case buddystate::online:
        return ctx->translateArgs("WHOIS_ONLINE", {name});
    case buddystate::offline:
        return ctx->translateArgs("WHOIS_OFFLINE", {name});
    case buddystate::away:
        return ctx->translateArgs("WHOIS_AWAY", {name});
    case buddystate::ingame: {
        // Same choice as in setState: no main window or an empty game text gives the private
        // wording.
        const QByteArray game = window ? window->gameStatusText(buddy.gameKey) : QByteArray();
        return game.isEmpty() ? ctx->translateArgs("WHOIS_INGAME_PRIVATE", {name})
                              : ctx->translateArgs("WHOIS_INGAME", {name, chatbase::literal(game)});
    }
    default:
        // A state outside the four named ones yields an untranslated error line carrying the
        // number.
        return "[ERROR] #UNKNOWN in /whois command: " + QByteArray::number(buddy.state);
    }
}
