// A context menu whose actions are numbered in the order they were added,
// over the root menu and its submenus, so a caller can switch on the
// number of the chosen action.
#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

class QAction;
class QMenu;

class menubuilder {
public:
    menubuilder();
    ~menubuilder();
    menubuilder(const menubuilder &) = delete;
    menubuilder &operator=(const menubuilder &) = delete;

    // Indexes outside the menu stack add nothing.
    void addAction(const QString &text, int menuIndex);
    void addActions(const QStringList &texts, int menuIndex);
    void addSubmenu(const QString &title, int menuIndex);
    void addSeparator();
    // The action's number, -1 for null or an action not added here.
    int indexOf(QAction *action) const;
    void removeMenuAt(int index);
    void removeAction(const QString &text);
    void removeLastSubmenu();
    void removeLastActionOf(int menuIndex);

    // Runs the root menu through the platform's menu seam; the number of
    // the chosen action, -1 when none was chosen.
    int exec(const QPoint &globalPos);

    QList<QAction *> actions;
    QMenu *root;
    QList<QMenu *> menus;
};
