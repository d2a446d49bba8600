/*
 * Checks the clan founding form and sends it as one request. init finds the four text fields and
 * the create button, and connects the button only when the form loaded without a UI error.
 * cmdCreate_clicked reads every field as UTF-8. It stops at the first failing rule with an
 * information box and otherwise sends name, tag, prefix and suffix.
 */
#include "clanregister.h"

#include "accountrules.h"
#include "packet.h"
#include "pagecontext.h"
#include "widget_base.h"
#include "wirenames.h"

#include <QLineEdit>
#include <QPushButton>

void clanregister::init(pagecontext *context)
{
    window->setContext(context);
    window->init("clanregister");
    window->fixSize();
    txtName = window->findElement<QLineEdit>(QStringLiteral("txtName"));
    txtTag = window->findElement<QLineEdit>(QStringLiteral("txtTag"));
    txtPrefix = window->findElement<QLineEdit>(QStringLiteral("txtPrefix"));
    txtSuffix = window->findElement<QLineEdit>(QStringLiteral("txtSuffix"));
    cmdCreate = window->findElement<QPushButton>(QStringLiteral("cmdCreate"));
    // On a UI error the button stays unconnected, so the form cannot send anything.
    window->checkUiError();
    if (window->uiError)
        return;
    connect(cmdCreate, &QPushButton::clicked, this, &clanregister::cmdCreate_clicked);
    retranslate();
}

void clanregister::retranslate()
{
    window->setTitle(window->context->translateText("TITLE_CLAN_REGISTER"));
    window->setButtonText(QStringLiteral("cmdCreate"), "CLAN_REG_CREATE");
    window->setGroupBoxTitle(QStringLiteral("groupBox"), "CLAN_REG_DISPLAY");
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

void clanregister::cmdCreate_clicked()
{
    const QByteArray name = txtName->text().toUtf8();
    const QByteArray tag = txtTag->text().toUtf8();
    const QByteArray prefix = txtPrefix->text().toUtf8();
    const QByteArray suffix = txtSuffix->text().toUtf8();
    // Rules run in this order, and only the first failure is reported: name, tag, at least one of
    // prefix and suffix, then the characters of each.
    if (name.isEmpty())
        return account::info(QStringLiteral("You have to enter a name."));
    if (tag.isEmpty())
        return account::info(QStringLiteral("You have to enter a tag."));
    if (prefix.isEmpty() && suffix.isEmpty())
        return account::info(
            QStringLiteral("You have to enter either a prefix or a suffix. You may choose to have both as well."));
    // Only the prefix and suffix go through isValidName here; the name and tag are checked for
    // emptiness alone.
    if (!isValidName(prefix, false))
        return account::info(QStringLiteral("Invalid characters in the prefix."));
    if (!isValidName(suffix, false))
        return account::info(QStringLiteral("Invalid characters in the suffix."));
    // Four encoded fields are joined by single spaces in the order name, tag, prefix, suffix; the
    // text goes out as typed, with no trimming, and an empty prefix or suffix still takes its
    // place.
    window->context->send(makePacket(3202, encodeField(name) + ' ' + encodeField(tag) + ' ' + encodeField(prefix) +
                                               ' ' + encodeField(suffix)));
}
