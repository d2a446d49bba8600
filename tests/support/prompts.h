// Stand-ins for the prompts seam. Both record every box, menu and dialog
// they are asked for; ScriptedPrompts answers at once from a script,
// ModalPrompts keeps the box open in a nested event loop (as a real modal
// box does, so chat frames keep being handled) until the test answers.
// Each installs itself on construction and restores the production
// prompts on destruction.
#pragma once

#include "platform.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <functional>

class QEventLoop;

namespace testenv {

struct PromptRecord {
    enum Kind { Information, Question, Menu, Text, OpenFile };
    Kind kind = Information;
    bool hadParent = false;
    QPointer<QWidget> parent;
    QString title;
    // The box text, the label of a text input, the folder of a file dialog.
    QString text;
    // The preset text of a text input, the filter of a file dialog.
    QString detail;
    bool password = false;
    // Menus: the texts of every action, submenu actions as "Sub/Action";
    // separators are left out.
    QStringList actions;
    QPoint pos;
    QPointer<QMenu> menu;
};

// Shared recording for both stand-ins.
class RecordingPrompts : public QObject, public platform::Prompts {
    Q_OBJECT
public:
    RecordingPrompts();
    ~RecordingPrompts() override;

    const QList<PromptRecord> &records() const { return log; }
    int count() const { return log.size(); }
    int count(PromptRecord::Kind kind) const;
    // The (title, text) pairs of the information and question boxes.
    QList<QPair<QString, QString>> boxes() const;
    const PromptRecord &last() const { return log.last(); }
    void clear() { log.clear(); }

    // Finds the action of a menu by its text, searching submenus too; a
    // "Sub/Action" path names an action of a submenu.
    static QAction *findAction(QMenu *menu, const QString &text);

signals:
    // Emitted when a prompt opens, with its index in records().
    void opened(int index);

protected:
    int record(PromptRecord r);

private:
    QList<PromptRecord> log;
};

class ScriptedPrompts : public RecordingPrompts {
    Q_OBJECT
public:
    void queueQuestion(bool yes) { questions.enqueue(yes); }
    // Chooses the action with this text (see findAction); "" chooses none.
    void queueMenuChoice(const QString &text) { menuChoices.enqueue(text); }
    void queueText(const QString &text, bool ok = true) { texts.enqueue({text, ok}); }
    void queueFile(const QString &path) { files.enqueue(path); }
    // Answers when the queue is empty: question No, menu none, text
    // cancelled, file dialog cancelled.
    void setDefaultQuestion(bool yes) { defaultYes = yes; }

    void information(QWidget *parent, const QString &title, const QString &text) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    QAction *execMenu(QMenu *menu, const QPoint &globalPos) override;
    QString getText(QWidget *parent, const QString &title, const QString &label, const QString &text, bool password,
                    bool *ok) override;
    QString getOpenFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter) override;

private:
    QQueue<bool> questions;
    QQueue<QString> menuChoices;
    QQueue<QPair<QString, bool>> texts;
    QQueue<QString> files;
    bool defaultYes = false;
};

class ModalPrompts : public RecordingPrompts {
    Q_OBJECT
public:
    ~ModalPrompts() override;

    // Called inside the box's event loop, once per box, right after it
    // opened. A handler that returns without answering closes the box with
    // the cancelling answer, so a failed check inside it cannot hang the
    // test. Without a handler a box waits for one of the answers below,
    // given from a timer, a slot or a handler of an inner box.
    using Handler = std::function<void(ModalPrompts &prompts, const PromptRecord &box)>;
    void setHandler(Handler h) { handler = std::move(h); }

    bool isOpen() const { return !stack.isEmpty(); }
    int openCount() const { return stack.size(); }
    // The record of the innermost open box.
    const PromptRecord &current() const;

    // Each answers the innermost open box; false when none is open (or the
    // menu has no such action).
    bool accept();
    bool answer(bool yes);
    bool choose(const QString &actionText);
    bool enterText(const QString &text, bool ok = true);
    bool chooseFile(const QString &path);
    // Closes the innermost box with the cancelling answer.
    bool cancel();

    void information(QWidget *parent, const QString &title, const QString &text) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    QAction *execMenu(QMenu *menu, const QPoint &globalPos) override;
    QString getText(QWidget *parent, const QString &title, const QString &label, const QString &text, bool password,
                    bool *ok) override;
    QString getOpenFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter) override;

private:
    struct Open {
        int index = 0;
        QEventLoop *loop = nullptr;
        bool answered = false;
        bool yes = false;
        QAction *action = nullptr;
        QString text;
        bool ok = false;
    };
    Open run(PromptRecord r);
    bool finish(const std::function<bool(Open &)> &fill);

    Handler handler;
    QList<Open *> stack;
};

} // namespace testenv
