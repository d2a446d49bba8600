/*
 * Builds a context menu over a root QMenu it owns and deletes. The menus list holds the root at
 * index 0 and then each submenu in the order it was added, and callers use that index to pick
 * where to add. The actions list numbers every action in add order across all menus, and exec
 * turns the chosen action back into that number.
 */
#include "menubuilder.h"

#include "platform.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

menubuilder::menubuilder() : root(new QMenu)
{
    // The root is index 0, so a menuIndex of 0 adds to the top level.
    menus.append(root);
}

menubuilder::~menubuilder()
{
    delete root;
}

void menubuilder::addAction(const QString &text, int menuIndex)
{
    if (menuIndex < 0 || menuIndex >= menus.size())
        return;
    // The new action's number is its position here: two root actions and then one in submenu 1 are
    // numbered 0, 1 and 2.
    actions.append(menus.at(menuIndex)->addAction(text));
}

void menubuilder::addActions(const QStringList &texts, int menuIndex)
{
    for (const QString &text : texts)
        addAction(text, menuIndex);
}

void menubuilder::addSubmenu(const QString &title, int menuIndex)
{
    if (menuIndex < 0 || menuIndex >= menus.size())
        return;
    // The submenu's index is the stack size before the append, so the first submenu is 1.
    menus.append(menus.at(menuIndex)->addMenu(title));
}

void menubuilder::addSeparator()
{
    root->addSeparator();
}

int menubuilder::indexOf(QAction *action) const
{
    if (!action)
        return -1;
    return actions.indexOf(action);
}

void menubuilder::removeMenuAt(int index)
{
    if (index < 0 || index >= menus.size())
        return;
    menus.removeAt(index);
}

void menubuilder::removeAction(const QString &text)
{
    for (int i = 0; i < actions.size(); ++i) {
        QAction *action = actions.at(i);
        if (action->text() == text) {
            root->removeAction(action);
            actions.removeAt(i);
            return;
        }
    }
}

void menubuilder::removeLastSubmenu()
{
    // The root is not a submenu.
    if (menus.size() < 2)
        return;
    QMenu *menu = menus.last();
    // The submenu's entries leave the numbering, so actions added after them move down.
    for (QAction *action : menu->actions())
        actions.removeAll(action);
    root->removeAction(menu->menuAction());
    menus.removeLast();
}

void menubuilder::removeLastActionOf(int menuIndex)
{
    if (menuIndex < 0 || menuIndex >= menus.size())
        return;
    QMenu *menu = menus.at(menuIndex);
    const QList<QAction *> entries = menu->actions();
    if (entries.isEmpty())
        return;
    QAction *last = entries.last();
    menu->removeAction(last);
    actions.removeAll(last);
}

int menubuilder::exec(const QPoint &globalPos)
{
    // The owner may delete the builder while the menu is open; the root
    // goes with it.
    const QPointer<QMenu> alive(root);
    QAction *chosen = platform::prompts().execMenu(root, globalPos);
    return alive ? indexOf(chosen) : -1;
}
