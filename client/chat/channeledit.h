// Channel administration: the announcements and the admins of the channel
// opened last. Asks the server with 1704 and fills itself from 1802 and
// 1805; Save sends the edited announcements back with 1704.
#pragma once

#include "widget_class.h"

#include <QByteArray>
#include <QList>

class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTextEdit;
class chatbase;

class channeledit : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;
    ~channeledit() override;

    void init(pagecontext *context) override;
    void retranslate() override;

    // Announcement lines the editor takes from one 1802: the last ones.
    static constexpr int maxAnnouncementLines = 5000;

    // Opens the window for a channel with the user's rights there ("1*2").
    void open(const QByteArray &channelId, const QByteArray &rightsText);
    virtual void setAnnouncements(const QByteArray &payload);
    virtual void setAdmins(const QByteArray &payload);
    void setRights(const QByteArray &rightsText);
    void sendCommand(int sub, const QByteArray &data);
    void request(int sub);
    void requestData();
    void renderPreview();

    QStandardItemModel *adminsModel = nullptr;
    QByteArray channelId;
    QList<QByteArray> rights;
    QTabWidget *tabAnnOptions = nullptr;
    QTabWidget *tabOptions = nullptr;
    QWidget *tabAnnouncements = nullptr;
    QWidget *tabAdmins = nullptr;
    QTextEdit *txtEdit = nullptr;
    QTextEdit *txtPreview = nullptr;
    QPushButton *cmdSave = nullptr;
    QTableView *channelAdmins = nullptr;
    // Hidden; renders the preview lines the way a chat view shows them.
    chatbase *previewView = nullptr;

private slots:
    void refreshTabs();
    void txtEdit_textChanged();
    void cmdSave_clicked();

private:
    // The answers carry no channel: they come in the order of the
    // requests, so each request still in flight remembers which open sent
    // it, and an answer for an earlier open is dropped.
    bool answerIsCurrent(QList<quint64> &asked);
    void linkChanged();
    void addTab(QWidget *page, const char *key);

    quint64 openCount = 0;
    QList<quint64> announcementsAsked;
    QList<quint64> adminsAsked;
    bool previewPending = false;
};
