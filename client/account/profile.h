// A player's profile window: filled by the server's profile record, with
// the player's avatar fetched over HTTP and the access rights as a table.
#pragma once

#include "widget_class.h"

#include <QByteArray>
#include <QList>

class QFrame;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QStandardItemModel;
class QTableView;
class QTemporaryFile;
class QTextStream;
class payloadreader;

// One row of the access table; larger orders are listed first.
struct accessrecord {
    QByteArray room;
    QByteArray position;
    qint32 order = 0;
};

class profile : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;
    ~profile() override;

    void init(pagecontext *context) override;
    void retranslate() override;

    // The payload of message 1561: fills the window and brings it up.
    virtual void setData(const QByteArray &payload);
    // Rebuilds the value lines from the stored values.
    void updateLabels();
    // Starts fetching the avatar; anything but an http or https address
    // shows the placeholder without a request.
    void downloadAvatar(const QString &url);
    // Removes the last downloaded picture from the cache folder.
    void removeAvatarFile();
    // Forgets the running download, if any: its late finish stores nothing.
    void abandonDownload();

    // Largest avatar body accepted, and the largest picture in pixels.
    static constexpr qint64 maxAvatarBytes = 2 * 1024 * 1024;
    static constexpr int maxAvatarSide = 2048;

    // The stored display values.
    QByteArray ageText, sexText, nationality, residence, games, registeredText, lastLoginText;

    QLabel *lblName = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *txtDescription = nullptr;
    QLabel *txtAge = nullptr;
    QLabel *txtSex = nullptr;
    QLabel *txtNationality = nullptr;
    QLabel *txtResidence = nullptr;
    QLabel *txtRegistered = nullptr;
    QLabel *txtLastLogin = nullptr;
    QLabel *txtGames = nullptr;
    QFrame *avatar = nullptr;
    QProgressBar *progressBar = nullptr;
    QTableView *tableAccess = nullptr;
    QStandardItemModel *model = nullptr;
    QNetworkAccessManager *network = nullptr;
    // The running avatar download and what it received so far.
    QNetworkReply *reply = nullptr;
    QByteArray avatarData;
    bool avatarTooLarge = false;
    // The picture shown from the last download, unique to it.
    QTemporaryFile *avatarFile = nullptr;

public slots:
    void requestFinished(QNetworkReply *xreply);
    void dataReadProgress(qint64 done, qint64 total);

private:
    void setAccessTable(payloadreader &reader);
    void avatarDataArrived();
    // Shows a picture file, or the skin's placeholder for an empty path.
    void showPicture(const QString &path);
    QString placeholderPath() const;
    // The checked picture written to a new file of the cache folder; empty
    // when the bytes are no acceptable picture or cannot be written.
    QString storeAvatar(const QByteArray &bytes);
};
