// The chat command interpreter: what a line typed into a chat view does.
#include "mainwindow.h"

#include "appcore.h"
#include "buddylist.h"
#include "channelviewfriends.h"
#include "chatbase.h"
#include "connhandlers.h"
#include "keys.h"
#include "langtable.h"
#include "packet.h"
#include "pagecontext.h"
#include "platform.h"
#include "preferences.h"
#include "widget_base.h"
#include "wirenames.h"

#include <QDebug>
#include <QTextEdit>
#include <QTime>

namespace {

// A prefix matches the start of the line ignoring case; a prefix without a
// trailing blank also matches longer words.
bool startsWith(const QString &line, const char *prefix)
{
    // Converts the prefix from Latin-1 and compares it case-insensitively with the same number of
    // leading characters. A line shorter than the prefix never matches. For example, "/J lobby"
    // matches "/j ", and "/joined" matches "/join".
    const QString p = QString::fromLatin1(prefix);
    return line.size() >= p.size() && equalsNoCaseText(line.left(p.size()), p);
}

// Returns true at the first prefix that matches and false for an empty list, so the order of the
// prefixes never changes the result.
bool startsWithAny(const QString &line, std::initializer_list<const char *> prefixes)
{
    for (const char *p : prefixes)
        if (startsWith(line, p))
            return true;
    return false;
}

// Returns the tail that splitAtSpace leaves after the first word, which for a command line is
// everything after the command.
QByteArray argumentOf(const QByteArray &message)
{
    QByteArray head, tail;
    splitAtSpace(message, head, tail);
    return tail;
}

// The colour as the rich-text engine normalises it: "#" and six hex
// digits for a colour it knows. Qt 5's HTML export does not put it at a
// fixed place, so a known colour is asked directly.
QByteArray colourSample(const QByteArray &colour)
{
    // A colour QColor can parse is answered as QColor::name(), for example "red" gives "#ff0000",
    // with no widget built.
    QColor c;
    c.setNamedColor(QString::fromUtf8(colour));
    if (c.isValid())
        return c.name().toLatin1();
    // Otherwise renders the colour in a throwaway QTextEdit and takes the seven bytes ending 29
    // bytes before the end of the exported HTML. qMax keeps the count given to left() from going
    // negative on a short export.
    QTextEdit sample;
    sample.append(QStringLiteral("<font color=") + QString::fromUtf8(colour).toHtmlEscaped() + QStringLiteral(">X"));
    const QByteArray html = sample.document()->toHtml().toUtf8();
    return html.left(qMax(0, html.size() - 29)).right(7);
}

} // namespace

// Every typed line passes through here. It is either run as a command or sent to the view's
// channel.
void MainWindow::channelmessageEntered(chatbase *chat, QByteArray message)
{
    qDebug() << ("MSG: \"" + message + '"');
    for (const char *mark : {"\xE2\x80\x8B", "\xE2\x80\x8C", "\xE2\x80\x8D", "\xE2\x80\x8E", "\xE2\x80\x8F"})
        removeAll(message, mark);
    // A recognised command is consumed here even when there is no chat view.
    if (runCommand(chat, message))
        return;
    // Without a view, plain text has no target and is dropped.
    if (!chat)
        return;
    // The payload is the view id, a space and the encoded text. A kind of 0 selects frame 1101;
    // every other kind selects 1113.
    const QByteArray payload = chat->id + ' ' + encodeField(message);
    send(makePacket(chat->kind == 0 ? 1101 : 1113, payload));
}

// Tests the prefixes in the order written, and the first match wins. Returns false for anything
// unmatched, so an unknown "/word" goes out as ordinary chat text.
bool MainWindow::runCommand(chatbase *chat, const QByteArray &message)
{
    // Only the matching text is cut at the first NUL and read as Latin-1. arg is taken from the
    // whole message, so it keeps its raw bytes.
    const int nul = message.indexOf('\0');
    const QString line = QString::fromLatin1(nul < 0 ? message : message.left(nul));
    // window, context and settings may each be null. Colours and translations then come out empty
    // instead of failing.
    pagecontext *context = window ? window->context : nullptr;
    preferences *settings = context ? context->settings : nullptr;
    const QByteArray help = settings ? settings->getString(setting::COLOR_HELP) : QByteArray();
    const QByteArray friendsColour = settings ? settings->getString(setting::COLOR_FRIENDSLIST) : QByteArray();
    const QByteArray arg = argumentOf(message);
    // Output of console-style commands is dropped when there is no chat view, and it is always
    // linkified.
    auto intoChat = [chat](const QByteArray &text, const QByteArray &colour) {
        if (chat)
            chat->appendLine(text, colour, true);
    };
    auto translate = [context](const char *key) { return context ? context->translate(key) : QByteArray(); };
    // Builds the ERROR_CCY message for a command word. It is used when the named target equals the
    // own account.
    auto ccy = [context](const char *what) {
        return context ? context->translateArg("ERROR_CCY", what) : QByteArray();
    };
    channelviewFriends *friendsTree = appcore::instance()->friendsView;

    // Sends the code for the state being entered, prints that state, then flips away. From away ==
    // false it sends "1653", prints STATUS_AWAY and sets away to true.
    if (startsWithAny(line, {"/away", "/afk"})) {
        send(makePacket(1603, away ? "1651" : "1653"));
        printLine(translate(away ? "STATUS_ONLINE" : "STATUS_AWAY"), friendsColour, true);
        away = !away;
    } else if (startsWith(line, "/clear")) {
        if (chat)
            chat->clearText();
    } else if (startsWith(line, "/help")) {
        buttonHelp_clicked();
    } else if (startsWithAny(line, {"/join", "/j "})) {
        if (arg.isEmpty())
            showError("Command usage: /j <channel>");
        else
            send(makePacket(1106, encodeField(arg)));
    } else if (startsWithAny(line, {"/w ", "/whisper ", "/q ", "/query "})) {
        // The own-name check runs first, so "/w <self>" with no text reports ERROR_CCY, not the
        // usage line.
        QByteArray name, text;
        splitAtSpace(arg, name, text);
        if (equalsNoCase(name, ownAccount()))
            showError(ccy("whisper"));
        else if (name.isEmpty() || text.isEmpty())
            showError("Command usage: /w <name> <message>");
        else
            send(makePacket(1113, toWireName(name) + ' ' + encodeField(text)));
    } else if (startsWithAny(line, {"/whois ", "/status "})) {
        // A buddy the friends tree shows as not offline is answered locally from the friend list.
        // Any other name is asked of the server with frame 1545.
        if (equalsNoCase(arg, ownAccount())) {
            showError(ccy("whois"));
        } else if (arg.isEmpty()) {
            showError("Command usage: /whois <name>");
        } else {
            Buddy *b = friendsTree ? friendsTree->findBuddy(arg) : nullptr;
            if (b && b->state != buddystate::offline && friendsTree->friendList)
                printLine(friendsTree->friendList->whoisText(*b, context, this), friendsColour, true);
            else
                send(makePacket(1545, toWireName(arg)));
        }
    } else if (startsWith(line, "/f ")) {
        // mid(3) drops the three characters of "/f ", matched in any case, so "/F list" passes
        // "list".
        friendsCommand(chat, message.mid(3));
    } else if (startsWith(line, "/color ")) {
        intoChat("[Console] " + arg + " => " + colourSample(arg), help);
    } else if (startsWith(line, "/decode ")) {
        // "-l" yields an empty result. Any other argument is read as hex by QByteArray::fromHex,
        // which skips characters that are not hex digits.
        intoChat("[Console] " + arg + " => " + (arg == "-l" ? QByteArray() : QByteArray::fromHex(arg)), help);
    } else if (startsWith(line, "/encode ")) {
        intoChat("[Console] " + arg + " => " + encodeField(arg), help);
    } else if (startsWith(line, "/info")) {
        // Prints the view's id and name, then each user as bare name and as name between its tags.
        if (chat) {
            intoChat("[Chat] Info", help);
            intoChat("ID - " + chat->id, help);
            intoChat("Name - " + chat->name, help);
            intoChat("[Chat] Users", help);
            for (const chatuser &u : qAsConst(chat->users))
                intoChat(u.name + " :: " + u.tagBefore + u.name + u.tagAfter, help);
        }
    } else if (startsWith(line, "/unused")) {
        // Nothing is printed, not even the heading, when no language table exists or no key is
        // unused.
        const QList<QByteArray> keys =
            context && context->language ? context->language->unusedKeys() : QList<QByteArray>();
        if (!keys.isEmpty()) {
            intoChat("-- UNUSED LANG ENTRIES --", "red");
            for (const QByteArray &key : keys)
                intoChat(key, help);
        }
    } else if (startsWith(line, "/find")) {
        if (arg.isEmpty()) {
            showError("Command usage: /find <user>");
        } else if (chat) {
            // The argument goes into the line as it was typed. The server request carries the view
            // id and the encoded argument.
            intoChat("Trying to find: %C%0%T" + arg, help);
            send(makePacket(1550, chat->id + ' ' + encodeField(arg)));
        }
    } else if (startsWith(line, "/games")) {
        send(makeIdPacket(1551));
    } else if (startsWithAny(line, {"/profile ", "/p "})) {
        if (arg.isEmpty())
            showError("Command usage: /profile <user>");
        else
            send(makePacket(1541, encodeField(arg)));
    } else if (startsWith(line, "/editprofile")) {
        send(makeIdPacket(1542));
    } else if (startsWithAny(line, {"/time", "/thetime"})) {
        // Server time is local time shifted by serverTimeOffset seconds, and it wraps at midnight:
        // 23:30 with an offset of 3600 shows 00:30.
        const QTime now = QTime::currentTime();
        intoChat("OMT (Server Time): " + now.addSecs(serverTimeOffset).toString(QStringLiteral("hh:mm")).toLatin1(),
                 "green");
        intoChat("Local Time: " + now.toString(QStringLiteral("hh:mm")).toLatin1(), help);
    } else if (startsWith(line, "/test")) {
        // Feeds two made-up frames, 1304 and 1681, straight to the dispatcher as though received,
        // with a null source. Nothing happens without a dispatcher.
        if (connhandlers *dispatcher = appcore::instance()->dispatcher) {
            dispatcher->ChatHandle(nullptr, 1304,
                                   "1 999 " + QByteArray("Test game").toHex() + " 127.0.0.1 6112 01030307");
            dispatcher->ChatHandle(nullptr, 1681, "999 1 " + QByteArray("Tester").toHex() + " 1");
        }
    } else if (startsWith(line, "/users")) {
        send(makeIdPacket(1548));
    } else {
        // Only this branch reports the line as not a command.
        return false;
    }
    return true;
}

// Uses the same prefix rules on the text after "/f ". Errors go to showError, and only help needs
// a chat view.
void MainWindow::friendsCommand(chatbase *chat, const QByteArray &rest)
{
    const int nul = rest.indexOf('\0');
    const QString line = QString::fromLatin1(nul < 0 ? rest : rest.left(nul));
    const QByteArray arg = argumentOf(rest);
    pagecontext *context = window ? window->context : nullptr;
    const QByteArray help =
        context && context->settings ? context->settings->getString(setting::COLOR_HELP) : QByteArray();
    auto ccy = [context](const char *what) {
        return context ? context->translateArg("ERROR_CCY", what) : QByteArray();
    };
    channelviewFriends *friendsTree = appcore::instance()->friendsView;

    // "l" has no trailing blank, so any word starting with l, such as "lobby", lists friends.
    // Because this is tested first, such a word never reaches a later branch.
    if (startsWithAny(line, {"list", "l"})) {
        showFriendsList();
    } else if (startsWithAny(line, {"add", "a "})) {
        if (equalsNoCase(arg, ownAccount()))
            showError(ccy("add"));
        else if (arg.isEmpty())
            showError("Command usage: /f a <user>");
        else
            send(makePacket(1601, toWireName(arg)));
    } else if (startsWithAny(line, {"remove", "rem ", "r "})) {
        if (equalsNoCase(arg, ownAccount()))
            showError(ccy("remove"));
        else if (arg.isEmpty())
            showError("Command usage: /f r <user>");
        else
            send(makePacket(1602, toWireName(arg)));
    } else if (startsWithAny(line, {"message", "msg", "m "})) {
        // onlineList() is compared against "0". A missing tree also gives "0" and, before that,
        // the empty-friends error.
        const QByteArray online = friendsTree ? friendsTree->onlineList() : QByteArray("0");
        if (!friendsTree || friendsTree->buddies().isEmpty())
            showError("You don't have any friends that you could contact. Please use \"/f help\" for further "
                      "assistance.");
        else if (online == "0")
            showError("None of your friends are online. You cannot whisper them.");
        else if (arg.isEmpty())
            showError("Command usage: /f m <message>");
        else
            send(makePacket(1115, encodeField(arg) + ' ' + online));
    } else if (startsWith(line, "help")) {
        // Help is printed only into a view. Without one it is silently skipped.
        if (!chat)
            return;
        for (const char *text :
             {"Command list: /f commands", "--> /f list (Shortcut(s): /f l)",
              ":: Shows the status of everyone on your friendslist.", "--> /f add <user> - (Shortcut(s): /f a)",
              ":: Adds the specified user to your friendslist.", ":: Example: /f a Tamwick",
              "--> /f remove <user> - (Shortcut(s): /f r, /f rem)",
              ":: Removes the specified user from your friendslist.", ":: Example: /f r Tamwick",
              "--> /f message <user> - (Shortcut(s): /f m, /f msg)",
              ":: Sends a message to all users in your friendslist that are currently online.",
              ":: Example: /f m Tamwick hello"})
            chat->appendLine(text, help, true);
    } else {
        // Any other word, including a bare "a" or "r" without a blank, ends here.
        showError("Invalid /f command. Type \"/f help\" if you need further assistance.");
    }
}

// Prints the friends grouped by state, in the order online, in game, away and offline, each group
// under a translated, coloured header.
void MainWindow::showFriendsList()
{
    pagecontext *context = window ? window->context : nullptr;
    preferences *settings = context ? context->settings : nullptr;
    const QByteArray help = settings ? settings->getString(setting::COLOR_HELP) : QByteArray();
    const QByteArray friendsColour = settings ? settings->getString(setting::COLOR_FRIENDSLIST) : QByteArray();
    channelviewFriends *friendsTree = appcore::instance()->friendsView;
    const QList<Buddy *> all = friendsTree ? friendsTree->buddies() : QList<Buddy *>();
    if (all.isEmpty()) {
        printLine("You don't have any friends. For more information use the \"/f help\" command.", help, true);
        return;
    }
    // Without a context the header is empty.
    auto header = [this, context](const char *text, const char *colour) {
        return context ? formatLine(context->translate(text), context->translate(colour)) : QByteArray();
    };
    const struct {
        int state;
        const char *text;
        const char *colour;
    } groups[] = {{buddystate::online, "DISPLAY_FLIST_ONLINE", "DISPLAY_FLIST_ONLINE_COLOR"},
                  {buddystate::ingame, "DISPLAY_FLIST_INGAME", "DISPLAY_FLIST_INGAME_COLOR"},
                  {buddystate::away, "DISPLAY_FLIST_AWAY", "DISPLAY_FLIST_AWAY_COLOR"},
                  {buddystate::offline, "DISPLAY_FLIST_OFFLINE", "DISPLAY_FLIST_OFFLINE_COLOR"}};
    // Each group rescans all buddies, so the work is four passes over the list. A buddy whose
    // state is none of the four is never printed, and an empty group gets no header.
    for (const auto &group : groups) {
        QList<const Buddy *> members;
        for (const Buddy *b : all)
            if (b->state == group.state)
                members.append(b);
        if (members.isEmpty())
            continue;
        printHtml(header(group.text, group.colour));
        // Buddies in a game get one line each. An empty game text shows the translated
        // private-game line when a context exists; otherwise it shows "name: " with nothing after
        // it.
        if (group.state == buddystate::ingame) {
            for (const Buddy *b : members) {
                const QByteArray game = gameStatusText(b->gameKey);
                // literal keeps a server-supplied name from starting markup or a parameter
                // reference in the line.
                const QByteArray name = chatbase::literal(b->name);
                printLine(game.isEmpty() && context ? context->translateArg("WHOIS_INGAME_PRIVATE", name)
                                                    : name + ": " + chatbase::literal(game),
                          friendsColour, true);
            }
        } else {
            // Buddies in the other states share one joined line, printed without linkifying.
            QList<QByteArray> names;
            for (const Buddy *b : members)
                names.append(chatbase::literal(b->name));
            printLine(joinList(names), friendsColour, false);
        }
    }
}
