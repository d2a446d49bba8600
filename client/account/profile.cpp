#include "profile.h"

#include "pagecontext.h"
#include "widget_base.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>

void profile::init(pagecontext *context)
{
    window->setContext(context);
    window->init("profile");
    window->fixSize();
    for (const char *label : {"txtDescription", "txtAge", "txtSex", "txtNationality", "txtResidence", "txtRegistered",
                              "txtLastLogin", "txtGames", "lblName", "lblTitle"})
        window->findElement<QLabel>(QString::fromLatin1(label));
    window->findElement<QFrame>(QStringLiteral("avatar"));
    window->findElement<QProgressBar>(QStringLiteral("progressBar"));
    window->findElement<QTableView>(QStringLiteral("tableAccess"));
    window->checkUiError();
    retranslate();
}

void profile::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_PROFILE"));
}

void profile::setData(const QByteArray &) {}
