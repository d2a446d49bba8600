// Channel administration: announcements and admins of one channel.
#pragma once

#include "widget_class.h"

#include <QByteArray>

class channeledit : public widget_class {
    Q_OBJECT
public:
    using widget_class::widget_class;

    void init(pagecontext *context) override;
    void retranslate() override;

    // Announcement lines the editor takes from one 1802: the last ones.
    static constexpr int maxAnnouncementLines = 5000;

    // Fills the editor with the announcements of a 1802.
    virtual void setAnnouncements(const QByteArray &payload);
    virtual void setAdmins(const QByteArray &payload);
    // Opens the administration of a channel for the user's rights there.
    virtual void open(const QByteArray &channelId, const QByteArray &rights);
};
