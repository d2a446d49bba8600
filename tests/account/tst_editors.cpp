// The profile editor and the account window: what the server's records
// fill in, what the changes send after their checks, and the toolbar
// buttons' paths.
#include "accountfixture.h"
#include "appcore.h"
#include "defwidget.h"
#include "edit_account.h"
#include "editprofile.h"
#include "imgbutton.h"
#include "mainwindow.h"
#include "widget_base.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

namespace {

QByteArray field(const QByteArray &text)
{
    // Empty text becomes the token "-l" and anything else its hex bytes.
    return text.isEmpty() ? QByteArray("-l") : text.toHex();
}

// Tokens 1 to 13 of a profile record, and one more the editor ignores.
QByteArray editorRecord(const QByteArray &display, const QByteArray &birth, const QByteArray &sex,
                        const QByteArray &description, const QByteArray &avatar)
{
    // The editor sends the same values back in another order: in the 1581 frame the avatar comes
    // before the description, as profileComesBackUnchanged expects.
    return "x " + field("Title") + ' ' + field("color: red;") + ' ' + field(display) + ' ' + field("Tam") + ' ' +
           field("Wick") + ' ' + field(birth) + ' ' + field(sex) + ' ' + field("Lordaeron") + ' ' + field("Dalaran") +
           ' ' + field(description) + ' ' + field(avatar) + " 0 99";
}

} // namespace

class tst_editors : public QObject {
    Q_OBJECT
private slots:
    void profileComesBackUnchanged_data();
    void profileComesBackUnchanged();
    void profileChangeAndRerequest();
    void displayNameMustBeTheAccountName_data();
    void displayNameMustBeTheAccountName();
    void toolbarPaths();
    void accountRecord();
    void accountChanges_data();
    void accountChanges();
};

// A valid date and a lower-case sex letter come back unchanged; the day 31/02 and an upper-case
// "M" are dropped and go out as empty fields, "-l".
void tst_editors::profileComesBackUnchanged_data()
{
    QTest::addColumn<QByteArray>("birth");
    QTest::addColumn<QByteArray>("sex");
    QTest::addColumn<QByteArray>("sentBirth");
    QTest::addColumn<QByteArray>("sentSex");

    QTest::newRow("male") << QByteArray("05/03/1990") << QByteArray("m") << QByteArray("05/03/1990") << QByteArray("m");
    QTest::newRow("female") << QByteArray("29/02/1996") << QByteArray("f") << QByteArray("29/02/1996")
                            << QByteArray("f");
    QTest::newRow("no such day, upper-case M")
        << QByteArray("31/02/1990") << QByteArray("M") << QByteArray() << QByteArray();
}

void tst_editors::profileComesBackUnchanged()
{
    QFETCH(QByteArray, birth);
    QFETCH(QByteArray, sex);
    QFETCH(QByteArray, sentBirth);
    QFETCH(QByteArray, sentSex);

    AccountFixture f;
    QVERIFY(f.start());
    editprofile page;
    f.build(&page);
    const QByteArray own = "jörg";
    page.accountName = &own;
    const QByteArray description = "<b>not bold</b>\nsecond line";
    const QByteArray avatar = "http://127.0.0.1/ü.png";
    // The display name differs from the account name only in case, including the non-ASCII letter,
    // and is still accepted.
    page.setData(editorRecord("JöRG", birth, sex, description, avatar));
    QVERIFY(page.window->isVisible());
    // The description's tags and newline stay literal text in the editor.
    QCOMPARE(page.txtDescription->toPlainText(), QString::fromUtf8(description));
    // The birth-date button shows text only when the record's date is a real day.
    QCOMPARE(page.cmdDOB->text().isEmpty(), sentBirth.isEmpty());

    page.cmdChange_clicked();
    const QByteArray expected = "1581 " + field("JöRG") + ' ' + field("Tam") + ' ' + field("Wick") + ' ' +
                                field(sentBirth) + ' ' + field(sentSex) + ' ' + field("Lordaeron") + ' ' +
                                field("Dalaran") + ' ' + field(avatar) + ' ' + field(description);
    QCOMPARE(f.sent(), QList<QByteArray>{expected});
    QCOMPARE(f.boxes(), QStringList());
}

void tst_editors::profileChangeAndRerequest()
{
    AccountFixture f;
    QVERIFY(f.start());
    editprofile page;
    f.build(&page);
    const QByteArray own = "john";
    page.accountName = &own;
    page.setData(editorRecord("John", QByteArray(), QByteArray(), QByteArray(), QByteArray()));

    // A day picked in the calendar.
    page.cmdDOB_clicked();
    QVERIFY(page.calendar->isVisible());
    page.calendar->setSelectedDate(QDate(1990, 3, 5));
    // Return on the calendar's view accepts the selected day, hides the calendar and stores it as
    // dd/MM/yyyy.
    QTest::keyClick(page.calendar->findChild<QAbstractItemView *>(), Qt::Key_Return);
    QVERIFY(!page.calendar->isVisible());
    QCOMPARE(page.birthDate, QByteArray("05/03/1990"));
    // Index 2 goes out as 66, the same token field("f") gives.
    page.txtSex->setCurrentIndex(2);

    QTest::mouseClick(page.cmdChange, Qt::LeftButton);
    ChatServerStandIn::Frame change;
    QVERIFY(f.server.waitForFrame("1581", 5000, &change));
    QVERIFY(change.payload.startsWith(field("John") + ' ' + field("Tam") + ' ' + field("Wick") + ' ' +
                                      field("05/03/1990") + " 66 "));
    // A second later the own profile is asked for, under the account name.
    ChatServerStandIn::Frame again;
    // The request carries the account name "john", not the display name "John" that was sent.
    QVERIFY(f.server.waitForFrame("1541", 5000, &again));
    QCOMPARE(again.payload, field("john"));
    QVERIFY(page.window->isVisible());
    QCOMPARE(page.txtNickName->text(), QStringLiteral("John"));
}

// The display name must equal the account name apart from case; a longer name and an empty one are
// refused.
void tst_editors::displayNameMustBeTheAccountName_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("upper case") << QStringLiteral("JOHN") << true;
    QTest::newRow("as typed") << QStringLiteral("John") << true;
    QTest::newRow("longer") << QStringLiteral("johnny") << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_editors::displayNameMustBeTheAccountName()
{
    QFETCH(QString, display);
    QFETCH(bool, accepted);

    AccountFixture f;
    QVERIFY(f.start());
    editprofile page;
    f.build(&page);
    const QByteArray own = "john";
    page.accountName = &own;
    page.txtNickName->setText(display);
    // The check runs with no record loaded, so only the name entry decides; an accepted name sends
    // exactly one frame.
    page.cmdChange_clicked();
    if (accepted) {
        QCOMPARE(f.boxes(), QStringList());
        QCOMPARE(f.sent().size(), 1);
    } else {
        QCOMPARE(f.boxes(), QStringList{QStringLiteral(
                                "Your chosen display name is different from your account name. If you feel that this "
                                "is a bug, please contact our support staff immediately.")});
        QCOMPARE(f.sent(), QList<QByteArray>());
    }
}

void tst_editors::toolbarPaths()
{
    AccountFixture f;
    QVERIFY(f.start());
    editprofile editor;
    f.build(&editor);
    edit_account accountPage;
    f.build(&accountPage);
    imgbutton profileButton;
    imgbutton accountButton;
    // Each window is tied to its toolbar button, which it disables while a request is pending and
    // enables again when the record arrives.
    editor.window->setButton(&profileButton);
    accountPage.window->setButton(&accountButton);
    // The main window's buttons reach the pages through the application.
    MainWindow main;
    // The main window sends through this frame's context, so its requests show up in f.sent().
    main.window = new defwidget;
    main.window->context = f.context.get();
    appcore *app = appcore::instance();
    app->profileEditor = &editor;
    app->accountWindow = &accountPage;

    // Hidden: the button waits for the server's record.
    main.buttonEditProfile_clicked();
    main.buttonEditAccount_clicked();
    QCOMPARE(f.sent(), (QList<QByteArray>{"1542", "1549"}));
    QVERIFY(!profileButton.isEnabled());
    QVERIFY(!accountButton.isEnabled());

    // The records re-enable the buttons and show the windows.
    editor.setData(editorRecord("x", QByteArray(), QByteArray(), QByteArray(), QByteArray()));
    accountPage.setData("0 " + field("a@b.c"));
    QVERIFY(profileButton.isEnabled());
    QVERIFY(accountButton.isEnabled());
    QVERIFY(editor.window->isVisible());
    QVERIFY(accountPage.window->isVisible());

    // Shown: the button hides the window and sends nothing.
    main.buttonEditProfile_clicked();
    main.buttonEditAccount_clicked();
    QVERIFY(!editor.window->isVisible());
    QVERIFY(!accountPage.window->isVisible());
    QCOMPARE(f.sent(), QList<QByteArray>());
    // The pages are locals, so the shared instance must not keep them.
    app->profileEditor = nullptr;
    app->accountWindow = nullptr;
}

void tst_editors::accountRecord()
{
    AccountFixture f;
    QVERIFY(f.start());
    edit_account page;
    f.build(&page);
    const QByteArray own = "Jörg";
    page.accountName = &own;
    // A leftover current password is cleared when a record arrives.
    page.txtPasswordOld->setText(QStringLiteral("left over"));
    // The first token is skipped, the address is the second, and any further token is ignored; the
    // name field takes the account name, not the record.
    page.setData("0 " + field("j@example.org") + " extra");
    QCOMPARE(page.txtName->text(), QStringLiteral("Jörg"));
    QCOMPARE(page.txtEmail->text(), QStringLiteral("j@example.org"));
    QCOMPARE(page.txtPasswordOld->text(), QString());
    // The change-name button shows the translated text for EDIT_ACCOUNT_CHANGE.
    QCOMPARE(page.cmdChangeName->text(), f.context->translateText("EDIT_ACCOUNT_CHANGE"));
    // A record without an address empties the field.
    page.setData("0");
    QCOMPARE(page.txtEmail->text(), QString());
}

void tst_editors::accountChanges_data()
{
    QTest::addColumn<int>("button");          // 0 name, 1 password, 2 e-mail
    QTest::addColumn<QStringList>("entries"); // name | old, new, confirm | address
    QTest::addColumn<QString>("box");         // a language key, or "=" and a fixed text
    QTest::addColumn<QByteArray>("sent");

    // The colour combination is refused regardless of case, as the "|N" row shows.
    const QString colour = QStringLiteral("=Your username contains either |c, |n or |r. Those character combinations "
                                          "are not supported, please change your name.");
    QTest::newRow("name empty") << 0 << QStringList{""} << "REG_ERR_USER" << QByteArray();
    // A space is reported before the length, so this 16-character name gets REG_INVALID_USER
    // rather than REG_ERR_USER_SIZE.
    QTest::newRow("name of 16 with a space")
        << 0 << QStringList{"abcdefgh ijklmno"} << "REG_INVALID_USER" << QByteArray();
    QTest::newRow("name of 16 letters") << 0 << QStringList{"abcdefghijklmnop"} << "REG_ERR_USER_SIZE" << QByteArray();
    // Fifteen letters of two UTF-8 bytes each pass while sixteen letters fail, so the limit counts
    // characters, not bytes.
    QTest::newRow("name of 15 two-byte letters") << 0 << QStringList{QString(15, QChar(0xe9))} << QString()
                                                 << "1584 " + QString(15, QChar(0xe9)).toUtf8().toHex();
    QTest::newRow("name with |N") << 0 << QStringList{"ab|Ncd"} << colour << QByteArray();
    QTest::newRow("password: new empty") << 1 << QStringList{"old", "", "x"} << "REG_ERR_PASS" << QByteArray();
    QTest::newRow("password: current empty") << 1 << QStringList{"", "new", "new"} << "REG_ERR_PASS" << QByteArray();
    // The confirmation must match exactly, case included.
    QTest::newRow("password: confirmation in other case")
        << 1 << QStringList{"old", "New", "new"} << "REG_MISMATCH_PASS" << QByteArray();
    // Only the current and the new password are sent, in that order, as hex: "öld pw" and "n%w".
    QTest::newRow("password: current first")
        << 1 << QStringList{"öld pw", "n%w", "n%w"} << QString() << QByteArray("1582 c3b66c64207077 6e2577");
    QTest::newRow("address empty") << 2 << QStringList{""} << "REG_ERR_EMAIL" << QByteArray();
    // A missing @ is reported before the space.
    QTest::newRow("address without @ and with a space")
        << 2 << QStringList{"a b.org"} << "REG_VALID_EMAIL" << QByteArray();
    QTest::newRow("address with a space") << 2 << QStringList{"a b@c.org"} << "REG_INVALID_EMAIL" << QByteArray();
    QTest::newRow("address") << 2 << QStringList{"a@c.org"} << QString() << QByteArray("1583 6140632e6f7267");
}

void tst_editors::accountChanges()
{
    QFETCH(int, button);
    QFETCH(QStringList, entries);
    QFETCH(QString, box);
    QFETCH(QByteArray, sent);

    AccountFixture f;
    QVERIFY(f.start());
    edit_account page;
    f.build(&page);
    const QByteArray own = "me";
    page.accountName = &own;
    page.setData("0 " + field("me@example.org"));
    if (button == 0) {
        page.txtName->setText(entries.at(0));
        QTest::mouseClick(page.cmdChangeName, Qt::LeftButton);
    } else if (button == 1) {
        page.txtPasswordOld->setText(entries.at(0));
        page.txtPassword->setText(entries.at(1));
        page.txtPasswordConfirm->setText(entries.at(2));
        QTest::mouseClick(page.cmdChangePassword, Qt::LeftButton);
    } else {
        page.txtEmail->setText(entries.at(0));
        QTest::mouseClick(page.cmdChangeEmail, Qt::LeftButton);
    }

    // A box starting with "=" is compared as literal text after the sign; anything else is a
    // language key translated through the fixture's context.
    if (box.isEmpty())
        QCOMPARE(f.boxes(), QStringList());
    else
        QCOMPARE(f.boxes(),
                 QStringList{box.startsWith(QLatin1Char('=')) ? box.mid(1) : f.context->translateText(box.toLatin1())});
    QCOMPARE(f.sent(), sent.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{sent});
    if (button == 1) {
        // Sent or not, the entries stay as typed for another try.
        QCOMPARE(page.txtPasswordOld->text(), entries.at(0));
        QCOMPARE(page.txtPassword->text(), entries.at(1));
        QCOMPARE(page.txtPasswordConfirm->text(), entries.at(2));
    } else {
        // The changed name or address stays in its field after the click.
        QCOMPARE((button == 0 ? page.txtName : page.txtEmail)->text(), entries.at(0));
    }
}

QTEST_MAIN(tst_editors)
#include "tst_editors.moc"
