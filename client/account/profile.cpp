/*
 * Fills the player profile window from the server's record. setData reads the fields in a fixed
 * order and keeps the display texts in members, so that retranslate can rebuild the value lines
 * through updateLabels; the rest of the same reader then fills the access table. The avatar takes
 * one of three paths: the placeholder for an empty path, a compiled-in picture for a path starting
 * with ':', or an http/https download. A download's bytes collect in avatarData, stay under
 * maxAvatarBytes, are checked as a picture and are written to a temporary file in the cache
 * folder. Only the reply held in `reply` counts: any other finish or progress signal is ignored,
 * so an abandoned download cannot replace a newer picture.
 */
#include "profile.h"

#include "accountrules.h"
#include "elidedtext.h"
#include "pagecontext.h"
#include "payload.h"
#include "platform.h"
#include "skinfiles.h"
#include "skinlayout.h"
#include "widget_base.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryFile>
#include <algorithm>

namespace {

// Turns an empty value into "N/A", so no value line and no description is ever left blank.
QByteArray orNotAvailable(const QByteArray &value)
{
    return value.isEmpty() ? QByteArray("N/A") : value;
}

// Seconds since the epoch, shown in local time; the format has only digits and ASCII separators,
// so Latin-1 loses nothing.
QByteArray timeText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime)
        .toString(QStringLiteral("hh:mm - dd/MM/yyyy"))
        .toLatin1();
}

// Every table cell is read-only and is passed through plainText and elidedText; vertical centring
// is added to whatever horizontal alignment the caller gives.
QStandardItem *cell(const QByteArray &text, Qt::Alignment alignment)
{
    auto *item = new QStandardItem(elidedText(account::plainText(text)));
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    item->setEditable(false);
    return item;
}

} // namespace

// The download is aborted before its file is removed; the model has no parent and a view does not
// own its model, so it is deleted here.
profile::~profile()
{
    abandonDownload();
    removeAvatarFile();
    delete model;
}

void profile::init(pagecontext *context)
{
    window->setContext(context);
    window->init("profile");
    window->fixSize();
    txtDescription = window->findElement<QLabel>(QStringLiteral("txtDescription"));
    txtAge = window->findElement<QLabel>(QStringLiteral("txtAge"));
    txtSex = window->findElement<QLabel>(QStringLiteral("txtSex"));
    txtNationality = window->findElement<QLabel>(QStringLiteral("txtNationality"));
    txtResidence = window->findElement<QLabel>(QStringLiteral("txtResidence"));
    txtRegistered = window->findElement<QLabel>(QStringLiteral("txtRegistered"));
    txtLastLogin = window->findElement<QLabel>(QStringLiteral("txtLastLogin"));
    txtGames = window->findElement<QLabel>(QStringLiteral("txtGames"));
    lblName = window->findElement<QLabel>(QStringLiteral("lblName"));
    lblTitle = window->findElement<QLabel>(QStringLiteral("lblTitle"));
    avatar = window->findElement<QFrame>(QStringLiteral("avatar"));
    progressBar = window->findElement<QProgressBar>(QStringLiteral("progressBar"));
    tableAccess = window->findElement<QTableView>(QStringLiteral("tableAccess"));
    window->checkUiError();
    // Returning here leaves network and model unset, so nothing below runs for a window whose
    // elements are missing.
    if (window->uiError)
        return;

    reply = nullptr;
    network = new QNetworkAccessManager(this);
    // One handler serves every reply of this manager; requestFinished compares each reply with
    // `reply` to tell the current one from stale ones.
    connect(network, &QNetworkAccessManager::finished, this, &profile::requestFinished);

    model = new QStandardItemModel;
    tableAccess->setModel(model);
    tableAccess->setCornerButtonEnabled(false);
    for (QHeaderView *header : {tableAccess->horizontalHeader(), tableAccess->verticalHeader()}) {
        header->setSectionsMovable(false);
        header->setSectionResizeMode(QHeaderView::Fixed);
    }
    // Two columns: rooms are right-aligned and positions left-aligned by setAccessTable.
    model->insertColumns(0, 2);
    model->setHorizontalHeaderLabels({QStringLiteral("Rooms"), QStringLiteral("Positions")});

    // Every text here is the server's or another player's.
    for (QLabel *label : {txtDescription, txtAge, txtSex, txtNationality, txtResidence, txtRegistered, txtLastLogin,
                          txtGames, lblName, lblTitle})
        label->setTextFormat(Qt::PlainText);
    // Long values take a second line rather than being cut off.
    for (QLabel *label : {txtAge, txtSex, txtNationality, txtResidence})
        label->setWordWrap(true);
    // The bar appears only while a download runs; showPicture hides it again.
    progressBar->hide();
    // On the first call the stored texts are still empty, so the value lines show only their
    // translated frames.
    retranslate();
}

void profile::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_PROFILE"));
    window->setGroupBoxTitle(QStringLiteral("gAccess"), "PROFILE_GROUP_ACCESS");
    window->setGroupBoxTitle(QStringLiteral("gPersonal"), "PROFILE_GROUP_PERSONAL");
    window->setLabelText(QStringLiteral("lblAccount"), "PROFILE_ACCOUNT");
    window->setLabelText(QStringLiteral("lblDescription"), "PROFILE_DESCRIPTION");
    updateLabels();
}

// The stored texts are passed as arguments to the translations, so a language switch only re-runs
// this, with no new payload needed.
void profile::updateLabels()
{
    const pagecontext *c = window->context;
    txtAge->setText(elidedText(c->translateArgText("PROFILE_AGE", ageText)));
    txtSex->setText(elidedText(c->translateArgText("PROFILE_SEX", sexText)));
    txtNationality->setText(elidedText(c->translateArgText("PROFILE_NATIONALITY", nationality)));
    txtResidence->setText(elidedText(c->translateArgText("PROFILE_RESIDENCY", residence)));
    txtGames->setText(elidedText(c->translateArgText("PROFILE_GAMES", games)));
    txtRegistered->setText(elidedText(c->translateArgText("PROFILE_REGISTERED", registeredText)));
    txtLastLogin->setText(elidedText(c->translateArgText("PROFILE_LASTLOGIN", lastLoginText)));
}

void profile::setData(const QByteArray &payload)
{
    // The reads follow the order of the wire fields, and the first raw token is skipped. Each read
    // consumes one field, so a field added or removed shifts every later one, including the access
    // table read after them.
    payloadreader r(payload);
    r.raw();
    const QByteArray title = r.text();
    const QByteArray titleStyle = r.text();
    const QByteArray displayName = r.text();
    const QByteArray firstName = r.text();
    const QByteArray lastName = r.text();
    const QByteArray birthDate = r.text();
    const QByteArray sex = r.text();
    nationality = r.text();
    residence = r.text();
    const QByteArray description = r.text();
    const QByteArray avatarPath = r.text();
    const qint64 registered = account::tokenToTime(r.raw());
    const qint64 lastLogin = account::tokenToTime(r.raw());
    games = r.raw();

    // A birth date that is missing or does not parse as dd/MM/yyyy gives "N/A"; otherwise the age
    // is counted on today's date.
    if (birthDate.isEmpty()) {
        ageText = "N/A";
    } else {
        const QDate born = QDate::fromString(account::plainText(birthDate), QStringLiteral("dd/MM/yyyy"));
        ageText = born.isValid() ? QByteArray::number(account::ageOn(born, platform::currentDateTime().date()))
                                 : QByteArray("N/A");
    }

    // Only "m" and "f" are translated; anything else, including empty, shows "N/A".
    if (sex == "m")
        sexText = window->context->translate("PROFILE_SEX_MALE");
    else if (sex == "f")
        sexText = window->context->translate("PROFILE_SEX_FEMALE");
    else
        sexText = "N/A";
    nationality = orNotAvailable(nationality);
    residence = orNotAvailable(residence);

    lblTitle->setText(elidedText(account::plainText(title)));
    // The style comes from the server and is applied to the title as a style sheet.
    lblTitle->setStyleSheet(QString::fromLatin1(titleStyle));

    // With first and last name both empty only the display name shows; otherwise first name,
    // quoted display name and last name, e.g. A, B, C gives A "B" C.
    if (firstName.isEmpty() && lastName.isEmpty())
        lblName->setText(elidedText(account::plainText(displayName)));
    else
        lblName->setText(elidedText(account::plainText(firstName) + QStringLiteral(" \"") +
                                    account::plainText(displayName) + QStringLiteral("\" ") +
                                    account::plainText(lastName)));

    // Any download for an earlier profile is dropped before this profile chooses its picture.
    abandonDownload();
    if (avatarPath.isEmpty()) {
        showPicture(QString());
    } else if (avatarPath.startsWith(':')) {
        // Compiled-in pictures need no download.
        showPicture(account::plainText(avatarPath));
    } else {
        downloadAvatar(account::plainText(avatarPath));
    }

    // The registration time is always formatted; the last login has two reserved values, -1 for
    // online and 0 for unknown.
    registeredText = timeText(registered);
    if (lastLogin == -1)
        lastLoginText = "online";
    else if (lastLogin == 0)
        lastLoginText = "unknown";
    else
        lastLoginText = timeText(lastLogin);

    txtDescription->setText(elidedText(account::plainText(orNotAvailable(description)), maxShownBlock));
    updateLabels();
    // Continues with the same reader, right after the games field.
    setAccessTable(r);
}

void profile::setAccessTable(payloadreader &r)
{
    // The table is rebuilt from scratch for each profile.
    model->removeRows(0, model->rowCount());
    const quint32 count = r.uint32();
    QList<accessrecord> rows;
    // The count is the server's word; the rows end where the payload does.
    for (quint32 i = 0; i < count && !r.atEnd(); ++i) {
        accessrecord row;
        row.room = r.text();
        row.position = r.text();
        row.order = r.int32();
        rows.append(row);
    }
    // Higher orders come first, and the stable sort keeps equal orders in the server's sequence,
    // e.g. orders 1, 3, 3 become 3, 3, 1 with the two 3s in arrival order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const accessrecord &a, const accessrecord &b) { return a.order > b.order; });
    if (rows.isEmpty())
        model->appendRow({cell("<none>", Qt::AlignRight), cell("<none>", Qt::AlignLeft)});
    for (const accessrecord &row : qAsConst(rows))
        model->appendRow({cell(row.room, Qt::AlignRight), cell(row.position, Qt::AlignLeft)});
    // init fixed the section sizes; they are stretched only once the rows are in.
    tableAccess->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tableAccess->resizeRowsToContents();
    bringToFront(window);
}

// ---- avatar ------------------------------------------------------------------

QString profile::placeholderPath() const
{
    // The placeholder comes from the current skin, or from "base" when the window has no layout.
    return findSkinFile(window->layout ? window->layout->skin : QByteArray("base"), "/images/system/nopic.png");
}

void profile::showPicture(const QString &path)
{
    progressBar->setValue(0);
    progressBar->hide();
    // If no sheet can be built for the path, the placeholder is used instead, so the frame always
    // shows a picture.
    QString sheet = path.isEmpty() ? QString() : account::borderImageSheet(path);
    if (sheet.isEmpty())
        sheet = account::borderImageSheet(placeholderPath());
    avatar->setStyleSheet(sheet);
    avatar->show();
    // The previous downloaded file is kept only when it is the one now shown.
    if (avatarFile && avatarFile->fileName() != path)
        removeAvatarFile();
}

void profile::abandonDownload()
{
    if (!reply)
        return;
    // Forgotten first, so that its finish is only tidied away.
    QNetworkReply *old = reply;
    // abort emits finished; with `reply` already cleared, requestFinished sees a stale reply and
    // only schedules its deletion.
    reply = nullptr;
    avatarData.clear();
    old->abort();
}

void profile::removeAvatarFile()
{
    delete avatarFile;
    avatarFile = nullptr;
}

void profile::downloadAvatar(const QString &url)
{
    abandonDownload();
    // Addresses are typed by players: Qt encodes a space, "|", "{", "}",
    // "^" or a quote in the path rather than refusing the address.
    const QUrl address(url.trimmed(), QUrl::TolerantMode);
    // The scheme is compared in lower case and a host is required, so a "file:" address or one
    // with no host falls back to the placeholder without a request.
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        showPicture(QString());
        return;
    }
    avatar->hide();
    progressBar->setValue(0);
    progressBar->show();
    avatarData.clear();
    // The flag belongs to this download; requestFinished stores nothing while it is set.
    avatarTooLarge = false;

    QNetworkRequest request(address);
    // Redirects that would drop from https to http are refused, and at most five are followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    reply = network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, this, &profile::dataReadProgress);
    connect(reply, &QIODevice::readyRead, this, &profile::avatarDataArrived);
}

void profile::avatarDataArrived()
{
    auto *from = qobject_cast<QNetworkReply *>(sender());
    // Bytes from an abandoned reply are dropped.
    if (!from || from != reply)
        return;
    avatarData += from->readAll();
    // The size is checked after each chunk, so a server that never announces a length is still
    // stopped once it passes the limit.
    if (avatarData.size() > maxAvatarBytes) {
        avatarTooLarge = true;
        from->abort();
    }
}

void profile::dataReadProgress(qint64 done, qint64 total)
{
    // A direct call has no sender and is still handled; only signals from another reply are
    // ignored.
    if (sender() && sender() != reply)
        return;
    // An announced size above the limit stops the download before the body arrives. An unknown
    // total (-1) is bounded to 0, which gives a busy bar.
    if (total > maxAvatarBytes && reply) {
        avatarTooLarge = true;
        reply->abort();
        return;
    }
    progressBar->setMaximum(int(qBound<qint64>(0, total, maxAvatarBytes)));
    progressBar->setValue(int(qBound<qint64>(0, done, maxAvatarBytes)));
    progressBar->show();
}

void profile::requestFinished(QNetworkReply *xreply)
{
    // Every reply is scheduled for deletion, stale ones included.
    xreply->deleteLater();
    if (xreply != reply)
        return;
    reply = nullptr;
    // The rest of the body is read only from a successful, unstopped reply.
    if (!avatarTooLarge && xreply->error() == QNetworkReply::NoError)
        avatarData += xreply->readAll();
    QString picture;
    // Any failure leaves the path empty, so showPicture falls back to the placeholder.
    if (!avatarTooLarge && xreply->error() == QNetworkReply::NoError && avatarData.size() <= maxAvatarBytes)
        picture = storeAvatar(avatarData);
    avatarData.clear();
    showPicture(picture);
}

QString profile::storeAvatar(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format comes from the bytes alone; the URL's name says nothing.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format.isEmpty())
        return QString();
    // The size comes from the header before the full decode, e.g. 2048 by 2048 passes and 2049
    // wide is refused.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxAvatarSide || size.height() > maxAvatarSide)
        return QString();
    // A header that looks right but does not decode is refused too.
    if (reader.read().isNull())
        return QString();

    const QString folder = platform::cacheFolder();
    // With no usable cache folder nothing is written and the placeholder shows.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    // A name of its own for every download: a late or stale file never
    // stands in for another player's picture.
    auto *file =
        new QTemporaryFile(QDir(folder).filePath(QStringLiteral("avatar-XXXXXX.") + QString::fromLatin1(format)));
    // A short write or failed flush deletes the new file, and the current picture file stays as it
    // was.
    if (!file->open() || file->write(bytes) != bytes.size() || !file->flush()) {
        delete file;
        return QString();
    }
    // Closed but not removed: the file lives until the object is deleted.
    file->close();
    // The old picture's file goes only after the new one is written.
    removeAvatarFile();
    avatarFile = file;
    return file->fileName();
}
