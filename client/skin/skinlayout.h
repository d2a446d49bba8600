// The skin layout engine of one window form (or of one title bar): loads the
// embedded Designer form, reads the skin's layout keys, adds and deletes
// elements, lays them out with layout expressions, moves them into the
// window and applies the skin's style sheets.
//
// Everything a skin names (skin folder, element names that become file
// names, style-sheet urls) is checked so that it stays below the program
// folder's "skins" folder.
#pragma once

#include "layoutexpr.h"
#include "skinfiles.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

class QJSEngine;
class QWidget;
class kvfile;
class preferences;

class skinlayout {
public:
    skinlayout();
    ~skinlayout();
    skinlayout(const skinlayout &) = delete;
    skinlayout &operator=(const skinlayout &) = delete;

    // Created on first use and kept: names an expression assigns stay
    // visible to the later ones.
    QJSEngine *scriptEngine = nullptr;
    int formWidth = -1;
    int formHeight = -1;
    int parentWidth = -1;
    int parentHeight = -1;
    QPointer<QWidget> host;
    kvfile *config;
    QHash<QString, QSize> sizes;
    QHash<QString, QPoint> positions;
    QHash<QString, QString> vars;
    QHash<QString, QString> types;
    QStringList deleteList;
    QStringList hideList;
    ::preferences *preferences = nullptr;
    bool installed = false;
    bool formFailed = false;
    QPointer<QWidget> formRoot;
    // Every element of the loaded form; guarded, so a deleted element (or a
    // child of one) is never touched.
    QList<QPointer<QWidget>> loaded;
    QByteArray form;
    QByteArray skin;
    bool maximized = false;
    bool resizable = true;

    void loadForm(const QByteArray &formName);
    void loadWindowManager(const QByteArray &pageForm);
    void setConfig(const QList<QList<QByteArray>> &keysAndValues);
    void processConfig();
    void applyLayout();
    void install(QWidget *hostWindow, QWidget *container);
    void applyStyleSheets();

    QSize size(const QString &element);
    QPoint position(const QString &element);
    void setSize(const QString &element, const QSize &s);
    void setPosition(const QString &element, const QPoint &p);
    bool replacePlaceholder(const QString &element, QWidget *widget);
    QString type(const QString &element) const;

    QString substitute(const QString &expression, const QString &element);
    int evaluate(const QString &expression, const QString &element);
    int evaluateProperty(const QString &elementProperty);

    // The first element of that name in loaded, or null.
    QWidget *loadedElement(const QString &name);

    // Registers the client's compiled-in forms (a resource inside a static
    // library is not registered by itself). Loading a form calls it; code
    // that reads ":/ui/" before any form is loaded calls it first.
    static void initFormResources();
    // Where embedded forms are read from, ":/ui/" by default; tests point
    // it at a folder of their own forms. Empty restores the default.
    static void setFormFolder(const QString &folder);
    static QString formFolder();
    // A class the forms name for one of their elements (a promoted widget)
    // and how to make it; until it is registered the element is made as its
    // base class.
    using widgetMaker = QWidget *(*)(QWidget *parent);
    static void registerWidgetClass(const QString &className, widgetMaker make);
    // A Designer form read the way every window's form is: no plugins, the
    // registered classes made as themselves. Null when it does not load.
    static QWidget *loadUiFile(const QString &path, const QString &workingDir = QString());

private:
    struct Geometry {
        QSize size;
        QPoint pos;
    };
    QString readSkinName() const;
    void loadLayoutFile(const QByteArray &rel);
    QWidget *hostElement(const QString &name) const;
    bool lookupReference(const QString &element, int kind, int *value);
    Geometry ownGeometry(const QString &element);
    int specialValue(int kind, const QString &element, Geometry *own, bool *haveOwn);
    void reportMissing(const QString &element, int kind);
    QString substituteDirect(QString text, const QString &element);
    layoutexpr plan(const QString &expression);
    bool fillValues(const layoutexpr &p, const QString &element, int *values);
    int evaluatePlan(const layoutexpr &p, const QString &expression, const QString &element);
    QJSEngine *engine();
    int scriptValue(const QString &expression, const QString &text);
    void forget(QWidget *w);
    void rebuildIndex();

    QHash<QString, layoutexpr> compiled;
    // The layout keys of config, split and compiled once; rebuilt when
    // config's lists or the variables change.
    struct LayoutKey {
        QString element;
        int kind;
        QString expression;
        layoutexpr plan;
    };
    QVector<LayoutKey> layoutKeys;
    QList<QByteArray> layoutKeysFrom[2];
    bool layoutKeysValid = false;
    QHash<QString, QPointer<QWidget>> firstLoaded;
    bool indexValid = false;
    // Expressions that met the watchdog: they read as 0 from then on.
    QSet<QString> runaway;
    // The running layout pass (nested ones share it) and the time its
    // script evaluations have taken so far.
    int passDepth = 0;
    qint64 passScriptNs = 0;
};
