/*
 * Keys reach take_typed from the closed box through keyPressEvent and from the open list through
 * the event filter. It extends the word in typed_ and selects what item_reading finds; keys it
 * declines go on to QComboBox.
 */
#include "features/data_exchange/ui/typed_choice_combo.h"

#include <QAbstractItemView>
#include <QKeyEvent>

namespace hmi::data_exchange {

namespace {

// A key that only changes what the next key types (or nothing at all): a
// capital typed as Shift, then the letter, is still one word.
bool modifier_alone(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

}  // namespace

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
            // take_typed moved only the combo's index; the open list's highlight has to follow, or
            // Enter would pick the row highlighted before.
            view()->setCurrentIndex(model()->index(currentIndex(), modelColumn(), rootModelIndex()));
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

bool TypedChoiceCombo::take_typed(QKeyEvent* event)
{
    if (modifier_alone(event->key()))
        return false;
    const QString text = event->text();
    // Arrows, Enter, Backspace and Ctrl or Alt shortcuts end the word and keep their usual effect.
    if (text.isEmpty() || !text.at(0).isPrint() || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        typed_.clear();
        return false;
    }
    QString word = typed_ + text;
    int found = item_reading(word);
    // With BOOL and REAL listed, "BO" then "R" finds nothing as "BOR", so "R" starts over and
    // finds REAL.
    if (found < 0 && !typed_.isEmpty()) {
        word = text;
        found = item_reading(word);
    }
    typed_ = word;
    if (found >= 0)
        setCurrentIndex(found);
    // Taken even without a match, so QComboBox's own key search never sees the letter.
    return true;
}

int TypedChoiceCombo::item_reading(const QString& word) const
{
    const int exact = findText(word, Qt::MatchFixedString);
    // Exact text goes first: "Read" must not stop at a "Read/Write" higher in the list.
    return exact >= 0 ? exact : findText(word, Qt::MatchStartsWith);
}

}  // namespace hmi::data_exchange
