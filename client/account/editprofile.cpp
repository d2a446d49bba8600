/*
 * Runs the profile editor. setData fills the fields from the server's profile record, turning the
 * sex letter into a combo index and the birth date text into a date. The date is kept in birthDate
 * as dd/MM/yyyy bytes and is changed only through a separate calendar window. cmdChange_clicked
 * sends the whole profile once the display name matches the account name. One second later it
 * sends a further request (1541) carrying the account name.
 */
#include "editprofile.h"

#include "accountrules.h"
#include "packet.h"
#include "pagecontext.h"
#include "payload.h"
#include "widget_base.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

namespace {

// The same pattern is used to parse the server's birth date text and to write birthDate, so both
// hold day, month and four-digit year separated by slashes.
const char datePattern[] = "dd/MM/yyyy";

// Lower-cases A to Z only; every other byte must match as it is.
QByteArray asciiLower(const QByteArray &bytes)
{
    // Every byte of a multi-byte UTF-8 character falls outside A to Z, so only ASCII letters
    // compare without case.
    QByteArray out = bytes;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
    return out;
}

} // namespace

editprofile::~editprofile()
{
    // The calendar is created without a parent, so no Qt parent deletes it; if init stopped early
    // it is null, and deleting it does nothing.
    delete calendar;
}

void editprofile::init(pagecontext *context)
{
    window->setContext(context);
    window->init("edit_profile");
    window->fixSize();
    cmdChange = window->findElement<QPushButton>(QStringLiteral("cmdChange"));
    cmdDOB = window->findElement<QPushButton>(QStringLiteral("cmdDOB"));
    txtNickName = window->findElement<QLineEdit>(QStringLiteral("txtNickName"));
    txtFirstName = window->findElement<QLineEdit>(QStringLiteral("txtFirstName"));
    txtLastName = window->findElement<QLineEdit>(QStringLiteral("txtLastName"));
    txtSex = window->findElement<QComboBox>(QStringLiteral("txtSex"));
    txtNationality = window->findElement<QLineEdit>(QStringLiteral("txtNationality"));
    txtResidence = window->findElement<QLineEdit>(QStringLiteral("txtResidence"));
    txtAvatar = window->findElement<QLineEdit>(QStringLiteral("txtAvatar"));
    txtDescription = window->findElement<QTextEdit>(QStringLiteral("txtDescription"));
    window->checkUiError();
    if (window->uiError)
        return;
    txtDescription->setAcceptRichText(false);
    connect(cmdChange, &QPushButton::clicked, this, &editprofile::cmdChange_clicked);
    connect(cmdDOB, &QPushButton::clicked, this, &editprofile::cmdDOB_clicked);

    // The calendar is made only after the UI check passes, as its own top-level window.
    calendar = new QCalendarWidget;
    calendar->setWindowTitle(QStringLiteral("Select Date"));
    calendar->setHorizontalHeaderFormat(QCalendarWidget::NoHorizontalHeader);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // activated fires on a double click or Enter on a day; cal_selected then stores that date and
    // hides the calendar.
    connect(calendar, &QCalendarWidget::activated, this, &editprofile::cal_selected);
    retranslate();
}

void editprofile::retranslate()
{
    const pagecontext *c = window->context;
    window->setTitle(c->translateText("TITLE_EDIT_PROFILE"));
    window->setButtonText(QStringLiteral("cmdChange"), "EDIT_PROFILE_CHANGE");
    // Clearing the combo resets its current index, so the chosen entry is saved and put back; the
    // item order anonymous, male, female matches the indices 0, 1 and 2 used by setData and
    // cmdChange_clicked.
    const int index = txtSex->currentIndex();
    txtSex->clear();
    txtSex->addItems({c->translateText("EDIT_PROFILE_SEX_ANONYMOUS"), c->translateText("EDIT_PROFILE_SEX_MALE"),
                      c->translateText("EDIT_PROFILE_SEX_FEMALE")});
    txtSex->setCurrentIndex(index);
    window->setGroupBoxTitle(QStringLiteral("gPersonal"), "EDIT_PROFILE_TITLE");
    window->setLabelText(QStringLiteral("lblNickName"), "REG_NAME");
    window->setLabelText(QStringLiteral("lblFirstName"), "EDIT_PROFILE_FIRST_NAME");
    window->setLabelText(QStringLiteral("lblLastName"), "EDIT_PROFILE_LAST_NAME");
    window->setLabelText(QStringLiteral("lblDOB"), "EDIT_PROFILE_DOB");
    window->setLabelText(QStringLiteral("lblSex"), "EDIT_PROFILE_SEX");
    window->setLabelText(QStringLiteral("lblNationality"), "EDIT_PROFILE_NATIONALITY");
    window->setLabelText(QStringLiteral("lblResidency"), "EDIT_PROFILE_RESIDENCY");
    window->setLabelText(QStringLiteral("lblAvatar"), "EDIT_PROFILE_AVATAR");
    window->setLabelText(QStringLiteral("lblDescription"), "EDIT_PRFOILE_DESCRIPTION");
}

void editprofile::setData(const QByteArray &payload)
{
    payloadreader r(payload);
    // The record's first three fields are skipped.
    r.raw();
    r.raw();
    r.raw();
    const QByteArray displayName = r.text();
    const QByteArray firstName = r.text();
    const QByteArray lastName = r.text();
    const QByteArray born = r.text();
    const QByteArray sex = r.text();
    const QByteArray nationality = r.text();
    const QByteArray residence = r.text();
    const QByteArray description = r.text();
    const QByteArray avatarPath = r.text();

    // Only the exact bytes "m" and "f" select male or female; anything else, upper case included,
    // shows anonymous.
    txtSex->setCurrentIndex(sex == "m" ? 1 : sex == "f" ? 2 : 0);
    txtNickName->setText(account::plainText(displayName));
    txtFirstName->setText(account::plainText(firstName));
    txtLastName->setText(account::plainText(lastName));
    // A birth date that does not parse as dd/MM/yyyy clears birthDate and the button text; the
    // call also hides the calendar.
    cal_selected(QDate::fromString(account::plainText(born), QLatin1String(datePattern)));
    txtNationality->setText(account::plainText(nationality));
    txtResidence->setText(account::plainText(residence));
    txtDescription->setPlainText(account::plainText(description));
    txtAvatar->setText(account::plainText(avatarPath));

    window->setButtonEnabled(true);
    window->show();
}


void editprofile::cmdDOB_clicked()
{
    // Preselects the stored date; when there is none, the calendar keeps whatever it last showed.
    const QDate chosen = QDate::fromString(QString::fromLatin1(birthDate), QLatin1String(datePattern));
    if (chosen.isValid())
        calendar->setSelectedDate(chosen);
    calendar->show();
}

void editprofile::cal_selected(const QDate &date)
{
    // An invalid date empties both.
    birthDate = date.toString(QLatin1String(datePattern)).toLatin1();
    // The button shows day, abbreviated month name and year, while birthDate keeps the numeric
    // form.
    cmdDOB->setText(date.toString(QStringLiteral("dd MMM yyyy")));
    calendar->hide();
}

void editprofile::cmdChange_clicked()
{
    const QByteArray nickName = txtNickName->text().toUtf8();
    const QByteArray own = accountName ? *accountName : QByteArray();
    // The display name must equal the account name apart from ASCII case; the account name is
    // taken as empty when accountName is not set.
    if (asciiLower(nickName) != asciiLower(own)) {
        account::info(QStringLiteral("Your chosen display name is different from your account name. If you feel "
                                     "that this is a bug, please contact our support staff immediately."));
        return;
    }
    const int sexIndex = txtSex->currentIndex();
    const QByteArray sex = sexIndex == 1 ? "m" : sexIndex == 2 ? "f" : "";
    // Sent order: nick, first name, last name, birth date, sex letter, nationality, residence,
    // avatar, description; here the avatar comes before the description, the reverse of the order
    // setData reads them in.
    const QList<QByteArray> fields{nickName,
                                   txtFirstName->text().toUtf8(),
                                   txtLastName->text().toUtf8(),
                                   birthDate,
                                   sex,
                                   txtNationality->text().toUtf8(),
                                   txtResidence->text().toUtf8(),
                                   txtAvatar->text().toUtf8(),
                                   txtDescription->toPlainText().toUtf8()};
    QByteArray payload;
    for (const QByteArray &field : fields)
        payload += (payload.isEmpty() ? "" : " ") + encodeField(field);
    window->context->send(makePacket(1581, payload));
    // The timer is tied to this object, so the delayed request is dropped if the editor is
    // destroyed within the second.
    QTimer::singleShot(1000, this, &editprofile::delayedRequest);
}

void editprofile::delayedRequest()
{
    // Carries only the account name, which is taken as empty when accountName is not set.
    window->context->send(makePacket(1541, encodeField(accountName ? *accountName : QByteArray())));
}
