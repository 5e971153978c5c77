#include "properties/tag_line_edit.h"

namespace hmi {

TagLineEdit::TagLineEdit(const QString& text, std::function<void()> on_double_click, QWidget* parent)
    : QLineEdit(text, parent), _on_double_click(std::move(on_double_click))
{
}

void TagLineEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (_on_double_click) {
        // The callback may rebuild the form around the field: hold a copy.
        const std::function<void()> callback = _on_double_click;
        callback();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

}  // namespace hmi
