// One chat view: the chat text, the input line and the users present. Also
// the chat markup and the formatting of every line a view shows.
#pragma once

#include "stopwatch.h"
#include "widget_class.h"

#include <QByteArray>
#include <QList>
#include <QListWidget>
#include <QMap>
#include <QPoint>
#include <QSet>
#include <QString>

class QLineEdit;
class QTextEdit;
class MainWindow;
class channeledit;
class channelviewFriends;
class chatbase;
class menubuilder;

// One listed user.
struct chatuser {
    int inClan = 0;
    int level = 0;
    QByteArray name;
    QByteArray tagBefore;
    QByteArray tagBeforeColor;
    QByteArray tagAfter;
    QByteArray tagAfterColor;
};

// The user list: a double click opens a private chat, a right click the
// user menu.
class listUsers : public QListWidget {
    Q_OBJECT
public:
    explicit listUsers(QWidget *parent = nullptr);

    Stopwatch lastClick;
    int lastRow = -1;
    chatbase *chat = nullptr;

    void mouseReleaseEvent(QMouseEvent *event) override;
    // The release handling without a mouse event, for a row and a button.
    void release(Qt::MouseButton button, const QPoint &globalPos);
};

class chatbase : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;
    ~chatbase() override;

    // Lines kept in the chat text; older ones leave from the top.
    static constexpr int maxLines = 5000;
    // Most bytes the parameters of one line may expand to.
    static constexpr int maxExpandedLine = 64 * 1024;
    // The filler that keeps an empty text or a run of spaces visible.
    static constexpr char filler[] = "\xC2\xA0\xE2\x80\x8B";

    void init(pagecontext *context) override;
    void retranslate() override;

    void setIdentity(const QByteArray &name, const QByteArray &id, int kind);
    void setRights(const QByteArray &rights);
    virtual int userCount();
    virtual QString tabTitle(int count);
    void focusInput();
    void clearText();
    void clearUsers();
    virtual void addUser(int listed, const QByteArray &name, const QByteArray &address, int level,
                         const QByteArray &colour, int inClan, const QByteArray &tagBefore,
                         const QByteArray &tagBeforeColor, const QByteArray &tagAfter, const QByteArray &tagAfterColor);
    void addName(const QByteArray &name, int listed);
    void removeUser(const QByteArray &name);
    chatuser *userAt(int row);
    chatuser *findUser(const QByteArray &name);
    static bool sortsBefore(const QByteArray &a, const QByteArray &b);

    // Markup and lines.
    static QByteArray renderMarkup(const QByteArray &text);
    static QByteArray keepSpaces(const QByteArray &text);
    // What a line of HTML with markup codes shows, as plain text for a box.
    static QString shownText(const QByteArray &html);
    // The same for a line of plain text with markup codes.
    static QString shownLineText(const QByteArray &text);
    QByteArray formatText(const QByteArray &text, const QByteArray &colour, bool linkify) const;
    // Server or user text placed in a line the client writes, so that it
    // shows as it came: no markup code or parameter reference starts in it.
    // literal is for lines formatText escapes (a zero-width space follows
    // each "%" and marker byte), literalHtml for lines given as HTML.
    static QByteArray literal(const QByteArray &text);
    static QByteArray literalHtml(const QByteArray &text);
    // Longest run of shown characters that a view leaves whole: a word or
    // an address of the length people write wraps as one.
    static constexpr int maxRun = 64;
    // A longer run gets a break opportunity every so many characters, so
    // that its rows end close to the view's edge.
    static constexpr int breakStep = 8;
    // HTML whose every run of text longer than maxRun gets a zero-width
    // space every breakStep characters, so a view lays a line out in time
    // linear in its length.
    static QString breakRuns(const QString &html);
    void appendHtml(const QByteArray &text);
    void appendLine(const QByteArray &text, const QByteArray &colour, bool linkify);
    void appendChatLine(const QByteArray &name, const QByteArray &text, const QByteArray &colour, bool highlight);
    // A line the client writes itself whose clan link may answer the
    // invitation: only this link of this line sends 3206 when clicked.
    void appendInvitation(const QByteArray &text, const QByteArray &colour, const QByteArray &link);

    // The user menu of a row, at a global position.
    void userMenu(int row, const QPoint &globalPos);
    // What a click at a position of the chat text does.
    void clickAt(int position);

    channeledit *adminPage = nullptr;
    channelviewFriends *friendsView = nullptr;
    MainWindow *mainWindow = nullptr;
    const QByteArray *ownName = nullptr;
    QList<QByteArray> linkPrefixes;
    QMap<QByteArray, Stopwatch> activity;
    QByteArray id;
    QByteArray name;
    int kind = 0;
    QList<int> levels;
    QTextEdit *txtChat = nullptr;
    listUsers *lstUsers = nullptr;
    QList<chatuser> users;
    bool appending = false;
    bool serverCount = false;
    // The tab is gone; the view only waits to be deleted.
    bool closed = false;
    QMap<QByteArray, QByteArray> addresses;
    // The names of the listed users, exact bytes.
    QSet<QByteArray> listedNames;
    menubuilder *chatMenu = nullptr;
    QByteArray rights;
    QLineEdit *txtChatInput = nullptr;

signals:
    void messageEntered(chatbase *chat, QByteArray message);

private slots:
    void txtChat_customContextMenuRequested(QPoint pos);
    void txtChat_cursorPositionChanged();
    void txtChatInput_returnPressed();

private:
    QByteArray ownAccount() const;
    void send(const QByteArray &frame) const;
};
