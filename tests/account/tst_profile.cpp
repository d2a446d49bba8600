// The profile window: what a profile record shows, the access table, and
// the avatar fetched from an HTTP server.
#include "accountfixture.h"
#include "httpserver.h"
#include "profile.h"
#include "widget_base.h"

#include <QBuffer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QNetworkReply>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTableView>

namespace {

// Encodes one text field of a record as hex, so spaces and markup inside it cannot split the
// space-separated payload; for example "AB" becomes "4142". An empty field becomes "-l" instead,
// which can never be produced by hex encoding because hex output uses only the digits 0-9 and a-f.
QByteArray field(const QByteArray &text)
{
    return text.isEmpty() ? QByteArray("-l") : text.toHex();
}

// A profile record; every field can be changed before payload().
struct Record {
    QByteArray title = "Veteran", style = "color: #b5542f;", display = "Tam", first, last, birth, sex,
               nationality = "Lordaeron", residence, description = "Wards.", avatar;
    QByteArray registered = "0", lastLogin = "-1", games = "12", access = "0";

    // Builds the record as the page's setData() reads it. It starts with "x", then the eleven text
    // fields in declaration order, each passed through field(). The four numeric fields follow as
    // they are, without encoding, which is why access can carry a row count followed by
    // already-encoded rows.
    QByteArray payload() const
    {
        QByteArray out = "x";
        for (const QByteArray &t :
             {title, style, display, first, last, birth, sex, nationality, residence, description, avatar})
            out += ' ' + field(t);
        return out + ' ' + registered + ' ' + lastLogin + ' ' + games + ' ' + access;
    }
};

// Produces a solid-colour image in the given format, so that a test can compare the bytes a page
// stored against the bytes the server sent.
QByteArray picture(const QColor &colour, const char *format = "PNG", QSize size = QSize(8, 8))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Stored without compression, so that pictures of one size are of one length.
    image.save(&buffer, format, 100);
    return bytes;
}

// The style sheet the avatar frame is expected to carry whenever no picture is shown.
const QString nopicSheet = QStringLiteral("border-image: url(\"skins/base/images/system/nopic.png\");");

// The file a style sheet shows, or empty.
QString shownFile(const QFrame *frame)
{
    QString sheet = frame->styleSheet();
    // The path starts right after the five characters of url(" and ends at the last "). For
    // example, border-image: url("a.png"); yields a.png. A sheet without url(" gives an empty
    // string.
    const int start = sheet.indexOf(QLatin1String("url(\""));
    const int end = sheet.lastIndexOf(QLatin1String("\")"));
    return start < 0 || end < start ? QString() : sheet.mid(start + 5, end - start - 5);
}

// Returns an empty array when the file cannot be opened, so a deleted or missing file never
// compares equal to a picture.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test gets a new fixture, profile page and HTTP server from init(), and cleanup() deletes
// them after every test.
class tst_profile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fillsTheLabels_data();
    void fillsTheLabels();
    void textsAreShownLiterally();
    void accessTable_data();
    void accessTable();
    void avatarFromTheServer();
    void secondProfileShowsOnlyItsOwnPicture();
    void avatarInAnyReadableFormat_data();
    void avatarInAnyReadableFormat();
    void typedAddressesAreEncoded_data();
    void typedAddressesAreEncoded();
    void unusableAvatarShowsThePlaceholder_data();
    void unusableAvatarShowsThePlaceholder();
    void avatarWithoutDownload_data();
    void avatarWithoutDownload();

private:
    AccountFixture *f = nullptr;
    profile *page = nullptr;
    HttpServerStandIn *http = nullptr;
};

// A QVERIFY failure here fails the current test before it starts. The page is built by the fixture
// before any test calls setData().
void tst_profile::init()
{
    f = new AccountFixture;
    QVERIFY(f->start());
    page = new profile;
    f->build(page);
    http = new HttpServerStandIn;
    QVERIFY(http->listen());
}

// Deletes in the reverse order of creation. Passing a null date-time clears the fixed date that
// fillsTheLabels sets, so it does not carry into later tests.
void tst_profile::cleanup()
{
    delete http;
    delete page;
    delete f;
    platform::setCurrentDateTime(QDateTime());
}

// Age counts whole years up to today's date, by date and not by day count. A 29 February birthday
// is still 20 on 28 February 2021 and turns 21 on 1 March. A birth date later in the same year
// gives -1, and an impossible date gives N/A. Only lower-case m and f are recognised as a sex. A
// lastLogin of -1 reads "online", 0 reads "unknown", and any other value is shown as a time. In
// the name line the display name is quoted between the first and last names, and a missing part
// still leaves its space.
void tst_profile::fillsTheLabels_data()
{
    QTest::addColumn<QByteArray>("birth");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QByteArray>("age");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QString>("nameLine");
    QTest::addColumn<QByteArray>("sex");
    QTest::addColumn<QByteArray>("sexKey"); // empty: "N/A"
    QTest::addColumn<QByteArray>("lastLogin");
    QTest::addColumn<QByteArray>("lastLoginText");

    // The default "today" for rows whose age does not depend on the exact date.
    const QDate d20 = QDate(2020, 6, 15);
    QTest::newRow("day before the birthday")
        << QByteArray("15/06/2000") << QDate(2020, 6, 14) << QByteArray("19") << QByteArray() << QByteArray()
        << QStringLiteral("Tam") << QByteArray("m") << QByteArray("PROFILE_SEX_MALE") << QByteArray("-1")
        << QByteArray("online");
    QTest::newRow("on the birthday") << QByteArray("15/06/2000") << d20 << QByteArray("20") << QByteArray("Tam")
                                     << QByteArray("Wick") << QStringLiteral("Tam \"Tam\" Wick") << QByteArray("f")
                                     << QByteArray("PROFILE_SEX_FEMALE") << QByteArray("0") << QByteArray("unknown");
    QTest::newRow("29 February, on 28 February")
        << QByteArray("29/02/2000") << QDate(2021, 2, 28) << QByteArray("20") << QByteArray() << QByteArray("Wick")
        << QStringLiteral(" \"Tam\" Wick") << QByteArray("M") << QByteArray() << QByteArray("1262304000")
        << QByteArray("00:00 - 01/01/2010");
    QTest::newRow("29 February, on 1 March")
        << QByteArray("29/02/2000") << QDate(2021, 3, 1) << QByteArray("21") << QByteArray("Tam") << QByteArray()
        << QStringLiteral("Tam \"Tam\" ") << QByteArray() << QByteArray() << QByteArray("2200000000")
        << QByteArray("23:06 - 18/09/2039");
    QTest::newRow("born later this year")
        << QByteArray("10/12/2020") << d20 << QByteArray("-1") << QByteArray() << QByteArray() << QStringLiteral("Tam")
        << QByteArray("x") << QByteArray() << QByteArray("4102449000") << QByteArray("01:10 - 01/01/2100");
    QTest::newRow("no birth date") << QByteArray() << d20 << QByteArray("N/A") << QByteArray() << QByteArray()
                                   << QStringLiteral("Tam") << QByteArray() << QByteArray() << QByteArray("-1")
                                   << QByteArray("online");
    QTest::newRow("no such day") << QByteArray("31/02/1990") << d20 << QByteArray("N/A") << QByteArray() << QByteArray()
                                 << QStringLiteral("Tam") << QByteArray() << QByteArray() << QByteArray("-1")
                                 << QByteArray("online");
}

// Each expected text is built through the same context's translate calls, so the comparisons do
// not depend on which language file is loaded.
void tst_profile::fillsTheLabels()
{
    QFETCH(QByteArray, birth);
    QFETCH(QDate, today);
    QFETCH(QByteArray, age);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, last);
    QFETCH(QString, nameLine);
    QFETCH(QByteArray, sex);
    QFETCH(QByteArray, sexKey);
    QFETCH(QByteArray, lastLogin);
    QFETCH(QByteArray, lastLoginText);

    // Sets the clock to one minute before midnight of the row's day, so that the age is taken from
    // the last minute of that date.
    platform::setCurrentDateTime(QDateTime(today, QTime(23, 59)));
    Record r;
    r.birth = birth;
    r.first = first;
    r.last = last;
    r.sex = sex;
    r.lastLogin = lastLogin;
    page->setData(r.payload());

    const pagecontext *c = f->context.get();
    QVERIFY(page->window->isVisible());
    QCOMPARE(page->lblName->text(), nameLine);
    QCOMPARE(page->lblTitle->text(), QStringLiteral("Veteran"));
    QCOMPARE(page->lblTitle->styleSheet(), QStringLiteral("color: #b5542f;"));
    QCOMPARE(page->txtAge->text(), c->translateArgText("PROFILE_AGE", age));
    QCOMPARE(page->txtSex->text(),
             c->translateArgText("PROFILE_SEX", sexKey.isEmpty() ? QByteArray("N/A") : c->translate(sexKey)));
    QCOMPARE(page->txtNationality->text(), c->translateArgText("PROFILE_NATIONALITY", "Lordaeron"));
    // The residence field is empty in every row, and an empty field reads "N/A".
    QCOMPARE(page->txtResidence->text(), c->translateArgText("PROFILE_RESIDENCY", "N/A"));
    QCOMPARE(page->txtGames->text(), c->translateArgText("PROFILE_GAMES", "12"));
    // registered is "0" here and shows as the start of 1970, while a lastLogin of "0" reads
    // "unknown". The same zero is displayed differently in these two fields.
    QCOMPARE(page->txtRegistered->text(), c->translateArgText("PROFILE_REGISTERED", "00:00 - 01/01/1970"));
    QCOMPARE(page->txtLastLogin->text(), c->translateArgText("PROFILE_LASTLOGIN", lastLoginText));
    QCOMPARE(page->txtDescription->text(), QStringLiteral("Wards."));
}

// Title, name and description must not be rendered as rich text, so tags in them are shown as
// characters.
void tst_profile::textsAreShownLiterally()
{
    Record r;
    r.title = "<b>Chief</b>";
    r.display = "<img src=x>";
    r.description = "<a href='http://127.0.0.1/'>click</a>";
    page->setData(r.payload());
    for (QLabel *label : {page->lblTitle, page->lblName, page->txtDescription})
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(page->lblName->text(), QStringLiteral("<img src=x>"));
    QCOMPARE(page->txtDescription->text(), QStringLiteral("<a href='http://127.0.0.1/'>click</a>"));

    // A record that ends early: empty texts, "N/A", time 0, no rows.
    page->setData("x " + field("T"));
    // With only the title present, the empty display name gives an empty name line, while the
    // missing description falls back to "N/A".
    QCOMPARE(page->lblName->text(), QString());
    QCOMPARE(page->txtDescription->text(), QStringLiteral("N/A"));
    QCOMPARE(page->txtLastLogin->text(), f->context->translateArgText("PROFILE_LASTLOGIN", "unknown"));
    // The single row is the placeholder row, as in the "none" case of accessTable.
    QCOMPARE(page->model->rowCount(), 1);
}

// After the leading count, each row is a room, a position and an order number. Rows are listed by
// order number, largest first: Lobby (20), then DotA (5), then Help (-3). A count larger than the
// rows present, even one above the 32-bit int range, shows only the rows that are actually there.
// A count with no rows shows the placeholder row.
void tst_profile::accessTable_data()
{
    QTest::addColumn<QByteArray>("access");
    QTest::addColumn<QStringList>("rows"); // room|position, top to bottom

    const QByteArray lobby = field("Lobby") + ' ' + field("Moderator");
    const QByteArray dota = field("DotA") + ' ' + field("Member");
    const QByteArray help = field("Help") + ' ' + field("Guest");
    QTest::newRow("none") << QByteArray("0") << QStringList{"<none>|<none>"};
    QTest::newRow("largest order first") << "3 " + dota + " 5 " + lobby + " 20 " + help + " -3"
                                         << QStringList{"Lobby|Moderator", "DotA|Member", "Help|Guest"};
    QTest::newRow("count beyond the rows") << "4000000000 " + dota + " 5" << QStringList{"DotA|Member"};
    QTest::newRow("count without rows") << QByteArray("7") << QStringList{"<none>|<none>"};
}

// Loading a record with an "Old" row first checks that the second setData() replaces the table
// rather than appending to it.
void tst_profile::accessTable()
{
    QFETCH(QByteArray, access);
    QFETCH(QStringList, rows);

    Record r;
    r.access = "9 " + field("Old") + ' ' + field("Row") + " 1";
    page->setData(r.payload());
    r.access = access;
    page->setData(r.payload());
    QStringList shown;
    for (int i = 0; i < page->model->rowCount(); ++i)
        shown << page->model->item(i, 0)->text() + QLatin1Char('|') + page->model->item(i, 1)->text();
    QCOMPARE(shown, rows);
    // Only the first row's alignment is checked: the room column is right-aligned and the position
    // column left-aligned.
    QVERIFY(page->model->item(0, 0)->textAlignment() & Qt::AlignRight);
    QVERIFY(page->model->item(0, 1)->textAlignment() & Qt::AlignLeft);
}

// The progress bar is shown while the download runs. page->reply becomes null once it ends, and
// the finished file is then shown through the frame's style sheet.
void tst_profile::avatarFromTheServer()
{
    const QByteArray red = picture(Qt::red);
    http->setBody("/red.png", red, "image/png");
    Record r;
    r.avatar = http->url(QStringLiteral("/red.png")).toUtf8();
    page->setData(r.payload());
    QVERIFY(page->progressBar->isVisible());
    QTRY_VERIFY(!page->reply);
    QVERIFY(!page->progressBar->isVisible());
    QVERIFY(page->avatar->isVisible());
    const QString file = shownFile(page->avatar);
    QCOMPARE(fileBytes(file), red);
    // The file shown must be the final one, not the temporary file the download was written to.
    QVERIFY(!file.contains(QLatin1String("avatar.temp")));

    // The next profile's picture replaces the file.
    page->setData(Record().payload());
    QCOMPARE(page->avatar->styleSheet(), nopicSheet);
    QVERIFY(!QFile::exists(file));
}

// The first download is held back by its route while the second profile is loaded, so any late
// data from the first must not reach the frame.
void tst_profile::secondProfileShowsOnlyItsOwnPicture()
{
    const QByteArray red = picture(Qt::red);
    const QByteArray blue = picture(Qt::blue);
    // Equal sizes mean the later byte comparison can only pass on content, not on length.
    QCOMPARE(red.size(), blue.size());
    HttpServerStandIn::Route slow;
    slow.body = red;
    slow.stallAfter = 20;
    http->setRoute("/first.png", slow);
    http->setBody("/second.png", blue, "image/png");

    Record first;
    first.avatar = http->url(QStringLiteral("/first.png")).toUtf8();
    page->setData(first.payload());
    // Waiting for the first request makes sure the first download is already in progress when it
    // is replaced.
    QVERIFY(http->waitForRequests(1));
    Record second;
    second.avatar = http->url(QStringLiteral("/second.png")).toUtf8();
    page->setData(second.payload());
    QTRY_VERIFY(!page->reply);
    QCOMPARE(fileBytes(shownFile(page->avatar)), blue);

    // Also when the second profile needs no download.
    page->setData(first.payload());
    Record none;
    page->setData(none.payload());
    QVERIFY(!page->reply);
    QCOMPARE(page->avatar->styleSheet(), nopicSheet);
}

// The picture's real format decides whether it is accepted. Neither the file extension in the
// address nor the content type the server sends is used, and every row is served as
// application/octet-stream.
void tst_profile::avatarInAnyReadableFormat_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");

    // One transparent pixel; Qt reads GIF but cannot write it.
    const QByteArray gif =
        QByteArray::fromHex("474946383961010001008000000000000000002c00000000010001000002024401003b");
    QTest::newRow("jpeg") << QStringLiteral("/a.jpg") << picture(Qt::green, "JPEG");
    QTest::newRow("gif") << QStringLiteral("/a.gif") << gif;
    QTest::newRow("bmp without a name") << QStringLiteral("/avatar") << picture(Qt::green, "BMP");
    QTest::newRow("png named .jpg") << QStringLiteral("/a.jpg") << picture(Qt::green, "PNG");
    QTest::newRow("gif named .png") << QStringLiteral("/a.png") << gif;
}

void tst_profile::avatarInAnyReadableFormat()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);

    http->setBody(path.toLatin1(), body, "application/octet-stream");
    Record r;
    r.avatar = http->url(path).toUtf8();
    page->setData(r.payload());
    QTRY_VERIFY(!page->reply);
    const QString file = shownFile(page->avatar);
    // On failure the message prints the whole style sheet to show what the frame got instead.
    QVERIFY2(file.contains(QLatin1String("avatar-")), qPrintable(page->avatar->styleSheet()));
    QCOMPARE(fileBytes(file), body);
    // The style sheet loads the file by its name: the name must not mislead the reader.
    QVERIFY(!QImage(file).isNull());
    QVERIFY(page->avatar->isVisible());
}

// A typed address is percent-encoded before it is requested. Characters that are already encoded
// are not encoded a second time, a lone percent sign becomes %25, and blanks around the address
// are trimmed.
void tst_profile::typedAddressesAreEncoded_data()
{
    QTest::addColumn<QString>("avatar");  // %1 the HTTP server's address
    QTest::addColumn<QByteArray>("path"); // as the server sees it

    QTest::newRow("space") << QStringLiteral("%1/my pic.png") << QByteArray("/my%20pic.png");
    QTest::newRow("bar") << QStringLiteral("%1/a|b.png") << QByteArray("/a%7Cb.png");
    QTest::newRow("braces") << QStringLiteral("%1/{a}.png") << QByteArray("/%7Ba%7D.png");
    QTest::newRow("caret") << QStringLiteral("%1/a^b.png") << QByteArray("/a%5Eb.png");
    QTest::newRow("quote") << QStringLiteral("%1/a\"b.png") << QByteArray("/a%22b.png");
    QTest::newRow("all of them") << QStringLiteral("%1/my {a|b}^\"c\".png")
                                 << QByteArray("/my%20%7Ba%7Cb%7D%5E%22c%22.png");
    QTest::newRow("already encoded") << QStringLiteral("%1/my%20pic.png") << QByteArray("/my%20pic.png");
    QTest::newRow("lone percent") << QStringLiteral("%1/100%.png") << QByteArray("/100%25.png");
    QTest::newRow("space in the query") << QStringLiteral("%1/a.png?v=1 2") << QByteArray("/a.png?v=1%202");
    QTest::newRow("blanks around") << QStringLiteral("  %1/a.png \t") << QByteArray("/a.png");
    // A line break stays in the path and never starts a header.
    QTest::newRow("line break") << QStringLiteral("%1/a.png\r\nX-Injected: 1")
                                << QByteArray("/a.png%0D%0AX-Injected:%201");
}

void tst_profile::typedAddressesAreEncoded()
{
    QFETCH(QString, avatar);
    QFETCH(QByteArray, path);

    const QByteArray green = picture(Qt::green);
    http->setBody(path, green, "image/png");
    Record r;
    // url(QString()) gives the server's base address, which replaces the %1 in the row.
    r.avatar = avatar.arg(http->url(QString())).toUtf8();
    page->setData(r.payload());
    // The download must already be started when setData() returns, so that the final QTRY_VERIFY
    // really waits for it.
    QVERIFY(page->reply);
    QTRY_VERIFY(!page->reply);
    // Exactly one request must arrive, so an address that is encoded wrongly is not tried again in
    // another form.
    QCOMPARE(http->requests().size(), 1);
    QCOMPARE(http->requests().at(0).path, path);
    QVERIFY(http->requests().at(0).header("X-Injected").isNull());
    QCOMPARE(fileBytes(shownFile(page->avatar)), green);
}

// Each row gives the download a result that must not be shown: an error status, a body that is not
// an image, a body above maxAvatarBytes, a valid picture padded above that cap, and an image one
// pixel wider than maxAvatarSide.
void tst_profile::unusableAvatarShowsThePlaceholder_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("not found") << 404 << picture(Qt::green);
    QTest::newRow("no picture") << 200 << QByteArray("<html>hello</html>");
    QTest::newRow("over the size cap") << 200 << QByteArray(profile::maxAvatarBytes + 1, 'x');
    // A picture that decodes on its own is still rejected once the padding takes the body past the
    // byte cap.
    QTest::newRow("picture over the size cap") << 200 << picture(Qt::green) + QByteArray(profile::maxAvatarBytes, 0);
    QTest::newRow("too many pixels") << 200 << picture(Qt::green, "PNG", QSize(profile::maxAvatarSide + 1, 1));
}

void tst_profile::unusableAvatarShowsThePlaceholder()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    HttpServerStandIn::Route route;
    route.status = status;
    route.body = body;
    http->setRoute("/a.png", route);
    Record r;
    r.avatar = http->url(QStringLiteral("/a.png")).toUtf8();
    page->setData(r.payload());
    QTRY_VERIFY(!page->reply);
    QCOMPARE(page->avatar->styleSheet(), nopicSheet);
    QVERIFY(page->avatar->isVisible());
    QVERIFY(!page->progressBar->isVisible());
    // No avatar file is kept when the picture is rejected.
    QVERIFY(!page->avatarFile);
}

// Only a resource path is shown directly, and only when it is quoted and cannot break out of
// url("..."). Every other row must show the placeholder without making any request: other schemes,
// a missing scheme, no host, an invalid host, and a script address.
void tst_profile::avatarWithoutDownload_data()
{
    QTest::addColumn<QString>("avatar"); // %1 the HTTP server's port
    QTest::addColumn<QString>("sheet");  // empty: the nopicSheet

    QTest::newRow("resource, quoted") << QStringLiteral(":/ui/app_icon.ico")
                                      << QStringLiteral("border-image: url(\":/ui/app_icon.ico\");");
    QTest::newRow("resource breaking out of the quotes")
        << QStringLiteral(":/x\"); background: red; border-image: url(\"y") << QString();
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:%1/a.png") << QString();
    QTest::newRow("file") << QStringLiteral("file:///etc/hostname") << QString();
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:%1/a.png") << QString();
    QTest::newRow("no host") << QStringLiteral("http:///a.png") << QString();
    QTest::newRow("space in the host") << QStringLiteral("http://127.0.0 .1:%1/a.png") << QString();
    QTest::newRow("bar in the host") << QStringLiteral("http://127.0.0|1:%1/a.png") << QString();
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)//%1") << QString();
}

void tst_profile::avatarWithoutDownload()
{
    QFETCH(QString, avatar);
    QFETCH(QString, sheet);

    http->setBody("/a.png", picture(Qt::green), "image/png");
    Record r;
    // Rows without %1 stay as they are, since QString::arg leaves such a string unchanged apart
    // from printing a warning.
    r.avatar = avatar.arg(http->port()).toUtf8();
    page->setData(r.payload());
    QVERIFY(!page->reply);
    QCOMPARE(page->avatar->styleSheet(), sheet.isEmpty() ? nopicSheet : sheet);
    QVERIFY(!page->progressBar->isVisible());
    // Anything sent would have reached the server before this request.
    QNetworkAccessManager probe;
    QNetworkReply *reply = probe.get(QNetworkRequest(QUrl(http->url(QStringLiteral("/probe")))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait());
    delete reply;
    // Because the probe request has been answered, any request for /a.png would already be
    // recorded, so a count of zero means none was sent.
    QCOMPARE(http->requestsFor("/a.png").size(), 0);
}

QTEST_MAIN(tst_profile)
#include "tst_profile.moc"
