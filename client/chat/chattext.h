// The text of a chat view. What leaves it, by copy, the context menu, a
// drag or the selection clipboard, is the text as written: the zero-width
// spaces the view puts in as break opportunities and the formatting puts
// into its filler stay behind.
#pragma once

#include <QString>
#include <QTextEdit>

class chatText : public QTextEdit {
    Q_OBJECT
public:
    using QTextEdit::QTextEdit;

    // The forms' chatText elements are made of this class from now on.
    static void useInForms();
    // Text or HTML taken from a view, without the view's zero-width spaces.
    static QString asWritten(QString text);

protected:
    QMimeData *createMimeDataFromSelection() const override;
};
