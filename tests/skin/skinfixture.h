// A small skinned world for the skin tests: test forms in a folder of
// their own, a base skin and a chosen skin "Test" below the sandbox's
// program folder, and a settings store that names the chosen skin.
#pragma once

#include "keys.h"
#include "preferences.h"
#include "skinlayout.h"
#include "testenv.h"

#include <QDir>
#include <QImage>

namespace skinfixture {

inline QByteArray widget(const char *cls, const char *name, QRect r, const QByteArray &children = QByteArray())
{
    QByteArray nameAttr = name ? QByteArray(" name=\"") + name + "\"" : QByteArray();
    return QByteArray("<widget class=\"") + cls + "\"" + nameAttr + "><property name=\"geometry\"><rect><x>" +
           QByteArray::number(r.x()) + "</x><y>" + QByteArray::number(r.y()) + "</y><width>" +
           QByteArray::number(r.width()) + "</width><height>" + QByteArray::number(r.height()) +
           "</height></rect></property>" + children + "</widget>";
}

inline QByteArray form(const char *name, QSize size, const QByteArray &children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ui version=\"4.0\"><class>" + QByteArray(name) + "</class>" +
           widget("QWidget", name, QRect(QPoint(0, 0), size), children) + "</ui>";
}

inline bool image(const testenv::Sandbox &box, const QString &rel, QSize size)
{
    QString path = box.file(rel);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    return img.save(path, "PNG");
}

// The test page's form: named elements at the top and one level down, an
// unnamed one, one Qt keeps for itself, one the skin deletes (with a child)
// and a placeholder.
inline QByteArray pageForm()
{
    return form(
        "page", QSize(300, 200),
        widget("QLabel", "title", QRect(10, 10, 100, 20)) + widget("QPushButton", "ok", QRect(200, 150, 80, 30)) +
            widget("QFrame", "panel", QRect(0, 40, 300, 100), widget("QLineEdit", "edit", QRect(5, 5, 100, 20))) +
            widget("QLabel", nullptr, QRect(1, 1, 5, 5)) + widget("QWidget", "qt_private", QRect(2, 2, 5, 5)) +
            widget("QPushButton", "gone", QRect(0, 0, 10, 10), widget("QLabel", "goneChild", QRect(0, 0, 5, 5))) +
            widget("QWidget", "slot", QRect(5, 160, 30, 20)));
}

// Writes the forms and both skins; sets the forms folder.
inline void writeWorld(const testenv::Sandbox &box)
{
    box.write(QStringLiteral("forms/page.ui"), pageForm());
    box.write(QStringLiteral("forms/plain.ui"),
              form("plain", QSize(120, 80), widget("QLabel", "lbl", QRect(1, 2, 30, 10))));
    box.write(QStringLiteral("forms/dialog.ui"),
              form("dialog", QSize(400, 300), widget("QLabel", "lbl", QRect(1, 2, 30, 10))));
    skinlayout::setFormFolder(box.file(QStringLiteral("forms")));

    const QString base = QStringLiteral("program/skins/base/");
    const QString own = QStringLiteral("program/skins/Test/");
    box.write(base + QStringLiteral("page/config.ini"), "title.X = 11\nedit.width = 50\n");
    box.write(own + QStringLiteral("page/config.ini"), "title.X = 42\n"
                                                       "ok.X = ~formwidth - ~width - 10\n"
                                                       "extra.width = $title.width\n"
                                                       "../../../../x.X = 1\n");
    box.write(own + QStringLiteral("page/delete.ini"), "gone.delete\nok.X = 999\nslot.X = 7\n");
    image(box, base + QStringLiteral("page/ok_inactive.png"), QSize(64, 24));
    // Where an element name with ".." would lead, outside the program folder.
    image(box, QStringLiteral("x_inactive.png"), QSize(9, 9));
    box.write(own + QStringLiteral("page/insert.ui"),
              form("insert", QSize(50, 50),
                   widget("QLabel", "extra", QRect(0, 0, 40, 15)) + widget("QLabel", "title", QRect(3, 3, 33, 13))));
    image(box, base + QStringLiteral("images/bg.png"), QSize(4, 4));
    box.write(base + QStringLiteral("default.css"),
              "QLabel { background-image: url(bg.png); }\nQFrame { border-image: url~(x.png); }\n");
    box.write(own + QStringLiteral("page/dynamic.css"),
              "QPushButton { background-image: url(b.png); }\n"
              "QLineEdit { background-image: url~(c.png); }\n"
              "QWidget#slot { background-image: url(../../../../../etc/x.png); }\n");

    // The own skin's empty config.ini gives way to the base skin's.
    box.write(own + QStringLiteral("plain/config.ini"), QByteArray());
    box.write(base + QStringLiteral("plain/config.ini"), "lbl.X = 77\n");

    box.write(own + QStringLiteral("dialog/config.ini"),
              "this.width = 250\nthis.height = 120\nlbl.X = ~formwidth - ~width - 5\n"
              "lbl.Y = passes = (typeof passes == 'undefined' ? 1 : passes + 1)\n");
}

// The settings store of the sandbox, with the chosen skin "Test".
inline preferences *settingsWithSkin(const QByteArray &skin = "Test")
{
    auto *p = new preferences;
    p->setString(setting::CLIENT_SKIN, skin);
    return p;
}

} // namespace skinfixture
