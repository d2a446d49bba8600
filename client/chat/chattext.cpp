#include "chattext.h"

#include "skinlayout.h"

#include <QMimeData>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace {

// Made when the data is first read, as QTextEdit's own is: a selection
// clipboard takes a copy at every selection.
class writtenMimeData : public QMimeData {
public:
    explicit writtenMimeData(const QTextDocumentFragment &selection) : fragment(selection) {}

    QStringList formats() const override
    {
        return fragment.isEmpty() ? QMimeData::formats()
                                  : QStringList{QStringLiteral("text/plain"), QStringLiteral("text/html")};
    }

protected:
    QVariant retrieveData(const QString &format, QVariant::Type type) const override
    {
        if (!fragment.isEmpty()) {
            auto *self = const_cast<writtenMimeData *>(this);
            self->setHtml(chatText::asWritten(fragment.toHtml("utf-8")));
            self->setText(chatText::asWritten(fragment.toPlainText()));
            self->fragment = QTextDocumentFragment();
        }
        return QMimeData::retrieveData(format, type);
    }

private:
    QTextDocumentFragment fragment;
};

} // namespace

void chatText::useInForms()
{
    skinlayout::registerWidgetClass(QStringLiteral("chatText"),
                                    [](QWidget *parent) -> QWidget * { return new chatText(parent); });
}

QString chatText::asWritten(QString text)
{
    // Every zero-width space: once shown, the view's own and a written one
    // are the same character, and a written one shows nothing either.
    text.remove(QChar(0x200B));
    return text;
}

QMimeData *chatText::createMimeDataFromSelection() const
{
    return new writtenMimeData(textCursor().selection());
}
