/*
 * Reads a skin's key/value layout for one form, loads that form's .ui file with an optional skin
 * insert.ui, places the widgets into a host window and keeps their geometry in step with
 * expressions. loadForm and loadWindowManager read the ini files into config and call
 * processConfig, which resets the stored geometry, sizes elements from their pictures, runs a
 * layout pass and rebuilds the list of loaded widgets; install then moves the top-level elements
 * into a container and applies the style sheets. After that, applyLayout reruns whenever the
 * parent size changes, writing results into sizes and positions and then onto the widgets. Each
 * expression is compiled once into a layoutexpr plan, filled from stored values or live widgets,
 * and computed as plain arithmetic where possible, else through a QJSEngine under a per-pass time
 * budget. Before install, references read the loaded widgets; after it, the host's children.
 */
#include "skinlayout.h"

#include "keys.h"
#include "kvfile.h"
#include "platform.h"
#include "preferences.h"
#include "resources.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJSEngine>
#include <QUiLoader>
#include <QVarLengthArray>
#include <QWidget>

#include <algorithm>

namespace {

// One form folder for the whole process; empty selects the built-in resources.
QString &formFolderSetting()
{
    static QString folder;
    return folder;
}

// Class name to factory, shared by every loader; a later registration of the same name replaces
// the earlier one.
QHash<QString, skinlayout::widgetMaker> &widgetMakers()
{
    static QHash<QString, skinlayout::widgetMaker> makers;
    return makers;
}

// Makes the classes the client registered as themselves.
class formLoader : public QUiLoader {
public:
    using QUiLoader::QUiLoader;

    QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override
    {
        // The object name is set here because the layout finds every element by name.
        if (const skinlayout::widgetMaker make = widgetMakers().value(className)) {
            QWidget *w = make(parent);
            w->setObjectName(name);
            return w;
        }
        return QUiLoader::createWidget(className, parent, name);
    }
};

// Leading blanks, a sign, then digits up to the first other character; no
// digits gives 0. Saturates instead of overflowing.
int leadingInt(const QString &text)
{
    int i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 v = 0;
    while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
        // Capping at INT_MAX + 1 keeps "-2147483648" exact after negation; "  -12abc" gives -12
        // and "99999999999" gives INT_MAX.
        v = std::min<qint64>(v * 10 + (text.at(i).unicode() - '0'), qint64(INT_MAX) + 1);
        ++i;
    }
    v = negative ? -v : v;
    return int(std::max<qint64>(std::min<qint64>(v, INT_MAX), INT_MIN));
}

// A stored size may leave a dimension unset (-1); the widget keeps its own
// value there instead of collapsing to nothing.
QSize fillUnset(QSize s, const QWidget *w)
{
    if (s.width() == -1)
        s.setWidth(w->width());
    if (s.height() == -1)
        s.setHeight(w->height());
    return s;
}

bool isElementKind(int kind)
{
    // Element kinds are the contiguous range ElementX..ElementHeight; every other kind is resolved
    // by specialValue.
    return kind >= layoutexpr::ElementX && kind <= layoutexpr::ElementHeight;
}

// What the layout has stored for an element, else what its loaded widget
// has now; false when it has neither.
template <typename Value, typename FindLoaded>
bool storedOrCurrent(const QHash<QString, Value> &stored, const QString &element, FindLoaded findLoaded,
                     Value (QWidget::*current)() const, Value *out)
{
    auto it = stored.constFind(element);
    if (it != stored.constEnd()) {
        *out = it.value();
        return true;
    }
    if (QWidget *w = findLoaded(element)) {
        *out = (w->*current)();
        return true;
    }
    return false;
}

// A stored size both of whose sides are known.
bool complete(const QSize &s)
{
    return s.width() != -1 && s.height() != -1;
}

} // namespace

// The layout owns config and deletes it in the destructor.
skinlayout::skinlayout() : config(new kvfile) {}

skinlayout::~skinlayout()
{
    delete scriptEngine;
    delete config;
    // The form root keeps whatever was not moved into the window.
    delete formRoot.data();
}

void skinlayout::initFormResources()
{
    ::initFormResources();
}

void skinlayout::setFormFolder(const QString &folder)
{
    // The trailing slash lets formFolder() + name + ".ui" join directly: "forms" is stored as
    // "forms/".
    QString f = folder;
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    formFolderSetting() = f;
}

QString skinlayout::formFolder()
{
    const QString &f = formFolderSetting();
    return f.isEmpty() ? QStringLiteral(":/ui/") : f;
}

void skinlayout::registerWidgetClass(const QString &className, widgetMaker make)
{
    widgetMakers().insert(className, make);
}

// A skin's insert.ui is read the same way: it must not be able to pull a
// library into the process, and the client's own forms need none.
QWidget *skinlayout::loadUiFile(const QString &path, const QString &workingDir)
{
    // Returns a parentless root owned by the caller, or null when the file cannot be opened.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // QUiLoader loads the designer plugins of every library path (the
    // program's own folder among them) in its constructor, before
    // clearPluginPaths could stop it; so it is built once, while the library
    // paths are empty.
    static formLoader *loader = [] {
        const QStringList libraryPaths = QCoreApplication::libraryPaths();
        QCoreApplication::setLibraryPaths(QStringList());
        auto *l = new formLoader;
        QCoreApplication::setLibraryPaths(libraryPaths);
        l->clearPluginPaths();
        return l;
    }();
    // An empty working directory means the process's current one; insert.ui is given its skin
    // folder so its relative paths resolve there.
    loader->setWorkingDirectory(workingDir.isEmpty() ? QDir::current() : QDir(workingDir));
    return loader->load(&file, nullptr);
}

QString skinlayout::readSkinName() const
{
    // Without preferences the skin name is empty, which isSafeSkinName rejects, so every file
    // comes from the base skin.
    return preferences ? QString::fromUtf8(preferences->getString(setting::CLIENT_SKIN)) : QString();
}

void skinlayout::loadLayoutFile(const QByteArray &rel)
{
    QString file = findSkinFile(skin, rel);
    if (!file.isEmpty())
        config->loadLocal(file, true);
}

void skinlayout::loadForm(const QByteArray &formName)
{
    initFormResources();
    skin = readSkinName().toUtf8();
    form = formName;
    // Both files go into the same config before one processConfig run.
    loadLayoutFile("/" + form + "/config.ini");
    loadLayoutFile("/" + form + "/delete.ini");
    processConfig();
}

void skinlayout::loadWindowManager(const QByteArray &pageForm)
{
    initFormResources();
    skin = readSkinName().toUtf8();
    form = "windowmanager";
    // The page's own windowmanager.ini is read before the shared config.ini of the title-bar form.
    loadLayoutFile("/" + pageForm + "/windowmanager.ini");
    loadLayoutFile("/" + form + "/config.ini");
    processConfig();
}

void skinlayout::setConfig(const QList<QList<QByteArray>> &keysAndValues)
{
    QList<QByteArray> keys = keysAndValues.value(0), values = keysAndValues.value(1);
    // The two lists always have the same length.
    int n = std::min(keys.size(), values.size());
    config->ordered = {keys.mid(0, n), values.mid(0, n)};
    processConfig();
}

void skinlayout::processConfig()
{
    sizes.clear();
    positions.clear();
    vars.clear();
    compiled.clear();
    // The cached layout keys are dropped too, so the next pass reads the new config.
    layoutKeysValid = false;

    const QList<QByteArray> keys = config->ordered.value(0), values = config->ordered.value(1);
    const int n = std::min(keys.size(), values.size());
    QSet<QString> withoutImage;
    for (int i = 0; i < n; ++i) {
        const QString key = QString::fromUtf8(keys.at(i));
        const QString value = QString::fromUtf8(values.at(i));
        // "var name" keys are text macros that $name references expand to.
        if (key.startsWith(QLatin1String("var "))) {
            vars.insert(key.mid(4), value);
            continue;
        }
        // Parsed by leadingInt, so "640px" gives 640 and "abc" gives 0.
        if (key == QLatin1String("width")) {
            formWidth = leadingInt(value);
            continue;
        }
        if (key == QLatin1String("height")) {
            formHeight = leadingInt(value);
            continue;
        }
        // A key splits at its first dot; "buttonExit.X" gives element "buttonExit" and property
        // "X", a key without a dot has an empty property.
        int dot = key.indexOf(QLatin1Char('.'));
        QString element = dot < 0 ? key : key.left(dot);
        QString property = dot < 0 ? QString() : key.mid(dot + 1);
        if (property == QLatin1String("type")) {
            types.insert(element, value);
        } else if (property == QLatin1String("delete")) {
            deleteList.append(element);
        } else if (!sizes.contains(element) && !withoutImage.contains(element)) {
            // An element's picture gives it its size.
            QString file = findSkinFile(skin, "/" + form + "/" + element.toUtf8() + "_inactive.png");
            QImage image;
            if (!file.isEmpty())
                image.load(platform::programFolder() + QLatin1Char('/') + file);
            // withoutImage means an element with several keys has its picture looked up only once,
            // whether or not one is found.
            if (image.width() > 0 && image.height() > 0)
                sizes.insert(element, image.size());
            else
                withoutImage.insert(element);
        }
    }

    // Computes stored sizes and positions from the keys just read, before the form is loaded
    // again.
    applyLayout();

    // A reload starts from a fresh form: the old root and every element
    // the registry knew go.
    delete formRoot.data();
    formRoot = nullptr;
    loaded.clear();
    indexValid = false;
    formFailed = false;

    const QString formName = QString::fromUtf8(form.constData());
    QWidget *root = nullptr;
    // The form name becomes part of a file path, so it must be a usable path component first.
    if (isSafeSkinPath("/" + form))
        root = loadUiFile(formFolder() + formName + QStringLiteral(".ui"), QString());
    QWidget *insertRoot = nullptr;
    if (root && isSafeSkinName(skin) && isSafeSkinPath("/" + form)) {
        QString folder = platform::programFolder() + QStringLiteral("/skins/") + QString::fromUtf8(skin) +
                         QLatin1Char('/') + formName;
        insertRoot = loadUiFile(folder + QStringLiteral("/insert.ui"), folder);
    }

    // An empty frameless root stands in so later calls have a form; formFailed lets the caller
    // supply keys of its own, as the title bar does.
    if (!root) {
        formRoot = new QWidget(nullptr, Qt::FramelessWindowHint);
        formFailed = true;
        return;
    }
    formRoot = root;
    QSet<QWidget *> known;
    // The inserted widgets are listed first, so rebuildIndex, which keeps the first widget of each
    // name, prefers them over the base form's widget of the same name.
    if (insertRoot) {
        const QObjectList children = insertRoot->children();
        for (QObject *o : children) {
            QWidget *w = qobject_cast<QWidget *>(o);
            if (!w)
                continue;
            qDebug().noquote() << "SETPARENT::" + QStringLiteral("\"%1\"").arg(w->objectName());
            w->setParent(root);
            loaded.append(w);
            known.insert(w);
        }
        delete insertRoot;
    }
    // findChildren is recursive, so this adds every descendant, including the inserted widgets'
    // own children; known stops any widget being listed twice.
    const QList<QWidget *> all = root->findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (!known.contains(w)) {
            loaded.append(w);
            known.insert(w);
        }
    }
    // forget drops the element and all its descendants from loaded before the widget goes.
    for (const QString &name : qAsConst(deleteList)) {
        if (QWidget *w = loadedElement(name)) {
            forget(w);
            w->deleteLater();
        }
    }
    for (const QString &name : qAsConst(hideList)) {
        if (QWidget *w = loadedElement(name))
            w->hide();
    }
}

void skinlayout::install(QWidget *hostWindow, QWidget *container)
{
    installed = true;
    host = hostWindow;
    const QList<QPointer<QWidget>> elements = loaded;
    for (const QPointer<QWidget> &p : elements) {
        QWidget *w = p.data();
        if (!w)
            continue;
        const QString name = w->objectName();
        // Unnamed widgets and Qt's internal "qt_" ones are not elements; the erase below drops
        // them from loaded.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        auto stored = sizes.constFind(name);
        if (stored != sizes.constEnd())
            w->resize(fillUnset(complete(*stored) ? *stored : size(name), w));
        QPoint target = positions.contains(name) ? position(name) : w->pos();
        QWidget *parent = w->parentWidget();
        // Only widgets sitting directly under the form root or its "centralWidget" move into the
        // container; nested ones stay with their parents.
        if (parent && (parent == formRoot || parent->objectName() == QLatin1String("centralWidget"))) {
            w->setParent(container);
            w->move(target);
        }
    }
    loaded.erase(std::remove_if(loaded.begin(), loaded.end(),
                                [](const QPointer<QWidget> &w) {
                                    return !w || w->objectName().isEmpty() ||
                                           w->objectName().startsWith(QLatin1String("qt_"));
                                }),
                 loaded.end());
    indexValid = false;
    applyStyleSheets();
}

void skinlayout::applyStyleSheets()
{
    // In dynamic.css "url(" points into the form's own images and "url~(" into the skin's shared
    // images.
    const QString css =
        skinStyleSheet(skin, "/default.css", {{QStringLiteral("url("), QByteArray("/images/")}}) +
        skinStyleSheet(skin, "/" + form + "/dynamic.css",
                       {{QStringLiteral("url("), "/" + form + "/images/"}, {QStringLiteral("url~("), "/images/"}});
    // An empty result leaves the host's current style sheet in place.
    if (!css.isEmpty() && host)
        host->setStyleSheet(css);
}

// ---- element geometry ------------------------------------------------------------

QWidget *skinlayout::hostElement(const QString &name) const
{
    // findChild searches recursively, so an element nested anywhere in the host is found.
    return host ? host->findChild<QWidget *>(name) : nullptr;
}

void skinlayout::rebuildIndex()
{
    // Entries whose widgets were deleted are dropped first; each name maps to its first listed
    // widget.
    loaded.removeAll(QPointer<QWidget>());
    firstLoaded.clear();
    for (const QPointer<QWidget> &w : qAsConst(loaded)) {
        if (w && !firstLoaded.contains(w->objectName()))
            firstLoaded.insert(w->objectName(), w);
    }
    indexValid = true;
}

QWidget *skinlayout::loadedElement(const QString &name)
{
    if (!indexValid)
        rebuildIndex();
    auto it = firstLoaded.constFind(name);
    if (it == firstLoaded.constEnd())
        return nullptr;
    QWidget *w = it.value().data();
    // The index can go stale when a widget is deleted or renamed, which this check catches before
    // a rebuild.
    if (w && w->objectName() == name)
        return w;
    // Deleted or renamed since the index was built.
    rebuildIndex();
    return firstLoaded.value(name).data();
}

void skinlayout::forget(QWidget *w)
{
    // Null entries are dropped on the same pass.
    loaded.erase(std::remove_if(loaded.begin(), loaded.end(),
                                [w](const QPointer<QWidget> &p) { return !p || p == w || w->isAncestorOf(p); }),
                 loaded.end());
    indexValid = false;
}

QSize skinlayout::size(const QString &element)
{
    auto it = sizes.constFind(element);
    // A partial stored size is overridden by the host widget when one exists: stored (-1, 20) with
    // a 100x30 widget stores and returns 100x30.
    if (it != sizes.constEnd() && complete(*it))
        return it.value();
    if (QWidget *w = hostElement(element)) {
        sizes.insert(element, w->size());
        return w->size();
    }
    return it != sizes.constEnd() ? it.value() : QSize(-1, -1);
}

QPoint skinlayout::position(const QString &element)
{
    auto it = positions.constFind(element);
    if (it != positions.constEnd())
        return it.value();
    // The widget's position is cached on first use; an unknown element gives (0, 0) and is not
    // stored.
    if (QWidget *w = hostElement(element)) {
        positions.insert(element, w->pos());
        return w->pos();
    }
    return QPoint(0, 0);
}

void skinlayout::setSize(const QString &element, const QSize &s)
{
    sizes.insert(element, s);
}

void skinlayout::setPosition(const QString &element, const QPoint &p)
{
    positions.insert(element, p);
}

QString skinlayout::type(const QString &element) const
{
    return types.value(element);
}

bool skinlayout::replacePlaceholder(const QString &element, QWidget *widget)
{
    QWidget *placeholder = loadedElement(element);
    if (!placeholder || !widget)
        return false;
    if (widget == placeholder)
        return true;
    // The new widget takes the placeholder's place in its own parent, so it
    // lands where the placeholder was also when the form sits below a title
    // bar or inside a group.
    QWidget *parent = placeholder->parentWidget() ? placeholder->parentWidget() : host.data();
    // Only a placeholder hidden on purpose keeps the new widget hidden, not one hidden merely
    // because its parent is.
    bool hidden = placeholder->isHidden() && placeholder->testAttribute(Qt::WA_WState_ExplicitShowHide);
    widget->setParent(parent);
    widget->setObjectName(element);
    widget->move(placeholder->pos());
    widget->resize(placeholder->size());
    // The new widget takes the placeholder's place in the stacking order of their shared parent.
    widget->stackUnder(placeholder);
    if (hidden)
        widget->hide();
    else if (parent && parent->isVisible())
        widget->show();
    forget(placeholder);
    loaded.append(widget);
    // Until it is gone the placeholder must not be found under its name.
    placeholder->setObjectName(QString());
    placeholder->hide();
    placeholder->deleteLater();
    return true;
}

// ---- layout pass -------------------------------------------------------------------

void skinlayout::applyLayout()
{
    const QList<QByteArray> keys = config->ordered.value(0), values = config->ordered.value(1);
    // isSharedWith compares the lists' shared data, so any change to config's lists, even one
    // keeping the same text, forces a rebuild.
    if (!layoutKeysValid || !keys.isSharedWith(layoutKeysFrom[0]) || !values.isSharedWith(layoutKeysFrom[1])) {
        layoutKeys.clear();
        const int n = std::min(keys.size(), values.size());
        for (int i = 0; i < n; ++i) {
            const QByteArray &key = keys.at(i);
            // Only "element.property" keys with a known geometry property become layout keys;
            // "type", "delete" and similar keys are skipped.
            if (key == "width" || key == "height" || key.startsWith("var "))
                continue;
            int dot = key.indexOf('.');
            if (dot < 0)
                continue;
            int kind = layoutexpr::elementProperty(QString::fromUtf8(key.mid(dot + 1)));
            if (kind < 0)
                continue;
            const QString expression = QString::fromUtf8(values.at(i));
            layoutKeys.append({QString::fromUtf8(key.left(dot)), kind, expression, plan(expression)});
        }
        layoutKeysFrom[0] = keys;
        layoutKeysFrom[1] = values;
        layoutKeysValid = true;
    }
    // A copy: a box shown from an expression runs an event loop, and
    // nothing may pull the keys from under this walk.
    const QVector<LayoutKey> walk = layoutKeys;
    // A pass can run inside another, so only the outermost one resets the script time spent.
    if (passDepth++ == 0)
        passScriptNs = 0;
    for (const LayoutKey &k : walk) {
        // Keys run in file order, so a key can read a value that an earlier key set in this same
        // pass.
        int v = evaluatePlan(k.plan, k.expression, k.element);
        // One look-up where the element already has its entry.
        if (k.kind == layoutexpr::ElementX || k.kind == layoutexpr::ElementY) {
            auto it = positions.find(k.element);
            if (it == positions.end())
                it = positions.insert(k.element, position(k.element));
            if (k.kind == layoutexpr::ElementX)
                it->setX(v);
            else
                it->setY(v);
        } else {
            auto it = sizes.find(k.element);
            if (it == sizes.end() || !complete(*it))
                it = sizes.insert(k.element, size(k.element));
            if (k.kind == layoutexpr::ElementWidth)
                it->setWidth(v);
            else
                it->setHeight(v);
        }
    }
    --passDepth;
    // Without a host only the stored values change; the loaded widgets are left where they are.
    if (!host)
        return;
    const QList<QPointer<QWidget>> elements = loaded;
    for (const QPointer<QWidget> &p : elements) {
        QWidget *w = p.data();
        if (!w)
            continue;
        const QString name = w->objectName();
        if (name == QLatin1String("Chat"))
            qDebug() << "ChatPOS: " << position(name);
        auto stored = sizes.constFind(name);
        if (stored != sizes.constEnd())
            w->resize(fillUnset(complete(*stored) ? *stored : size(name), w));
        auto pos = positions.constFind(name);
        if (pos != positions.constEnd())
            w->move(pos.value());
    }
}

// ---- expressions ---------------------------------------------------------------------

bool skinlayout::lookupReference(const QString &element, int kind, int *value)
{
    // A reference uses the stored value, else the loaded widget's current one; false when neither
    // exists.
    const auto findLoaded = [this](const QString &name) { return loadedElement(name); };
    if (kind == layoutexpr::ElementX || kind == layoutexpr::ElementY) {
        QPoint p;
        if (!storedOrCurrent(positions, element, findLoaded, &QWidget::pos, &p))
            return false;
        *value = kind == layoutexpr::ElementX ? p.x() : p.y();
        return true;
    }
    QSize s;
    if (!storedOrCurrent(sizes, element, findLoaded, &QWidget::size, &s))
        return false;
    *value = kind == layoutexpr::ElementWidth ? s.width() : s.height();
    return true;
}

skinlayout::Geometry skinlayout::ownGeometry(const QString &element)
{
    auto storedSize = sizes.constFind(element);
    auto storedPos = positions.constFind(element);
    Geometry g{storedSize != sizes.constEnd() ? storedSize.value() : QSize(-1, -1),
               storedPos != positions.constEnd() ? storedPos.value() : QPoint(0, 0)};
    // Before install the loaded widget's geometry overrides what is stored; after it the stored
    // values win and the host's widget only fills gaps.
    if (!installed) {
        if (QWidget *w = loadedElement(element)) {
            g.size = w->size();
            g.pos = w->pos();
        }
    } else if (storedSize == sizes.constEnd() || storedPos == positions.constEnd()) {
        if (QWidget *w = hostElement(element)) {
            if (storedSize == sizes.constEnd())
                g.size = w->size();
            if (storedPos == positions.constEnd())
                g.pos = w->pos();
        }
    }
    return g;
}

int skinlayout::specialValue(int kind, const QString &element, Geometry *own, bool *haveOwn)
{
    // The element's own geometry is looked up at most once per expression, on the first own-value
    // special.
    if (kind >= layoutexpr::OwnWidth && kind <= layoutexpr::OwnY && !*haveOwn) {
        *own = ownGeometry(element);
        *haveOwn = true;
    }
    switch (kind) {
    case layoutexpr::ParentWidth:
        return parentWidth;
    case layoutexpr::ParentHeight:
        return parentHeight;
    case layoutexpr::FormWidth:
        return formWidth;
    case layoutexpr::FormHeight:
        return formHeight;
    case layoutexpr::OwnWidth:
        return own->size.width();
    case layoutexpr::OwnHeight:
        return own->size.height();
    case layoutexpr::OwnX:
        return own->pos.x();
    case layoutexpr::OwnY:
        return own->pos.y();
    case layoutexpr::Maximized:
        return maximized ? 1 : 0;
    case layoutexpr::IsOsMac:
        return 0;
    case layoutexpr::IsOsWin:
        return 1;
    case layoutexpr::IsMaximized:
        return maximized ? 1 : 0;
    case layoutexpr::IsResizable:
        return resizable ? 1 : 0;
    default:
        return 0;
    }
}

void skinlayout::reportMissing(const QString &element, int kind)
{
    // Nothing is reported before install, when the layout is still being built.
    if (!installed)
        return;
    // Once per element and form for the whole run: a layout pass runs on
    // every resize, and every frameless window lays out the same title-bar
    // form, as every chat tab does its chat view.
    static QSet<QString> reported;
    const QString key = QString::fromUtf8(form) + QLatin1Char('\n') + element;
    if (reported.contains(key))
        return;
    reported.insert(key);
    const bool pos = kind == layoutexpr::ElementX || kind == layoutexpr::ElementY;
    platform::prompts().information(
        nullptr, QStringLiteral("OVX"),
        QStringLiteral("UI Error: <") + element +
            (pos ? QStringLiteral("> <pos> not defined in '") : QStringLiteral("> <size> not defined in '")) +
            QString::fromUtf8(form) + QLatin1Char('\''));
}

QString skinlayout::substituteDirect(QString text, const QString &element)
{
    const QChar dollar(QLatin1Char('$'));
    int rounds = 0;
    // Each round expands one $name: a var becomes its text in parentheses, which may hold further
    // references, and an element reference becomes a number, so "$buttonExit.X" with buttonExit at
    // x 300 becomes "300"; too many rounds or too long a text gives "0".
    for (int at = text.indexOf(dollar); at >= 0; at = text.indexOf(dollar)) {
        if (++rounds > layoutexpr::maxRounds || text.size() > layoutexpr::maxLength)
            return QStringLiteral("0");
        const QString name = layoutexpr::referenceName(text, at + 1);
        auto var = vars.constFind(name);
        if (var != vars.constEnd()) {
            text.replace(dollar + name, QStringLiteral(" ( ") + var.value() + QStringLiteral(" ) "));
            continue;
        }
        int dot = name.indexOf(QLatin1Char('.'));
        const QString target = dot < 0 ? name : name.left(dot);
        int kind = layoutexpr::elementProperty(dot < 0 ? name : name.mid(dot + 1));
        // A reference to an unknown property gives "0" for the whole expression.
        if (kind < 0)
            return QStringLiteral("0");
        int value = 0;
        if (!lookupReference(target, kind, &value)) {
            reportMissing(target, kind);
            return QStringLiteral("0");
        }
        text.replace(dollar + name, QString::number(value));
    }
    Geometry own;
    bool haveOwn = false;
    // Every special token from layoutexpr::specials() is then replaced by its value for this
    // element.
    for (const auto &special : layoutexpr::specials()) {
        if (text.contains(special.first))
            text.replace(special.first, QString::number(specialValue(special.second, element, &own, &haveOwn)));
    }
    return text;
}

layoutexpr skinlayout::plan(const QString &expression)
{
    auto it = compiled.constFind(expression);
    // compiled is cleared in processConfig because a plan is built from the vars of that moment.
    if (it == compiled.constEnd())
        it = compiled.insert(expression, layoutexpr::compile(expression, vars));
    return it.value();
}

bool skinlayout::fillValues(const layoutexpr &p, const QString &element, int *values)
{
    const QVector<layoutexpr::Slot> &refs = p.slotList();
    for (int i = 0; i < refs.size(); ++i) {
        // Element references come first; one missing reference is reported and makes the whole
        // expression 0.
        if (!isElementKind(refs.at(i).kind))
            continue;
        if (!lookupReference(refs.at(i).element, refs.at(i).kind, &values[i])) {
            reportMissing(refs.at(i).element, refs.at(i).kind);
            return false;
        }
    }
    if (p.zero())
        return false;
    Geometry own;
    bool haveOwn = false;
    // Specials are filled only after every element reference is found, so a failed expression
    // never looks up its own geometry.
    for (int i = 0; i < refs.size(); ++i) {
        if (!isElementKind(refs.at(i).kind))
            values[i] = specialValue(refs.at(i).kind, element, &own, &haveOwn);
    }
    return true;
}

QString skinlayout::substitute(const QString &expression, const QString &element)
{
    const layoutexpr p = plan(expression);
    if (!p.usable())
        return substituteDirect(expression, element);
    // Up to 16 values live on the stack; longer slot lists allocate.
    QVarLengthArray<int, 16> values(p.slotList().size());
    if (!fillValues(p, element, values.data()))
        return QStringLiteral("0");
    return p.render(values.constData());
}

int skinlayout::evaluatePlan(const layoutexpr &p, const QString &expression, const QString &element)
{
    QString text;
    // Three tiers, cheapest first: a pure arithmetic plan computed directly, rendered text parsed
    // as arithmetic, then the script engine.
    if (p.usable()) {
        QVarLengthArray<int, 16> values(p.slotList().size());
        if (!fillValues(p, element, values.data()))
            return 0;
        // Most keys are plain arithmetic: no text, no script engine.
        if (p.isArithmetic())
            return layoutexpr::toInt32(p.calculate(values.constData()));
        text = p.render(values.constData());
    } else {
        text = substituteDirect(expression, element);
    }
    double v = 0;
    if (layoutexpr::evaluateArithmetic(text, &v))
        return layoutexpr::toInt32(v);
    return scriptValue(expression, text);
}

int skinlayout::scriptValue(const QString &expression, const QString &text)
{
    // An expression once cut off at the full timeout is skipped for the rest of the run and reads
    // 0.
    if (runaway.contains(expression))
        return 0;
    QJSEngine *js = engine();
    int ms = layoutexpr::timeoutMs;
    if (passDepth > 0) {
        // What is left of the pass's budget; past it the expression reads
        // as 0 in this pass and is tried again in the next.
        const qint64 left = layoutexpr::passBudgetMs() - passScriptNs / 1000000;
        if (left <= 0)
            return 0;
        // With, for instance, a 100 ms pass budget of which 80 ms are spent, the script gets at
        // most 20 ms.
        ms = int(qMin<qint64>(ms, left));
    }
    QElapsedTimer took;
    took.start();
    bool interrupted = false;
    const int value = layoutexpr::evaluateScript(js, text, &interrupted, ms);
    passScriptNs += took.nsecsElapsed();
    // Only a cut-off at the full timeout marks the expression; one stopped by a shrunken pass
    // budget is tried again in the next pass.
    if (interrupted && ms == layoutexpr::timeoutMs)
        runaway.insert(expression);
    return value;
}

QJSEngine *skinlayout::engine()
{
    if (!scriptEngine) {
        scriptEngine = new QJSEngine;
        // The first evaluation sets the engine's internals up, which on a
        // busy machine can take longer than the watchdog allows a layout
        // expression; do it here, on a constant, outside the watchdog.
        scriptEngine->evaluate(QStringLiteral("0"));
    }
    return scriptEngine;
}

int skinlayout::evaluate(const QString &expression, const QString &element)
{
    // Plans are cached, so repeated calls with the same text compile it once.
    return evaluatePlan(plan(expression), expression, element);
}

int skinlayout::evaluateProperty(const QString &elementProperty)
{
    const QByteArray wanted = elementProperty.toUtf8();
    const QList<QByteArray> keys = config->ordered.value(0), values = config->ordered.value(1);
    const int n = std::min(keys.size(), values.size());
    for (int i = 0; i < n; ++i) {
        // The first matching key wins; the bare width and height keys are never evaluated here,
        // and an unmatched key gives 0.
        if (keys.at(i) == wanted && wanted != "width" && wanted != "height") {
            int dot = wanted.indexOf('.');
            // The element is the part before the first dot, so own-value specials refer to that
            // element.
            return evaluate(QString::fromUtf8(values.at(i)), QString::fromUtf8(dot < 0 ? wanted : wanted.left(dot)));
        }
    }
    return 0;
}
