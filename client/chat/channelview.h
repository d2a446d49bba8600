// The one-column channel trees: the server's channel list and the main
// window's tree of open chats.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QWidget>

class MainWindow;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class menubuilder;
class pagecontext;

class channelview : public QWidget {
    Q_OBJECT
public:
    // The item role holding an entry's plain name.
    static constexpr int nameRole = Qt::AccessibleDescriptionRole;

    explicit channelview(QWidget *parent = nullptr);
    ~channelview() override;

    void clear();
    virtual void loadChannelList(const QByteArray &payload);
    QStandardItem *addTopLevelItem();
    void removeTopLevelItem(QStandardItem *item);
    static void markItem(QStandardItem *item, bool joined);
    bool markJoined(const QByteArray &channelId);
    bool markLeft(const QByteArray &channelId);
    static bool isBold(const QStandardItem *item);
    static bool hasBoldLeaf(const QStandardItem *item);
    virtual void setUserCount(const QByteArray &channelId, int count);
    void expandAll();
    void collapseAll();
    void setHeaderVisible(bool visible);
    // The first entry with that id, or null.
    QStandardItem *itemOf(const QByteArray &id) const;
    // The entry's display text with the whole name in place of the shown one.
    static QString fullText(const QStandardItem *item);

    QTreeView *lstChannels;
    QList<QStandardItem *> items;
    QMap<QStandardItem *, QByteArray> itemIds;
    QStandardItemModel *model;
    pagecontext *context = nullptr;
    MainWindow *mainWindow = nullptr;

signals:
    void ChannelClicked(QByteArray channelid, QByteArray name);
    void CategoryClicked(QModelIndex index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void on_lstChannels_doubleClicked(QModelIndex index);
};

class channelviewAll : public channelview {
    Q_OBJECT
public:
    using channelview::channelview;
};

// What the user has open: private chats, official and custom channels.
class channelviewPersonal : public channelview {
    Q_OBJECT
public:
    explicit channelviewPersonal(QWidget *parent = nullptr);
    ~channelviewPersonal() override;

    void setContext(pagecontext *pageContext);
    void reset();
    void retranslate();
    void addChannel(const QByteArray &channelId, const QByteArray &name, bool official);
    void addPrivate(const QByteArray &name);
    void removeChannel(const QByteArray &channelId);
    void removePrivate(const QByteArray &name);
    void setActivity(const QByteArray &chatId, bool active);
    void setHighlight(const QByteArray &chatId, bool on);

    QStandardItem *privateCategory = nullptr;
    QList<QByteArray> privateIds;
    QStandardItem *customCategory = nullptr;
    QList<QByteArray> customIds;
    QStandardItem *officialCategory = nullptr;
    QList<QByteArray> officialIds;
    menubuilder *channelMenu = nullptr;
    menubuilder *privateMenu = nullptr;

public slots:
    void customContextMenuRequested(QPoint point);

private:
    QList<QStandardItem *> entriesOf(const QByteArray &chatId) const;
    void removeRow(QStandardItem *category, QList<QByteArray> &ids, int row);
};
