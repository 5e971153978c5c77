// TagLineEdit: the properties panel's tag entry field, a line edit that opens
// the tag browser when it is double-clicked instead of selecting a word.
// Apart from the double-click it is an ordinary line edit.
#pragma once

#include <QLineEdit>

#include <functional>

namespace hmi {

class TagLineEdit : public QLineEdit {
    Q_OBJECT

public:
    // `on_double_click` (may be empty) is kept as it is given; the caller
    // styles the field and connects its signals.
    TagLineEdit(const QString& text, std::function<void()> on_double_click, QWidget* parent = nullptr);

    std::function<void()> _on_double_click;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace hmi
