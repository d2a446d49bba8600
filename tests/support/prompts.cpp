#include "prompts.h"

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>

namespace testenv {

namespace {

// Walks the menu depth first and lists leaf actions in menu order, each prefixed by the texts of
// its enclosing submenus. The submenu entries themselves are not listed, so an Edit submenu
// holding Copy gives only "Edit/Copy".
void collectActions(QMenu *menu, const QString &prefix, QStringList *out)
{
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            continue;
        if (a->menu())
            collectActions(a->menu(), prefix + a->text() + QLatin1Char('/'), out);
        else
            out->append(prefix + a->text());
    }
}

PromptRecord box(PromptRecord::Kind kind, QWidget *parent, const QString &title, const QString &text)
{
    PromptRecord r;
    r.kind = kind;
    // Kept apart from parent because the QPointer turns null once the widget is destroyed, while
    // this flag still tells whether one was passed.
    r.hadParent = parent != nullptr;
    r.parent = parent;
    r.title = title;
    r.text = text;
    return r;
}

PromptRecord menuRecord(QMenu *menu, const QPoint &pos)
{
    PromptRecord r;
    r.kind = PromptRecord::Menu;
    r.menu = menu;
    r.pos = pos;
    if (menu) {
        r.title = menu->title();
        collectActions(menu, QString(), &r.actions);
    }
    return r;
}

} // namespace

// ---- RecordingPrompts --------------------------------------------------------

RecordingPrompts::RecordingPrompts()
{
    platform::setPrompts(this);
}

RecordingPrompts::~RecordingPrompts()
{
    platform::setPrompts(nullptr);
}

int RecordingPrompts::count(PromptRecord::Kind kind) const
{
    int n = 0;
    for (const PromptRecord &r : log)
        n += r.kind == kind;
    return n;
}

QList<QPair<QString, QString>> RecordingPrompts::boxes() const
{
    QList<QPair<QString, QString>> out;
    for (const PromptRecord &r : log) {
        if (r.kind == PromptRecord::Information || r.kind == PromptRecord::Question)
            out.append({r.title, r.text});
    }
    return out;
}

QAction *RecordingPrompts::findAction(QMenu *menu, const QString &text)
{
    if (!menu || text.isEmpty())
        return nullptr;
    int slash = text.indexOf(QLatin1Char('/'));
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            continue;
        if (a->menu()) {
            // Only a slash after at least one character splits a path: "Edit/Copy" descends into
            // the submenu whose text is Edit and looks for Copy there. A leading slash falls
            // through to the plain comparison.
            if (slash > 0 && a->text() == text.left(slash)) {
                if (QAction *found = findAction(a->menu(), text.mid(slash + 1)))
                    return found;
            }
        } else if (a->text() == text) {
            return a;
        }
    }
    // An action of a submenu may also be named by its text alone.
    for (QAction *a : menu->actions()) {
        // Reached only when no action of this menu matched, so a direct action wins over a
        // same-named one inside a submenu. Submenus are then tried in order, each searched to full
        // depth.
        if (a->menu()) {
            if (QAction *found = findAction(a->menu(), text))
                return found;
        }
    }
    return nullptr;
}

int RecordingPrompts::record(PromptRecord r)
{
    log.append(std::move(r));
    int index = log.size() - 1;
    // Emitted after the append, so a slot connected to opened can already read the record at index
    // from records().
    emit opened(index);
    return index;
}

// ---- ScriptedPrompts ---------------------------------------------------------

void ScriptedPrompts::information(QWidget *parent, const QString &title, const QString &text)
{
    record(box(PromptRecord::Information, parent, title, text));
}

bool ScriptedPrompts::question(QWidget *parent, const QString &title, const QString &text)
{
    record(box(PromptRecord::Question, parent, title, text));
    // The question is recorded before the answer is taken, so an unscripted question still shows
    // in the log and gets defaultYes.
    return questions.isEmpty() ? defaultYes : questions.dequeue();
}

QAction *ScriptedPrompts::execMenu(QMenu *menu, const QPoint &globalPos)
{
    record(menuRecord(menu, globalPos));
    if (menuChoices.isEmpty())
        return nullptr;
    return findAction(menu, menuChoices.dequeue());
}

QString ScriptedPrompts::getText(QWidget *parent, const QString &title, const QString &label, const QString &text,
                                 bool password, bool *ok)
{
    PromptRecord r = box(PromptRecord::Text, parent, title, label);
    r.detail = text;
    r.password = password;
    record(std::move(r));
    QPair<QString, bool> answer = texts.isEmpty() ? qMakePair(QString(), false) : texts.dequeue();
    if (ok)
        *ok = answer.second;
    return answer.first;
}

QString ScriptedPrompts::getOpenFileName(QWidget *parent, const QString &title, const QString &dir,
                                         const QString &filter)
{
    PromptRecord r = box(PromptRecord::OpenFile, parent, title, dir);
    r.detail = filter;
    record(std::move(r));
    return files.isEmpty() ? QString() : files.dequeue();
}

// ---- ModalPrompts ------------------------------------------------------------

ModalPrompts::~ModalPrompts()
{
    // A box still open here belongs to a test that is unwinding; let its
    // loops end so nothing waits on a dead object.
    for (Open *o : stack) {
        if (o->loop)
            o->loop->exit(0);
    }
}

const PromptRecord &ModalPrompts::current() const
{
    Q_ASSERT(!stack.isEmpty());
    return records().at(stack.last()->index);
}

ModalPrompts::Open ModalPrompts::run(PromptRecord r)
{
    Open open;
    QEventLoop loop;
    open.loop = &loop;
    // Pushed before recording, so a slot on opened already sees this box as open and current()
    // returns its record.
    stack.append(&open);
    open.index = record(std::move(r));
    if (handler) {
        // Queued, so the handler runs inside this box's loop, as code
        // reacting to an open modal box would.
        Handler h = handler;
        int index = open.index;
        // The lambda holds a reference to open, which lives until run returns. Its context is
        // loop, so the queued call is dropped with the loop if the box closed before it fired.
        QTimer::singleShot(0, &loop, [this, h, index, &open]() {
            h(*this, records().at(index));
            // If the handler answered, finish has already popped this box. Otherwise the box
            // closes with Open's defaults, which are the cancelling answers: no, no action, empty
            // text, ok false.
            if (!open.answered && stack.contains(&open)) {
                open.answered = true;
                open.loop->exit(0);
            }
        });
    }
    // A slot on opened may answer synchronously, before the loop runs. An exit called then does
    // not stop a later exec, so exec is skipped.
    if (!open.answered)
        loop.exec();
    stack.removeOne(&open);
    open.loop = nullptr;
    return open;
}

bool ModalPrompts::finish(const std::function<bool(Open &)> &fill)
{
    if (stack.isEmpty())
        return false;
    // Always the innermost box: boxes opened from a handler or slot sit above the one that opened
    // them and are answered first.
    Open *o = stack.last();
    if (!fill(*o))
        return false;
    o->answered = true;
    o->loop->exit(0);
    // Later answers go to the box below this one.
    stack.removeLast();
    return true;
}

bool ModalPrompts::accept()
{
    return finish([](Open &o) {
        o.yes = true;
        o.ok = true;
        return true;
    });
}

bool ModalPrompts::answer(bool yes)
{
    return finish([yes](Open &o) {
        o.yes = yes;
        return true;
    });
}

bool ModalPrompts::choose(const QString &actionText)
{
    if (stack.isEmpty())
        return false;
    // If the recorded QMenu was destroyed, its QPointer is null and findAction returns nullptr, so
    // choose fails without closing the box.
    QAction *a = findAction(records().at(stack.last()->index).menu, actionText);
    if (!a)
        return false;
    return finish([a](Open &o) {
        o.action = a;
        return true;
    });
}

bool ModalPrompts::enterText(const QString &text, bool ok)
{
    return finish([&](Open &o) {
        o.text = text;
        o.ok = ok;
        return true;
    });
}

bool ModalPrompts::chooseFile(const QString &path)
{
    return finish([&](Open &o) {
        o.text = path;
        return true;
    });
}

bool ModalPrompts::cancel()
{
    return finish([](Open &) { return true; });
}

void ModalPrompts::information(QWidget *parent, const QString &title, const QString &text)
{
    run(box(PromptRecord::Information, parent, title, text));
}

bool ModalPrompts::question(QWidget *parent, const QString &title, const QString &text)
{
    return run(box(PromptRecord::Question, parent, title, text)).yes;
}

QAction *ModalPrompts::execMenu(QMenu *menu, const QPoint &globalPos)
{
    return run(menuRecord(menu, globalPos)).action;
}

QString ModalPrompts::getText(QWidget *parent, const QString &title, const QString &label, const QString &text,
                              bool password, bool *ok)
{
    PromptRecord r = box(PromptRecord::Text, parent, title, label);
    r.detail = text;
    r.password = password;
    Open o = run(std::move(r));
    if (ok)
        *ok = o.ok;
    // A cancelled input yields an empty string even when enterText supplied text together with ok
    // false.
    return o.ok ? o.text : QString();
}

QString ModalPrompts::getOpenFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter)
{
    PromptRecord r = box(PromptRecord::OpenFile, parent, title, dir);
    r.detail = filter;
    return run(std::move(r)).text;
}

} // namespace testenv
