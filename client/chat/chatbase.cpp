#include "chatbase.h"

#include "channeledit.h"
#include "channelviewfriends.h"
#include "chattext.h"
#include "elidedtext.h"
#include "keys.h"
#include "mainwindow.h"
#include "menubuilder.h"
#include "packet.h"
#include "pagecontext.h"
#include "platform.h"
#include "preferences.h"
#include "skinlayout.h"
#include "widget_base.h"
#include "wirenames.h"

#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextDocument>
#include <QTextEdit>

namespace {

constexpr char marker = '\x03';

// The one link of a line the client printed from an invitation.
struct InvitationLink : QTextBlockUserData {
    explicit InvitationLink(const QString &l) : link(l) {}
    QString link;
};

QByteArray paramRef(int n)
{
    return QByteArray(1, marker) + QByteArray::number(n);
}

// Replaces every ref by value unless the text would grow beyond the cap.
bool replaceBounded(QByteArray &text, const QByteArray &ref, const QByteArray &value, int cap)
{
    const qint64 hits = text.count(ref);
    if (!hits)
        return true;
    const qint64 grown = text.size() + hits * (qint64(value.size()) - ref.size());
    if (grown > cap)
        return false;
    text.replace(ref, value);
    return true;
}

// Expands the parameter block of a line; false when the expansion would
// pass the cap (the caller then keeps the line as it came).
bool expandParameters(QByteArray &text, int cap)
{
    const QByteArray pair(2, marker);
    if (text.count(pair) < 2)
        return true;
    const int s = text.indexOf(pair);
    int pos = s + 1;
    int next = -1;
    QList<QByteArray> params;
    for (int i = 0;; ++i) {
        bool last = false;
        next = text.indexOf(paramRef(i + 1), pos);
        if (next < 0) {
            next = text.indexOf(pair, pos);
            last = true;
        }
        if (next < 0)
            return true; // cannot happen with two pairs; keep the text
        QByteArray value = text.mid(pos + 2, qMax(0, next - pos - 2));
        for (int j = 0; j < params.size(); ++j)
            if (!replaceBounded(value, paramRef(j), params.at(j), cap))
                return false;
        params.append(value);
        pos = next;
        if (last)
            break;
    }
    text.remove(s, next - s + 2);
    for (int j = 0; j < params.size(); ++j)
        if (!replaceBounded(text, paramRef(j), params.at(j), cap))
            return false;
    return true;
}

void replaceNoCase(QString &text, const char *code, const char *html)
{
    text.replace(QLatin1String(code), QLatin1String(html), Qt::CaseInsensitive);
}

// A colour that may stand in a font element: a name, or "#" and hex digits.
bool isSafeColour(const QString &colour)
{
    static const QRegularExpression name(QStringLiteral("^(?:[A-Za-z]{1,32}|#[0-9A-Fa-f]{1,12})$"));
    return name.match(colour).hasMatch();
}

bool isSafeColour(const QByteArray &colour)
{
    return isSafeColour(QString::fromLatin1(colour));
}

// Whether the colour codes of a line, read in order and in either case,
// form runs: "%C", a colour, "%T", the text and, if any, "%/C" closing a
// run that is open. Only then does every code become a font element whose
// colour value holds the colour and nothing else. A palette colour ("%0")
// stands in lines the client writes itself.
bool colourRunsHold(const QString &text)
{
    static const QRegularExpression palette(QStringLiteral("^%[0-9]{1,2}$"));
    // One pass over the codes; letters compare as the case-insensitive
    // replacement does.
    const auto is = [&](int i, char letter) {
        return i < text.size() && text.at(i).toCaseFolded() == QLatin1Char(letter);
    };
    int depth = 0;
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%'))
            continue;
        if (is(i + 1, 't'))
            return false; // "%T" without its "%C"
        if (text.at(i + 1) == QLatin1Char('/') && is(i + 2, 'c')) {
            if (depth == 0)
                return false; // would close an element the line did not open
            --depth;
            i += 2;
            continue;
        }
        if (!is(i + 1, 'c'))
            continue;
        const int end = text.indexOf(QLatin1String("%T"), i + 2, Qt::CaseInsensitive);
        if (end < 0)
            return false;
        const QString colour = text.mid(i + 2, end - i - 2);
        if (!isSafeColour(colour) && !palette.match(colour).hasMatch())
            return false;
        ++depth;
        i = end + 1;
    }
    return true;
}

// HTML text that no attribute quote of the markup can end.
QByteArray escapeHtml(const QByteArray &text)
{
    return QString::fromUtf8(text).toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;")).toUtf8();
}

// An escaped link as the target of an anchor, for a double-quoted attribute:
// Qt reads the entities there, so the target is the link as written. "%"
// goes as an entity too, so that no markup code starts in the attribute.
QByteArray anchorTarget(QByteArray link)
{
    link.replace('%', "&#37;");
    return link;
}

bool isBreak(QChar c)
{
    return c.isSpace() || c == QLatin1Char('\n') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

} // namespace

// ---- user list ---------------------------------------------------------------

listUsers::listUsers(QWidget *parent) : QListWidget(parent) {}

void listUsers::mouseReleaseEvent(QMouseEvent *event)
{
    release(event->button(), event->globalPos());
}

void listUsers::release(Qt::MouseButton button, const QPoint &globalPos)
{
    const int row = currentRow();
    if (row < 0 || !chat)
        return;
    if (button == Qt::LeftButton) {
        if (row == lastRow && lastClick.elapsedMs() <= 500) {
            chatuser *user = chat->userAt(row);
            if (!user)
                return;
            const QByteArray name = user->name;
            if (chat->mainWindow) {
                if (chat->ownName && name == *chat->ownName)
                    chat->mainWindow->channelmessageEntered(nullptr, "/profile " + name);
                else
                    chat->mainWindow->openPrivateChat(name, true);
            }
        }
        lastRow = row;
        lastClick.restart();
    } else if (button == Qt::RightButton) {
        chat->userMenu(row, globalPos);
    }
}

// ---- the view ----------------------------------------------------------------

chatbase::~chatbase()
{
    qDebug() << "~chatbase 1";
    delete lstUsers;
    qDebug() << "~chatbase 2";
    delete chatMenu;
}

void chatbase::init(pagecontext *context)
{
    chatText::useInForms();
    window->setContext(context);
    window->init("chatbase");
    chatMenu = nullptr;
    txtChat = window->findElement<QTextEdit>(QStringLiteral("txtChat"));
    txtChatInput = window->findElement<QLineEdit>(QStringLiteral("txtChatInput"));
    window->findElement<QWidget>(QStringLiteral("lstUsers"));
    window->checkUiError();
    if (!txtChat || !txtChatInput)
        return;
    connect(txtChat, &QTextEdit::customContextMenuRequested, this, &chatbase::txtChat_customContextMenuRequested);
    connect(txtChat, &QTextEdit::cursorPositionChanged, this, &chatbase::txtChat_cursorPositionChanged);
    connect(txtChatInput, &QLineEdit::returnPressed, this, &chatbase::txtChatInput_returnPressed);
    txtChat->document()->setMaximumBlockCount(maxLines);

    lstUsers = new listUsers(window);
    lstUsers->chat = this;
    lstUsers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    linkPrefixes = {"www.", "ftp://", "http://", "https://", "irc://"};
    window->layout->replacePlaceholder(QStringLiteral("lstUsers"), lstUsers);
    retranslate();
}

void chatbase::retranslate()
{
    delete chatMenu;
    chatMenu = new menubuilder;
    chatMenu->addAction(window->context ? window->context->translateText("CHAT_MENU_ADMIN") : QString(), 0);
}

void chatbase::setIdentity(const QByteArray &chatName, const QByteArray &chatId, int chatKind)
{
    kind = chatKind;
    name = chatName;
    id = chatId;
}

void chatbase::setRights(const QByteArray &newRights)
{
    rights = newRights;
    if (txtChat)
        txtChat->setContextMenuPolicy(rights.isEmpty() ? Qt::DefaultContextMenu : Qt::CustomContextMenu);
}

int chatbase::userCount()
{
    return lstUsers ? lstUsers->count() : 0;
}

QString chatbase::tabTitle(int count)
{
    return elidedUtf8(name, maxShownName) + QStringLiteral(" [") + QString::number(count) + QLatin1Char(']');
}

void chatbase::focusInput()
{
    if (txtChatInput)
        txtChatInput->setFocus(Qt::OtherFocusReason);
}

void chatbase::clearText()
{
    if (txtChat)
        txtChat->clear();
}

void chatbase::clearUsers()
{
    if (lstUsers)
        lstUsers->clear();
    levels.clear();
    users.clear();
    listedNames.clear();
    addresses.clear();
}

namespace {

// QByteArray::toLower of one byte (Latin-1 letters too), from a table.
char lowerByte(char c)
{
    static const QByteArray table = [] {
        QByteArray all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        return all.toLower();
    }();
    return table.at(uchar(c));
}

// Whether a text already lower-cased sorts before the lower-cased
// concatenation of parts, without building or lowering that.
bool loweredBefore(const QByteArray &lowered, std::initializer_list<const QByteArray *> parts)
{
    int i = 0;
    for (const QByteArray *part : parts) {
        for (const char c : *part) {
            if (i == lowered.size())
                return true;
            const auto x = static_cast<signed char>(lowered.at(i++));
            const auto y = static_cast<signed char>(lowerByte(c));
            if (x != y)
                return x < y;
        }
    }
    return false;
}

} // namespace

bool chatbase::sortsBefore(const QByteArray &a, const QByteArray &b)
{
    return loweredBefore(a.toLower(), {&b});
}

void chatbase::addUser(int listed, const QByteArray &userName, const QByteArray &address, int level,
                       const QByteArray &colour, int inClan, const QByteArray &tagBefore,
                       const QByteArray &tagBeforeColor, const QByteArray &tagAfter, const QByteArray &tagAfterColor)
{
    if (!lstUsers)
        return;
    const QByteArray display = tagBefore + userName + tagAfter;
    // A user the server lists is no longer here only because he spoke: the
    // inactivity sweep leaves him alone, also when his row was already there.
    if (listed != 0)
        activity.remove(userName);
    // Names match byte for byte: "Bob" and "bob" are two rows.
    if (listedNames.contains(userName))
        return;
    // Levels run from the highest down: the rows of a higher or the same
    // level come first, and the rows of the same level are in text order.
    auto firstBelow = [](int from, int to, auto below) {
        while (from < to) {
            const int mid = (from + to) / 2;
            if (below(mid))
                to = mid;
            else
                from = mid + 1;
        }
        return from;
    };
    const int position0 = firstBelow(0, users.size(), [&](int i) { return levels.at(i) < level; });
    const int runStart = firstBelow(0, position0, [&](int i) { return levels.at(i) <= level; });
    const QByteArray lowered = display.toLower();
    const int position = firstBelow(runStart, position0, [&](int i) {
        const chatuser &row = users.at(i);
        return loweredBefore(lowered, {&row.tagBefore, &row.name, &row.tagAfter});
    });

    QByteArray resolved = colour == "%0" ? QByteArray("black") : colour;
    if (window && window->context && window->context->settings)
        window->context->settings->resolveColor(resolved, setting::COLOR_CHAT_USER);

    // The row shows the name cut; its whole text stays with it for lookups.
    auto *item = new QListWidgetItem(elidedUtf8(display));
    item->setData(fullTextRole, QString::fromUtf8(display));
    QFont font = item->font();
    font.setWeight(level >= 1 ? QFont::Bold : QFont::Normal);
    item->setFont(font);
    QColor c;
    c.setNamedColor(QString::fromLatin1(resolved));
    item->setForeground(c);
    lstUsers->insertItem(position, item);
    levels.insert(position, level);
    users.insert(position, chatuser{inClan, level, userName, tagBefore, tagBeforeColor, tagAfter, tagAfterColor});
    listedNames.insert(userName);

    addresses.insert(userName, address);
    if (listed == 0)
        activity.insert(userName, Stopwatch());
}

void chatbase::addName(const QByteArray &userName, int listed)
{
    addUser(listed, userName, "0.0.0.0", 0, "%0", 0, QByteArray(), QByteArray(), QByteArray(), QByteArray());
}

void chatbase::removeUser(const QByteArray &userName)
{
    addresses.remove(userName);
    for (int i = 0; i < users.size(); ++i) {
        if (users.at(i).name != userName)
            continue;
        listedNames.remove(userName);
        users.removeAt(i);
        if (lstUsers)
            delete lstUsers->takeItem(i);
        levels.removeAt(i);
        return;
    }
}

chatuser *chatbase::userAt(int row)
{
    if (row < 0 || row >= users.size())
        return nullptr;
    return &users[row];
}

chatuser *chatbase::findUser(const QByteArray &userName)
{
    for (chatuser &user : users)
        if (equalsNoCase(user.name, userName))
            return &user;
    return nullptr;
}

// ---- markup and lines --------------------------------------------------------

QByteArray chatbase::renderMarkup(const QByteArray &input)
{
    QByteArray expanded = input;
    if (!expandParameters(expanded, maxExpandedLine))
        expanded = input;
    QString text = QString::fromUtf8(expanded);
    if (text.count(QLatin1String("%C")) == text.count(QLatin1String("%T")) && colourRunsHold(text)) {
        replaceNoCase(text, "%C", "<font color='");
        replaceNoCase(text, "%/C", "</font>");
        replaceNoCase(text, "%T", "'>");
    }
    replaceNoCase(text, "%B", "<b>");
    replaceNoCase(text, "%/B", "</b>");
    replaceNoCase(text, "%I", "<i>");
    replaceNoCase(text, "%/I", "</i>");
    return text.toUtf8();
}

QString chatbase::shownText(const QByteArray &html)
{
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(renderMarkup(html)));
    return doc.toPlainText();
}

QString chatbase::shownLineText(const QByteArray &text)
{
    // pre keeps the spaces and line breaks a box can show.
    return shownText("<pre>" + QString::fromUtf8(text).toHtmlEscaped().toUtf8() + "</pre>");
}

QByteArray chatbase::keepSpaces(const QByteArray &input)
{
    static const QRegularExpression runs(QStringLiteral(" {2,}"));
    const QString text = QString::fromUtf8(input);
    const QString fill = QString::fromUtf8(filler);
    QString out;
    out.reserve(text.size());
    int from = 0;
    QRegularExpressionMatchIterator it = runs.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(from, m.capturedStart() - from);
        for (int i = 0; i < m.capturedLength(); ++i)
            out += fill;
        from = m.capturedEnd();
    }
    out += text.midRef(from);
    return out.toUtf8();
}

QByteArray chatbase::literal(const QByteArray &text)
{
    static const QByteArray zeroWidthSpace("\xE2\x80\x8B");
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        if (c == '%' || c == marker)
            out += zeroWidthSpace;
    }
    return out;
}

QByteArray chatbase::literalHtml(const QByteArray &text)
{
    QByteArray out = escapeHtml(text);
    out.replace('%', "&#37;");
    out.replace(marker, "&#3;");
    return out;
}

QByteArray chatbase::formatText(const QByteArray &input, const QByteArray &colour, bool linkify) const
{
    if (input.isEmpty())
        return filler;
    QByteArray resolved = colour;
    const preferences *settings = window && window->context ? window->context->settings : nullptr;
    if (resolved == "#303030") {
        resolved = "black";
        if (settings)
            settings->resolveColor(resolved, setting::COLOR_CHAT_CLAN_TAG);
    } else if (settings) {
        settings->resolveColor(resolved, setting::COLOR_CHAT_MESSAGE);
    }
    if (!isSafeColour(resolved)) {
        resolved = "black";
        if (settings)
            settings->resolveColor(resolved, setting::COLOR_CHAT_MESSAGE);
        if (!isSafeColour(resolved))
            resolved = "black";
    }

    // The text's own parameter block is expanded on the text as it came, so
    // a value is only ever this text; a value that makes a link becomes one.
    QByteArray own = input;
    if (!expandParameters(own, maxExpandedLine))
        own = input;

    QByteArray text;
    if (linkify) {
        text = escapeHtml(own);
        int pos = 0;
        for (;;) {
            int start = -1;
            for (const QByteArray &prefix : linkPrefixes) {
                const int at = text.indexOf(prefix, pos);
                if (at >= 0 && (start < 0 || at < start))
                    start = at;
            }
            if (start < 0)
                break;
            int end = start;
            while (end < text.size() && text.at(end) != ' ' && text.at(end) != '\n')
                ++end;
            const QByteArray link = text.mid(start, end - start);
            const QByteArray anchor = "<a href=\"" + anchorTarget(link) + "\">" + link + "</a>";
            text.replace(start, end - start, anchor);
            qDebug() << ("URL: \"" + link + '"');
            pos = start + anchor.size();
        }
        text = keepSpaces(text);
    } else {
        text = escapeHtml(keepSpaces(own));
    }
    // No marker of this part reaches the expansion over the whole line,
    // where a block could span parts and read the HTML made around them.
    text.replace(marker, "&#3;");
    return "<font color='" + resolved + "'>" + text + "</font>";
}

QString chatbase::breakRuns(const QString &html)
{
    static_assert(maxRun % breakStep == 0, "a run's breaks fall on the steps");
    static const QChar zeroWidthSpace(0x200B);
    const auto breaks = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
               c == zeroWidthSpace || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    };
    const int n = html.size();
    QString out; // null until the first break goes in
    int copied = 0;
    const auto breakBefore = [&](int at) {
        if (out.isNull())
            out.reserve(n + n / breakStep + 1);
        out += html.midRef(copied, at - copied);
        out += zeroWidthSpace;
        copied = at;
    };
    int run = 0;
    // Where the current run's breaks go, should it grow longer than maxRun.
    int steps[maxRun / breakStep];
    int stepCount = 0;
    for (int i = 0; i < n;) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            // A tag, quoted attribute values included, goes over as it is.
            int end = i + 1;
            for (QChar quote; end < n; ++end) {
                const QChar t = html.at(end);
                if (!quote.isNull()) {
                    if (t == quote)
                        quote = QChar();
                } else if (t == QLatin1Char('\'') || t == QLatin1Char('"')) {
                    quote = t;
                } else if (t == QLatin1Char('>')) {
                    break;
                }
            }
            i = qMin(end + 1, n);
            continue;
        }
        // One shown character: an entity, a surrogate pair with the marks
        // that follow it, or a character with its marks.
        int end = i + 1;
        if (c == QLatin1Char('&')) {
            // Only as far as the longest entity: a line of bare "&" must not
            // search to its end from each of them.
            for (int k = i + 1; k < n && k - i <= 10; ++k) {
                if (html.at(k) == QLatin1Char(';')) {
                    end = k + 1;
                    break;
                }
            }
        } else if (c.isHighSurrogate() && end < n && html.at(end).isLowSurrogate()) {
            ++end;
        }
        // A few marks stay with their character; a longer string of them
        // counts as characters of its own.
        for (int marks = 0; marks < 8 && end < n && html.at(end).isMark(); ++marks)
            ++end;
        if (breaks(c)) {
            run = 0;
            stepCount = 0;
        } else {
            if (run == maxRun) {
                // The run outgrows what a row may hold whole: the breaks it
                // has passed go in now.
                for (int k = 0; k < stepCount; ++k)
                    breakBefore(steps[k]);
                stepCount = 0;
            }
            if (run > 0 && run % breakStep == 0) {
                if (run < maxRun)
                    steps[stepCount++] = i;
                else
                    breakBefore(i);
            }
            ++run;
        }
        i = end;
    }
    if (out.isNull())
        return html;
    out += html.midRef(copied);
    return out;
}

void chatbase::appendHtml(const QByteArray &text)
{
    if (!txtChat)
        return;
    QString html = breakRuns(QString::fromUtf8(renderMarkup(text)));
    // append guesses the format; a line without a tag up front would show
    // its entities as they are written.
    if (!Qt::mightBeRichText(html))
        html = QStringLiteral("<span>") + html + QStringLiteral("</span>");
    appending = true;
    txtChat->append(html);
    appending = false;
}

void chatbase::appendLine(const QByteArray &text, const QByteArray &colour, bool linkify)
{
    appendHtml(formatText(text, colour, linkify));
}

void chatbase::appendInvitation(const QByteArray &text, const QByteArray &colour, const QByteArray &link)
{
    appendLine(text, colour, true);
    if (txtChat)
        txtChat->document()->lastBlock().setUserData(new InvitationLink(QString::fromUtf8(link)));
}

void chatbase::appendChatLine(const QByteArray &speaker, const QByteArray &text, const QByteArray &colour,
                              bool highlight)
{
    QByteArray userColour = colour == "%0" ? QByteArray("black") : colour;
    pagecontext *context = window ? window->context : nullptr;
    if (context && context->settings)
        context->settings->resolveColor(userColour, setting::COLOR_CHAT_USER);

    QByteArray stamp;
    if (context && context->preference(setting::TIMESTAMP_MESSAGES) && context->settings) {
        QByteArray format = context->settings->getString(setting::TIMESTAMP_CUSTOM_E);
        stamp = QDateTime::currentDateTime().toString(QString::fromLatin1(format)).toUtf8();
    }

    chatuser *record = findUser(speaker);
    if (record) {
        auto it = activity.find(speaker);
        if (it != activity.end())
            it->restart();
    } else {
        addName(speaker, 0);
        record = findUser(speaker);
    }

    QByteArray line;
    if (highlight)
        line += formatText("%B>>>>%/B ", "orange", true);
    line += formatText(stamp, userColour, true);
    if (record && !record->tagBefore.isEmpty())
        line += formatText("%B" + record->tagBefore + "%/B", record->tagBeforeColor, false);
    line += formatText(speaker, userColour, false);
    if (record && !record->tagAfter.isEmpty())
        line += formatText("%B" + record->tagAfter + "%/B", record->tagAfterColor, false);
    line += formatText(": ", userColour, false);
    line += formatText(text, "black", true);
    appendHtml(line);
}

// ---- menus and clicks --------------------------------------------------------

QByteArray chatbase::ownAccount() const
{
    return ownName ? *ownName : QByteArray();
}

void chatbase::send(const QByteArray &frame) const
{
    if (window && window->context)
        window->context->send(frame);
}

void chatbase::userMenu(int row, const QPoint &globalPos)
{
    chatuser *clicked = userAt(row);
    chatuser *own = findUser(ownAccount());
    if (!clicked || !own)
        return;
    const bool self = clicked == own;
    pagecontext *context = window ? window->context : nullptr;
    auto text = [context](const char *key) { return context ? context->translateText(key) : QString(); };

    const chatuser user = *clicked;
    const int ownLevel = own->level;
    const bool friendKnown = friendsView && friendsView->findBuddy(user.name);
    menubuilder menu;
    enum Entry { Whisper, Whois, Highlight, Profile, ClanView, Friend, Kick };
    QList<Entry> entries;
    if (!self) {
        menu.addAction(text("CHAT_MENU_WHISPER"), 0);
        menu.addAction(text("CHAT_MENU_WHOIS"), 0);
        menu.addAction(text("CHAT_MENU_HIGHLIGHT"), 0);
        entries << Whisper << Whois << Highlight;
    }
    menu.addAction(text("CHAT_MENU_PROFILE"), 0);
    entries << Profile;
    if (user.inClan != 0) {
        menu.addAction(text("CHAT_MENU_CLAN_VIEW"), 0);
        entries << ClanView;
    }
    if (!self) {
        menu.addSubmenu(text("CHAT_MENU_FRIENDSLIST"), 0);
        menu.addAction(text(friendKnown ? "CHAT_MENU_FRIENDSLIST_REMOVE" : "CHAT_MENU_FRIENDSLIST_ADD"), 1);
        entries << Friend;
        if (ownLevel > user.level) {
            menu.addSubmenu(text("CHAT_MENU_ADMIN"), 0);
            menu.addAction(text("CHAT_MENU_ADMIN_KICK"), 2);
            entries << Kick;
        }
    }

    // The chat link is served while the menu is open: a kick or a lost
    // link may close this view or take the main window away meanwhile.
    const QPointer<chatbase> alive(this);
    const QPointer<MainWindow> main(mainWindow);
    const int chosen = menu.exec(globalPos);
    if (!alive || closed || chosen < 0 || chosen >= entries.size())
        return;
    const bool isOwn = user.name == ownAccount();
    switch (entries.at(chosen)) {
    case Whisper:
        if (!main)
            return;
        if (isOwn)
            main->showError("Cannot whisper yourself.");
        else
            main->openPrivateChat(user.name, true);
        return;
    case Whois:
        if (!main)
            return;
        if (isOwn)
            main->showError("Cannot whois yourself.");
        else
            main->channelmessageEntered(nullptr, "/whois " + user.name);
        return;
    case Highlight:
        if (main)
            main->channelmessageEntered(this, user.name);
        return;
    case Profile:
        if (main)
            main->channelmessageEntered(nullptr, "/profile " + user.name);
        return;
    case ClanView:
        send(makePacket(1546, encodeField(user.name)));
        return;
    case Friend:
        send(makePacket(friendKnown ? 1602 : 1601, toWireName(user.name)));
        return;
    case Kick: {
        bool ok = false;
        const QString reason = platform::prompts().getText(nullptr, QStringLiteral("Orvane Client"),
                                                           QStringLiteral("Kick Reason"), QString(), false, &ok);
        if (ok && alive && !closed && main)
            main->channelmessageEntered(this, "!kick " + user.name + ' ' + reason.toUtf8());
        return;
    }
    }
}

void chatbase::txtChat_customContextMenuRequested(QPoint pos)
{
    if (rights.isEmpty() || !chatMenu || !txtChat)
        return;
    const QPointer<chatbase> alive(this);
    const QPointer<channeledit> page(adminPage);
    const int chosen = chatMenu->exec(txtChat->mapToGlobal(pos));
    if (alive && !closed && chosen == 0 && page)
        page->open(id, rights);
}

void chatbase::txtChat_cursorPositionChanged()
{
    if (appending || !txtChat)
        return;
    if (txtChat->textCursor().hasSelection())
        return;
    clickAt(txtChat->textCursor().position());
}

void chatbase::clickAt(int position)
{
    if (!txtChat)
        return;
    const QString d = txtChat->document()->toPlainText();
    int i = position;
    auto at = [&d](int k) { return k >= 0 && k < d.size() ? d.at(k) : QChar(); };
    if (at(i) == QLatin1Char('\n') || at(i) == QChar::ParagraphSeparator)
        return;
    if (at(i) == QLatin1Char(' '))
        --i;

    int start = 0;
    if (i >= 0) {
        const int from = qMin(i, d.size() - 1);
        for (int k = from; k >= 0; --k) {
            if (isBreak(d.at(k))) {
                start = k + 1;
                break;
            }
        }
    }
    int end = d.size();
    for (int k = qMax(i, 0); k < d.size(); ++k) {
        if (isBreak(d.at(k))) {
            end = k;
            break;
        }
    }
    QString word = start < end ? d.mid(start, end - start) : QString();
    for (ushort c = 0x200B; c <= 0x200F; ++c)
        word.remove(QChar(c));
    qDebug() << "message: " << word;

    QString link;
    for (QString candidate = word; !candidate.isEmpty(); candidate.remove(0, 1)) {
        const QString lower = candidate.toLower();
        for (const QByteArray &prefix : linkPrefixes) {
            if (lower.startsWith(QString::fromLatin1(prefix))) {
                link = candidate;
                break;
            }
        }
        if (!link.isEmpty())
            break;
    }
    qDebug() << "CC4 : FOUND : " << !link.isEmpty();

    if (!link.isEmpty()) {
        if (link.left(4).toLower() == QLatin1String("www."))
            link.prepend(QLatin1String("http://"));
        if (link.contains(QLatin1String("http://~"))) {
            // Only the link the client wrote into an invitation line answers
            // it; the same text typed by a user is plain text.
            const QTextBlock block = txtChat->document()->findBlock(qBound(0, position, qMax(0, d.size() - 1)));
            const auto *trusted = dynamic_cast<InvitationLink *>(block.userData());
            if (!trusted || trusted->link != link)
                return;
            QString rest = link;
            rest.remove(QLatin1String("http://~"));
            const QStringList parts = rest.split(QLatin1Char('|'));
            if (parts.size() == 2 && parts.at(0) == QLatin1String("3205"))
                send(makePacket(3206, parts.at(1).toUtf8()));
            return;
        }
        QGuiApplication::clipboard()->setText(link);
        platform::openUrl(link);
        return;
    }

    if (word.endsWith(QLatin1Char(':')))
        word.chop(1);
    qDebug() << "Name: " << word;
    if (!lstUsers)
        return;
    for (int row = 0; row < lstUsers->count(); ++row) {
        if (lstUsers->item(row)->data(fullTextRole).toString() == word) {
            lstUsers->setCurrentRow(row);
            lstUsers->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void chatbase::txtChatInput_returnPressed()
{
    if (!txtChatInput)
        return;
    const QByteArray text = txtChatInput->text().toUtf8();
    if (text.isEmpty())
        return;
    if (text == "smiley") {
        appendHtml("Hollis: <img src=':/Resources/Smileys/59.gif'>");
        return;
    }
    emit messageEntered(this, text);
    txtChatInput->clear();
}
