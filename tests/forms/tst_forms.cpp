// The embedded Designer forms: every form loads from ":/ui/", every child
// that a page looks up is there with the class the page expects, the forms
// suit the skin layout engine (named top-level elements, no root layouts),
// every element fits inside its parent at the form's own size, and the
// application icon carries several sizes.
#include "chattext.h"
#include "resources.h"
#include "skinlayout.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QLineEdit>
#include <QMainWindow>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QUiLoader>
#include <QtTest>

#include <memory>

namespace {

// The forms and the class of their root widget, in resource order.
struct FormRoot {
    // Resource path below ":/ui/", without the ".ui" suffix. It may contain a subfolder, as
    // "library/application" does.
    const char *form;
    // Exact class name the loaded root must report; only "main" is a QMainWindow.
    const char *rootClass;
};

// With the icon, these 22 forms make up the 23 files that resourcesHoldTheFormsAndTheIcon expects,
// so a new form needs a row here, a resource entry and a higher count there. Each row also drives
// one formLoads row and one elementsFitTheirParents row.
const FormRoot formRoots[] = {
    {"windowmanager", "QWidget"}, {"acp_channel", "QWidget"},
    {"clans", "QWidget"},         {"library/application", "QWidget"},
    {"main", "QMainWindow"},      {"channels", "QWidget"},
    {"connect", "QWidget"},       {"login", "QWidget"},
    {"preferences", "QWidget"},   {"dotachannel", "QWidget"},
    {"edit_account", "QWidget"},  {"chatbase", "QWidget"},
    {"library", "QWidget"},       {"clanregister", "QWidget"},
    {"register", "QWidget"},      {"clanedit", "QWidget"},
    {"clanview", "QWidget"},      {"friends", "QWidget"},
    {"servers", "QWidget"},       {"profile", "QWidget"},
    {"dotagames", "QWidget"},     {"edit_profile", "QWidget"},
};

// Every element the pages look up, set texts on, replace or lay out.
struct Child {
    const char *form;
    const char *name;
    // Compared with the exact meta-object class name, so a subclass or base class in the form
    // fails the row.
    const char *cls;
};

// Each entry becomes one childExists row named form/name that loads its form afresh, so the same
// name may appear in several forms, such as cmdSave or lblName. QAction entries work because the
// lookup searches for any QObject, not only widgets.
const Child formChildren[] = {
    // title bar
    {"windowmanager", "bg", "QWidget"},
    {"windowmanager", "title", "QLabel"},
    {"windowmanager", "buttonMinimize", "QWidget"},
    {"windowmanager", "buttonMaximize", "QWidget"},
    {"windowmanager", "buttonExit", "QWidget"},
    // channel administration
    {"acp_channel", "tabOptions", "QTabWidget"},
    {"acp_channel", "tabAnnouncements", "QWidget"},
    {"acp_channel", "tabAnnOptions", "QTabWidget"},
    {"acp_channel", "tabAnnEdit", "QWidget"},
    {"acp_channel", "txtEdit", "QTextEdit"},
    {"acp_channel", "tabAnnPreview", "QWidget"},
    {"acp_channel", "txtPreview", "chatText"},
    {"acp_channel", "cmdSave", "QPushButton"},
    {"acp_channel", "tabAdmins", "QWidget"},
    {"acp_channel", "channelAdmins", "QTableView"},
    // clan list
    {"clans", "cmdCreate", "QPushButton"},
    // library row
    {"library/application", "lblIcon", "QLabel"},
    {"library/application", "line1", "QFrame"},
    {"library/application", "lblName", "QLabel"},
    {"library/application", "line2", "QFrame"},
    {"library/application", "lblGenre", "QLabel"},
    {"library/application", "line3", "QFrame"},
    {"library/application", "lblComments", "QLabel"},
    // main window
    {"main", "centralWidget", "QWidget"},
    {"main", "tabChannels", "QTabWidget"},
    {"main", "tabView", "QWidget"},
    {"main", "buttonSettings", "QWidget"},
    {"main", "buttonEditProfile", "QWidget"},
    {"main", "buttonEditAccount", "QWidget"},
    {"main", "buttonHelp", "QWidget"},
    {"main", "buttonClans", "QWidget"},
    {"main", "buttonFriends", "QWidget"},
    {"main", "buttonServers", "QWidget"},
    {"main", "buttonChannels", "QWidget"},
    {"main", "buttonLibrary", "QWidget"},
    {"main", "buttonLaunchWC3", "QWidget"},
    {"main", "lblButtonSettings", "QLabel"},
    {"main", "lblButtonEditProfile", "QLabel"},
    {"main", "lblButtonEditAccount", "QLabel"},
    {"main", "lblButtonHelp", "QLabel"},
    {"main", "lblButtonClans", "QLabel"},
    {"main", "lblButtonFriends", "QLabel"},
    {"main", "lblButtonServers", "QLabel"},
    {"main", "lblButtonChannels", "QLabel"},
    {"main", "lblButtonLibrary", "QLabel"},
    {"main", "logo", "QLabel"},
    {"main", "actionACP", "QAction"},
    {"main", "actionMy_Profile", "QAction"},
    {"main", "actionProfile", "QAction"},
    {"main", "actionCredits", "QAction"},
    {"main", "actionPreferences", "QAction"},
    {"main", "actionHelp", "QAction"},
    {"main", "actionExit", "QAction"},
    // channel list
    {"channels", "allChannels", "QWidget"},
    // connect window
    {"connect", "lstServer", "QComboBox"},
    {"connect", "cmdConnect", "QPushButton"},
    {"connect", "gConnect", "QGroupBox"},
    {"connect", "gServers", "QGroupBox"},
    // login window
    {"login", "txtUser", "QLineEdit"},
    {"login", "txtPassword", "QLineEdit"},
    {"login", "chkPass", "QCheckBox"},
    {"login", "cmdLogin", "QPushButton"},
    {"login", "cmdRegister", "QPushButton"},
    {"login", "lblUser", "QLabel"},
    {"login", "lblPassword", "QLabel"},
    {"login", "lblSavePassword", "QLabel"},
    {"login", "gMain", "QGroupBox"},
    // settings page
    {"preferences", "cmdSave", "QPushButton"},
    {"preferences", "tabWidget", "QTabWidget"},
    {"preferences", "tabChat", "QWidget"},
    {"preferences", "gChannels", "QGroupBox"},
    {"preferences", "cChannelsJoinAll", "QCheckBox"},
    {"preferences", "gCustomChannels", "QGroupBox"},
    {"preferences", "txtCustomRoomJoinlist", "QTextEdit"},
    {"preferences", "gTimestamps", "QGroupBox"},
    {"preferences", "lblTimestamp", "QLabel"},
    {"preferences", "txtTimestamp", "QLineEdit"},
    {"preferences", "lblExpressions", "QLabel"},
    {"preferences", "lblExpressionsDesc", "QLabel"},
    {"preferences", "lblSettings", "QLabel"},
    {"preferences", "cTimestampGames", "QCheckBox"},
    {"preferences", "cTimestampChannels", "QCheckBox"},
    {"preferences", "cTimestampMessages", "QCheckBox"},
    {"preferences", "tabFriends", "QWidget"},
    {"preferences", "gFriendslist", "QGroupBox"},
    {"preferences", "cBuddyStateOnline", "QCheckBox"},
    {"preferences", "cBuddyStateOffline", "QCheckBox"},
    {"preferences", "cBuddyStateAway", "QCheckBox"},
    {"preferences", "cBuddyStateIngame", "QCheckBox"},
    {"preferences", "tabSounds", "QWidget"},
    {"preferences", "gSounds", "QGroupBox"},
    {"preferences", "cSoundGameHosted", "QCheckBox"},
    {"preferences", "cSoundGameStarts", "QCheckBox"},
    {"preferences", "cSoundLogin", "QCheckBox"},
    {"preferences", "cSoundShutdown", "QCheckBox"},
    {"preferences", "gHighlight", "QGroupBox"},
    {"preferences", "lblHighlight", "QLabel"},
    {"preferences", "lblHighlight_Online", "QLabel"},
    {"preferences", "cHighlight_Online", "QComboBox"},
    {"preferences", "lblHighlight_Away", "QLabel"},
    {"preferences", "cHighlight_Away", "QComboBox"},
    {"preferences", "lblHighlight_Ingame", "QLabel"},
    {"preferences", "cHighlight_Ingame", "QComboBox"},
    {"preferences", "gAliases", "QGroupBox"},
    {"preferences", "txtAliases", "QTextEdit"},
    {"preferences", "tabOther", "QWidget"},
    {"preferences", "lblMainWindowButtons", "QLabel"},
    {"preferences", "cClientExit", "QCheckBox"},
    {"preferences", "cClientMinimize", "QCheckBox"},
    {"preferences", "lblVisuals", "QLabel"},
    {"preferences", "cClientMaximized", "QCheckBox"},
    {"preferences", "gCustomization", "QLabel"},
    {"preferences", "Languages", "QComboBox"},
    {"preferences", "lblLanguage", "QLabel"},
    {"preferences", "Skins", "QComboBox"},
    {"preferences", "lblSkin", "QLabel"},
    {"preferences", "lblClientLog", "QLabel"},
    {"preferences", "cClientLog", "QCheckBox"},
    {"preferences", "tabDotA", "QWidget"},
    {"preferences", "lblMode", "QLabel"},
    {"preferences", "Modes", "QComboBox"},
    {"preferences", "lblWC3", "QLabel"},
    {"preferences", "txtWC3", "QLineEdit"},
    {"preferences", "cmdFindWC3", "QPushButton"},
    {"preferences", "lblLaunchOptions", "QLabel"},
    {"preferences", "txtLaunchOptions", "QLineEdit"},
    // channel page
    {"dotachannel", "Chat", "QWidget"},
    {"dotachannel", "Games", "QWidget"},
    // account settings
    {"edit_account", "gName", "QGroupBox"},
    {"edit_account", "gPassword", "QGroupBox"},
    {"edit_account", "gEmail", "QGroupBox"},
    {"edit_account", "txtName", "QLineEdit"},
    {"edit_account", "cmdChangeName", "QPushButton"},
    {"edit_account", "txtPasswordOld", "QLineEdit"},
    {"edit_account", "txtPassword", "QLineEdit"},
    {"edit_account", "txtPasswordConfirm", "QLineEdit"},
    {"edit_account", "cmdChangePassword", "QPushButton"},
    {"edit_account", "txtEmail", "QLineEdit"},
    {"edit_account", "cmdChangeEmail", "QPushButton"},
    {"edit_account", "lblFirstName", "QLabel"},
    {"edit_account", "lblPasswordOld", "QLabel"},
    {"edit_account", "lblPassword", "QLabel"},
    {"edit_account", "lblPasswordConfirm", "QLabel"},
    {"edit_account", "lblEmail", "QLabel"},
    // chat view
    {"chatbase", "txtChatInput", "QLineEdit"},
    {"chatbase", "lstUsers", "QWidget"},
    {"chatbase", "txtChat", "chatText"},
    // library page
    {"library", "comboShow", "QComboBox"},
    {"library", "label", "QLabel"},
    {"library", "line", "QFrame"},
    // clan founding
    {"clanregister", "lbl_Name", "QLabel"},
    {"clanregister", "txtName", "QLineEdit"},
    {"clanregister", "lblName_ex", "QLabel"},
    {"clanregister", "lblTag", "QLabel"},
    {"clanregister", "txtTag", "QLineEdit"},
    {"clanregister", "lblTag_ex", "QLabel"},
    {"clanregister", "lblPrefix", "QLabel"},
    {"clanregister", "txtPrefix", "QLineEdit"},
    {"clanregister", "lblPrefix_ex", "QLabel"},
    {"clanregister", "lblSuffix", "QLabel"},
    {"clanregister", "txtSuffix", "QLineEdit"},
    {"clanregister", "lblSuffix_ex", "QLabel"},
    {"clanregister", "lblFullName_ex", "QLabel"},
    {"clanregister", "cmdCreate", "QPushButton"},
    // registration
    {"register", "txtNickName", "QLineEdit"},
    {"register", "txtUser", "QLineEdit"},
    {"register", "txtPass", "QLineEdit"},
    {"register", "txtPass2", "QLineEdit"},
    {"register", "txtEmail", "QLineEdit"},
    {"register", "txtEmail2", "QLineEdit"},
    {"register", "cmdRegister", "QPushButton"},
    {"register", "cmdCancel", "QPushButton"},
    {"register", "lblNickName", "QLabel"},
    {"register", "lblUser", "QLabel"},
    {"register", "lblPass", "QLabel"},
    {"register", "lblPass2", "QLabel"},
    {"register", "lblEmail", "QLabel"},
    {"register", "lblEmail2", "QLabel"},
    // clan leader
    {"clanedit", "lblName", "QLabel"},
    {"clanedit", "gDescription", "QGroupBox"},
    {"clanedit", "txtDescription", "QTextEdit"},
    {"clanedit", "cmdChange", "QPushButton"},
    {"clanedit", "cmdShow", "QPushButton"},
    {"clanedit", "gInvite", "QGroupBox"},
    {"clanedit", "txtInvite", "QLineEdit"},
    {"clanedit", "cmdInvite", "QPushButton"},
    {"clanedit", "gPlayers", "QGroupBox"},
    {"clanedit", "lstPlayers", "QListWidget"},
    {"clanedit", "cmdKick", "QPushButton"},
    // clan view
    {"clanview", "lblName", "QLabel"},
    {"clanview", "gDescription", "QGroupBox"},
    {"clanview", "txtDescription", "QTextEdit"},
    {"clanview", "lblELO_desc", "QLabel"},
    {"clanview", "lblELO", "QLabel"},
    {"clanview", "lblCreator_desc", "QLabel"},
    {"clanview", "lblCreator", "QLabel"},
    {"clanview", "lblCreated_desc", "QLabel"},
    {"clanview", "lblCreated", "QLabel"},
    {"clanview", "gPlayers", "QGroupBox"},
    {"clanview", "lstPlayers", "QListWidget"},
    {"clanview", "cmdLeave", "QPushButton"},
    // friends
    {"friends", "myFriends", "QWidget"},
    // LAN games table
    {"servers", "tableLAN", "QTableView"},
    // profile
    {"profile", "gPersonal", "QGroupBox"},
    {"profile", "gAccess", "QGroupBox"},
    {"profile", "tableAccess", "QTableView"},
    {"profile", "lblName", "QLabel"},
    {"profile", "lblTitle", "QLabel"},
    {"profile", "avatar", "QFrame"},
    {"profile", "progressBar", "QProgressBar"},
    {"profile", "txtAge", "QLabel"},
    {"profile", "txtSex", "QLabel"},
    {"profile", "txtNationality", "QLabel"},
    {"profile", "txtResidence", "QLabel"},
    {"profile", "lblAccount", "QLabel"},
    {"profile", "txtRegistered", "QLabel"},
    {"profile", "txtLastLogin", "QLabel"},
    {"profile", "txtGames", "QLabel"},
    {"profile", "lblDescription", "QLabel"},
    {"profile", "txtDescription", "QLabel"},
    // games panel
    {"dotagames", "gOutline", "QFrame"},
    {"dotagames", "lblGames", "QLabel"},
    {"dotagames", "lcdGames", "QLCDNumber"},
    {"dotagames", "gGames", "QGroupBox"},
    {"dotagames", "lstGames", "QListWidget"},
    {"dotagames", "gOpen", "QGroupBox"},
    {"dotagames", "lstOpenGames", "QListWidget"},
    {"dotagames", "gSigned", "QGroupBox"},
    {"dotagames", "lstSigned", "QListWidget"},
    {"dotagames", "Modes", "QComboBox"},
    {"dotagames", "cmdSign", "QPushButton"},
    // profile editor
    {"edit_profile", "gPersonal", "QGroupBox"},
    {"edit_profile", "lblNickName", "QLabel"},
    {"edit_profile", "txtNickName", "QLineEdit"},
    {"edit_profile", "lblFirstName", "QLabel"},
    {"edit_profile", "txtFirstName", "QLineEdit"},
    {"edit_profile", "lblLastName", "QLabel"},
    {"edit_profile", "txtLastName", "QLineEdit"},
    {"edit_profile", "lblDOB", "QLabel"},
    {"edit_profile", "cmdDOB", "QPushButton"},
    {"edit_profile", "lblSex", "QLabel"},
    {"edit_profile", "txtSex", "QComboBox"},
    {"edit_profile", "lblNationality", "QLabel"},
    {"edit_profile", "txtNationality", "QLineEdit"},
    {"edit_profile", "lblResidency", "QLabel"},
    {"edit_profile", "txtResidence", "QLineEdit"},
    {"edit_profile", "lblAvatar", "QLabel"},
    {"edit_profile", "txtAvatar", "QLineEdit"},
    {"edit_profile", "lblDescription", "QLabel"},
    {"edit_profile", "txtDescription", "QTextEdit"},
    {"edit_profile", "cmdChange", "QPushButton"},
};

// Properties the pages rely on without setting them themselves.
struct Property {
    const char *form;
    const char *name;
    const char *property;
    // Its stored type picks the comparison in childProperty: bool and int values compare as such,
    // and anything else compares as text.
    QVariant expected;
};

// Enum values are stored as int, so childProperty's Int branch compares each enum property by its
// number. The "mainWindow" row names the root of the main form, which childProperty checks
// directly.
const Property formProperties[] = {
    // Passwords never show in the clear.
    {"login", "txtPassword", "echoMode", int(QLineEdit::Password)},
    {"register", "txtPass", "echoMode", int(QLineEdit::Password)},
    {"register", "txtPass2", "echoMode", int(QLineEdit::Password)},
    {"edit_account", "txtPasswordOld", "echoMode", int(QLineEdit::Password)},
    {"edit_account", "txtPassword", "echoMode", int(QLineEdit::Password)},
    {"edit_account", "txtPasswordConfirm", "echoMode", int(QLineEdit::Password)},
    // Server text is shown, never edited.
    {"chatbase", "txtChat", "readOnly", true},
    {"acp_channel", "txtPreview", "readOnly", true},
    {"clanview", "txtDescription", "readOnly", true},
    {"edit_profile", "txtDescription", "acceptRichText", false},
    // Lists that the pages fill themselves start empty, or the entries
    // would stand twice and no longer match the pages' own lists.
    {"connect", "lstServer", "count", 0},
    {"preferences", "Modes", "count", 0},
    {"preferences", "Languages", "count", 0},
    {"preferences", "Skins", "count", 0},
    {"preferences", "cHighlight_Online", "count", 0},
    {"preferences", "cHighlight_Away", "count", 0},
    {"preferences", "cHighlight_Ingame", "count", 0},
    {"dotagames", "Modes", "count", 0},
    {"edit_profile", "txtSex", "count", 0},
    {"main", "tabChannels", "count", 0},
    {"main", "tabChannels", "tabsClosable", true},
    // Tabs the pages name by index.
    {"preferences", "tabWidget", "count", 5},
    {"acp_channel", "tabOptions", "count", 2},
    {"acp_channel", "tabAnnOptions", "count", 2},
    // Tables that only show rows.
    {"servers", "tableLAN", "editTriggers", int(QAbstractItemView::NoEditTriggers)},
    {"servers", "tableLAN", "selectionBehavior", int(QAbstractItemView::SelectRows)},
    {"servers", "tableLAN", "selectionMode", int(QAbstractItemView::SingleSelection)},
    {"profile", "tableAccess", "editTriggers", int(QAbstractItemView::NoEditTriggers)},
    {"profile", "tableAccess", "selectionBehavior", int(QAbstractItemView::SelectRows)},
    {"acp_channel", "channelAdmins", "editTriggers", int(QAbstractItemView::NoEditTriggers)},
    // Texts the pages never replace.
    {"main", "mainWindow", "windowTitle", QStringLiteral("Orvane Client")},
    {"clanview", "lblELO", "text", QStringLiteral("1500")},
    {"library", "comboShow", "currentText", QStringLiteral("Everything")},
};

// Loaded as the windows load it, the client's own classes made as themselves.
std::unique_ptr<QWidget> loadForm(const QString &form)
{
    // The unique_ptr owns the returned root, so the form and all its child widgets are deleted at
    // the end of each test row. A null result stays null, and the callers check for it.
    return std::unique_ptr<QWidget>(skinlayout::loadUiFile(QStringLiteral(":/ui/") + form + QStringLiteral(".ui")));
}

// The widgets the layout engine moves into the window: the root's direct
// children, and those of a main window's central widget.
QList<QWidget *> topLevelElements(QWidget *root)
{
    QList<QWidget *> out;
    QList<QWidget *> parents{root};
    // A main window's elements sit under its central widget, so that widget is searched as a
    // second parent.
    if (auto *main = qobject_cast<QMainWindow *>(root))
        parents.append(main->centralWidget());
    for (QWidget *parent : parents) {
        // A main window without a central widget is skipped here; formLoads catches that case.
        if (!parent)
            continue;
        for (QWidget *w : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (!parents.contains(w))
                out.append(w);
    }
    return out;
}

bool isNamed(const QWidget *w)
{
    // Names beginning with "qt_" are the ones Qt gives its inner widgets, so they count as
    // unnamed, just like an empty name.
    return !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"));
}

// A widget the form declares, as opposed to the inner parts Qt builds for a
// tab bar or a scroll area (which may carry names of their own). Tab pages
// sit in a tab widget's inner stack and belong to the form.
bool isFormElement(const QWidget *w)
{
    if (!isNamed(w))
        return false;
    // Walks the ancestors up to, but not including, the root, which has no parent. Each ancestor
    // must be named or be the stack inside a tab widget; otherwise w lies inside a part Qt built.
    // For example, a tab page's parent is the tab widget's inner stack, which isNamed rejects, but
    // its parent is a QTabWidget, so the page still counts.
    for (const QWidget *p = w->parentWidget(); p && p->parentWidget(); p = p->parentWidget()) {
        const bool tabStack =
            qobject_cast<const QStackedWidget *>(p) && qobject_cast<const QTabWidget *>(p->parentWidget());
        if (!isNamed(p) && !tabStack)
            return false;
    }
    return true;
}

// Makes the tab pages that hold a widget current, so that the tab widgets
// give those pages their real size.
void bringForward(QWidget *w)
{
    // Walks from w up to the root. Every widget whose parent is a stack inside a tab widget is a
    // tab page and is made current, so with nested tab widgets each level shows the way down to w.
    for (QWidget *p = w; p && p->parentWidget(); p = p->parentWidget()) {
        auto *stack = qobject_cast<QStackedWidget *>(p->parentWidget());
        if (auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr)
            tabs->setCurrentWidget(p);
    }
}

} // namespace

// Every data-driven test loads its form afresh for each row, so a shown window or a changed
// current tab never carries over into the next row.
class tst_forms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void resourcesHoldTheFormsAndTheIcon();
    void formLoads_data();
    void formLoads();
    void childExists_data();
    void childExists();
    void childProperty_data();
    void childProperty();
    void elementsFitTheirParents_data();
    void elementsFitTheirParents();
    void iconHasSeveralSizes();
};

void tst_forms::initTestCase()
{
    // Registers the forms and the icon under ":/ui" before any test reads them.
    initFormResources();
    initFormResources(); // a second call must be harmless
    // Called before any form loads; the chatText rows of formChildren expect that class name from
    // the loaded forms.
    chatText::useInForms();
    // A generous font: the target systems' smaller fonts give larger tab
    // pages, so what fits here fits there.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(12);
    // Set on the application before any form loads, so every widget created later starts with this
    // font.
    QApplication::setFont(font);
}

// The resource tree must hold exactly the listed forms plus the icon; a stray file or a missing
// form fails the set comparison.
void tst_forms::resourcesHoldTheFormsAndTheIcon()
{
    QSet<QString> expected{QStringLiteral(":/ui/app_icon.ico")};
    for (const FormRoot &f : formRoots)
        expected.insert(QStringLiteral(":/ui/") + QLatin1String(f.form) + QStringLiteral(".ui"));
    // Checks the list itself: 22 forms plus the icon. A repeated form name would shrink the set
    // and fail here.
    QCOMPARE(expected.size(), 23);

    QSet<QString> found;
    // Subdirectories is needed because "library/application.ui" sits one folder down.
    QDirIterator it(QStringLiteral(":/ui"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.insert(it.next());
    QCOMPARE(found, expected);
}

void tst_forms::formLoads_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("rootClass");
    for (const FormRoot &f : formRoots)
        QTest::newRow(f.form) << QString::fromLatin1(f.form) << QString::fromLatin1(f.rootClass);
}

// Loads straight from the file with a plain QUiLoader rather than through loadForm, and passes the
// loader's error text as the failure message when loading fails.
void tst_forms::formLoads()
{
    QFETCH(QString, form);
    QFETCH(QString, rootClass);

    QFile file(QStringLiteral(":/ui/") + form + QStringLiteral(".ui"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QUiLoader loader;
    std::unique_ptr<QWidget> root(loader.load(&file));
    QVERIFY2(root, qPrintable(loader.errorString()));
    QCOMPARE(QString::fromLatin1(root->metaObject()->className()), rootClass);
    // The root keeps the size stored in the form, which is the space elementsFitTheirParents
    // measures the elements against.
    QVERIFY(root->width() > 0 && root->height() > 0);

    // The engine moves the top-level elements out of the form root into the
    // window and drops unnamed ones; a root layout would be left behind.
    QVERIFY(!root->layout() || qobject_cast<QMainWindow *>(root.get()));
    // Only a main window may have a layout, the one Qt gives it. Its central widget must then be
    // the element named "centralWidget" and must have no layout of its own.
    if (auto *main = qobject_cast<QMainWindow *>(root.get())) {
        QVERIFY(main->centralWidget());
        QCOMPARE(main->centralWidget()->objectName(), QStringLiteral("centralWidget"));
        QVERIFY(!main->centralWidget()->layout());
    }
    // The list must not be empty, and each element must be named, or the engine would drop it. A
    // failure reports the class of the unnamed widget.
    const QList<QWidget *> top = topLevelElements(root.get());
    QVERIFY(!top.isEmpty());
    for (QWidget *w : top)
        QVERIFY2(isNamed(w), w->metaObject()->className());

    // Pages find the first element of a name; a second one would be dead.
    QSet<QString> names;
    // Only form elements are checked, so names Qt gives its own inner widgets may repeat without
    // failing.
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!isFormElement(w))
            continue;
        QVERIFY2(!names.contains(w->objectName()), qPrintable(w->objectName()));
        names.insert(w->objectName());
    }
}

void tst_forms::childExists_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cls");
    // addRow builds the row name as form/name, so a failing row names its element.
    for (const Child &c : formChildren)
        QTest::addRow("%s/%s", c.form, c.name)
            << QString::fromLatin1(c.form) << QString::fromLatin1(c.name) << QString::fromLatin1(c.cls);
}

void tst_forms::childExists()
{
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(QString, cls);

    // loadForm goes through the client's layout loader, the way the windows load the forms.
    std::unique_ptr<QWidget> root = loadForm(form);
    QVERIFY(root);
    // findChild searches the whole tree and takes the first match. Using QObject as the type lets
    // it find the QAction entries too.
    QObject *child = root->findChild<QObject *>(name);
    QVERIFY2(child, "missing");
    QCOMPARE(QString::fromLatin1(child->metaObject()->className()), cls);
}

void tst_forms::childProperty_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");
    // Row names take the form form/name.property, so two properties of one element stay apart.
    for (const Property &p : formProperties)
        QTest::addRow("%s/%s.%s", p.form, p.name, p.property)
            << QString::fromLatin1(p.form) << QString::fromLatin1(p.name) << QString::fromLatin1(p.property)
            << p.expected;
}

void tst_forms::childProperty()
{
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);

    std::unique_ptr<QWidget> root = loadForm(form);
    QVERIFY(root);
    // findChild never matches the object it is called on, so a row naming the root itself is
    // checked against the root directly.
    QObject *object = root->objectName() == name ? root.get() : root->findChild<QObject *>(name);
    QVERIFY(object);
    // An invalid value means the object has no property of that name, which fails the row before
    // any comparison.
    const QVariant actual = object->property(property.toLatin1().constData());
    QVERIFY(actual.isValid());
    // The expected value's type decides how the actual value is converted, so an enum property
    // compares by its number and a text property compares through toString.
    switch (expected.type()) {
    case QVariant::Bool:
        QCOMPARE(actual.toBool(), expected.toBool());
        break;
    case QVariant::Int:
        QCOMPARE(actual.toInt(), expected.toInt());
        break;
    default:
        QCOMPARE(actual.toString(), expected.toString());
    }
}

void tst_forms::elementsFitTheirParents_data()
{
    QTest::addColumn<QString>("form");
    for (const FormRoot &f : formRoots)
        QTest::newRow(f.form) << QString::fromLatin1(f.form);
}

// Shows the form at its stored size and checks that each form element lies wholly inside its
// parent. The parent's rect and the child's geometry use the same coordinates, those of the
// parent.
void tst_forms::elementsFitTheirParents()
{
    QFETCH(QString, form);

    std::unique_ptr<QWidget> root = loadForm(form);
    QVERIFY(root);
    root->show();
    // Geometry is read only after the shown window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));

    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!isFormElement(w))
            continue;
        // Brings the element's tab pages forward, then sends the posted layout requests at once,
        // so the pages and their children have their new geometry before the check.
        bringForward(w);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QWidget *parent = w->parentWidget();
        // The whole child rectangle must lie inside, edges included. A parent 10 pixels wide holds
        // a child at x 0 with width 10, but not one at x 1.
        QVERIFY2(parent->rect().contains(w->geometry()),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 sticks out of %6 (%7x%8)")
                                .arg(w->objectName())
                                .arg(w->x())
                                .arg(w->y())
                                .arg(w->width())
                                .arg(w->height())
                                .arg(parent->objectName())
                                .arg(parent->width())
                                .arg(parent->height())));
    }
}

void tst_forms::iconHasSeveralSizes()
{
    // Reads every image the .ico holds in turn. Each must load, and together they must include the
    // four sizes listed below.
    QImageReader reader(QStringLiteral(":/ui/app_icon.ico"));
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    QSet<int> sizes;
    // The do/while reads the first image before asking for another, so an icon with a single image
    // is still checked.
    do {
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        // Each image must be square and carry alpha; only its width is kept as its size.
        QCOMPARE(image.width(), image.height());
        QVERIFY(image.hasAlphaChannel());
        sizes.insert(image.width());
    } while (reader.jumpToNextImage());
    // Window corners and the tray use 16 and 32, the task bar and Explorer
    // the larger ones.
    for (int size : {16, 32, 48, 256})
        QVERIFY2(sizes.contains(size), qPrintable(QString::number(size)));

    const QIcon icon(QStringLiteral(":/ui/app_icon.ico"));
    // A QIcon built from the same file must also list at least four sizes, matching the four
    // required above.
    QVERIFY(icon.availableSizes().size() >= 4);
}

// QTEST_MAIN creates a QApplication, which these tests need to create and show widgets.
QTEST_MAIN(tst_forms)
#include "tst_forms.moc"
