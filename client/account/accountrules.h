// What the account, profile and clan windows share: the rules for names and
// addresses a user picks, their boxes, dates, and server texts as
// characters.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

class QLabel;
class QWidget;

namespace account {

// A decoded text field as characters: UTF-8 up to its first zero byte.
QString plainText(const QByteArray &utf8);
// Holds "|c", "|n" or "|r" in either case: Warcraft III's colour and line codes.
bool hasColourCode(const QByteArray &utf8);
// The only thing asked of an e-mail address besides the character rule.
bool isValidAddress(const QByteArray &utf8);
// Longest account or display name: bytes of UTF-8 at registration, UTF-16
// units in the account window.
constexpr int maxNameLength = 15;

// An information box titled "OVX" with one OK button.
void info(const QString &text);
// A question titled "Orvane Client"; true for Yes.
bool confirm(const QString &text);

// Seconds since 1970 as the server writes them; 64 bits wide, so that times
// from 2038 on read right. Not a number: 0.
qint64 tokenToTime(const QByteArray &token);
// A date's seconds since 1970, an unsigned 32-bit value: a token written
// signed ("-1") reads as its unsigned twin (4294967295). Anything outside
// both ranges, or not a number: 0.
quint32 tokenToDate(const QByteArray &token);
// Whole years from birth to today; one more on the birthday itself.
int ageOn(const QDate &birth, const QDate &today);

// The style sheet that shows a picture file as a frame's border image, its
// path quoted; empty when the path holds characters a quoted style sheet
// string cannot carry.
QString borderImageSheet(const QString &path);

// Sets a title line, shrinking the label's font (down to a floor) until a
// long name fits its width; a text longer than any line is cut (elidedText).
void setFittedText(QLabel *label, const QString &text);

} // namespace account

// Hides, shows, raises and activates: an open window comes to the front and
// a hidden one becomes visible.
void bringToFront(QWidget *w);
// Local "dd/MM/yyyy" of seconds since 1970 UTC, as Latin-1 bytes.
QByteArray formatDate(quint32 seconds);
