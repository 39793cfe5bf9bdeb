/*
 * Goes through a window's controls and stops at the first required one that is empty, telling the
 * user and moving the focus there. Controls that are not text inputs, lack the tag or hold text
 * are passed over.
 */
#include "controls/RequiredFields.h"

#include "controls/TextInput.h"
#include "core/Messages.h"

#include <QLineEdit>
#include <QWidget>

namespace {

bool insideTextInput(const QWidget* box, const QWidget* window)
{
    // The climb ends at the window itself, so a TextInput further out does not count.
    for (const QWidget* p = box->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (qobject_cast<const TextInput*>(p)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool CheckRequiredFields(QWidget* window)
{
    if (!window) {
        return true;
    }
    // findChildren walks depth first in creation order, which is the window's control order.
    const QList<QWidget*> controls = window->findChildren<QWidget*>();
    for (QWidget* control : controls) {
        QString text;
        if (const auto* usr = qobject_cast<const TextInput*>(control)) {
            text = usr->Text();
        } else if (const auto* box = qobject_cast<const QLineEdit*>(control)) {
            if (insideTextInput(box, window)) {
                continue;
            }
            text = box->text();
        } else {
            continue;
        }
        // The text is not trimmed: a single space counts as filled.
        if (control->property("Tag").toString() != QLatin1String("1") || !text.isEmpty()) {
            continue;
        }
        ShowMessage(QStringLiteral("必填项,不允许为空!"), Msg::Information);
        // A TextInput passes the focus to its inner line edit, its focus proxy.
        control->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}
