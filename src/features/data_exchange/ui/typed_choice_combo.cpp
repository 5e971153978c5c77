#include "features/data_exchange/ui/typed_choice_combo.h"

#include <QAbstractItemView>
#include <QKeyEvent>

namespace hmi::data_exchange {

void TypedChoiceCombo::showPopup()
{
    // The open list takes the keys: they choose by the same rule.
    view()->removeEventFilter(this);
    view()->installEventFilter(this);
    QComboBox::showPopup();
}

void TypedChoiceCombo::keyPressEvent(QKeyEvent* event)
{
    if (take_typed(event)) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool TypedChoiceCombo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (take_typed(key)) {
            view()->setCurrentIndex(model()->index(currentIndex(), modelColumn(), rootModelIndex()));
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

bool TypedChoiceCombo::take_typed(QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint() || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        typed_.clear();
        return false;
    }
    QString word = typed_ + text;
    int found = item_reading(word);
    if (found < 0 && !typed_.isEmpty()) {
        word = text;
        found = item_reading(word);
    }
    typed_ = word;
    if (found >= 0)
        setCurrentIndex(found);
    return true;
}

int TypedChoiceCombo::item_reading(const QString& word) const
{
    const int exact = findText(word, Qt::MatchFixedString);
    return exact >= 0 ? exact : findText(word, Qt::MatchStartsWith);
}

}  // namespace hmi::data_exchange
