#include "clanregister.h"

#include "pagecontext.h"
#include "widget_base.h"

#include <QLineEdit>
#include <QPushButton>

void clanregister::init(pagecontext *context)
{
    window->setContext(context);
    window->init("clanregister");
    window->fixSize();
    for (const char *edit : {"txtName", "txtTag", "txtPrefix", "txtSuffix"})
        window->findElement<QLineEdit>(QString::fromLatin1(edit));
    window->findElement<QPushButton>(QStringLiteral("cmdCreate"));
    window->checkUiError();
    retranslate();
}

void clanregister::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_CLAN_REGISTER"));
    window->setButtonText(QStringLiteral("cmdCreate"), "CLAN_REG_CREATE");
    window->setLabelText(QStringLiteral("lbl_Name"), "CLAN_REG_NAME");
    window->setLabelText(QStringLiteral("lblName_ex"), "CLAN_REG_NAME_EX");
    window->setLabelText(QStringLiteral("lblTag"), "CLAN_REG_TAG");
    window->setLabelText(QStringLiteral("lblTag_ex"), "CLAN_REG_TAG_EX");
    window->setLabelText(QStringLiteral("lblPrefix"), "CLAN_REG_PREFIX");
    window->setLabelText(QStringLiteral("lblPrefix_ex"), "CLAN_REG_PREFIX_EX");
    window->setLabelText(QStringLiteral("lblSuffix"), "CLAN_REG_SUFFIX");
    window->setLabelText(QStringLiteral("lblSuffix_ex"), "CLAN_REG_SUFFIX_EX");
    window->setLabelText(QStringLiteral("lblFullName_ex"), "CLAN_REG_FULL_EX");
}
