// The combo box of every choice cell of the Data Exchange tables (a byte
// map's Data Type, Register Kind and Direction, the Assign As of Auto
// Assign Tags): typed letters choose the item that reads as typed. GUI
// thread only.
#pragma once

#include <QComboBox>
#include <QString>

class QKeyEvent;

namespace hmi::data_exchange {

// The letters typed since the box was opened, or since a key that types
// nothing (a modifier key pressed on its own does not count), make one word however slowly they come: the whole text when an
// item is exactly that, else the first item from the top that begins with
// it (letter case aside). A letter that no item continues the word with
// starts a new word. The same holds while its list is open. The plain
// combo box searched on from its current item, and began a new word after a
// pause, so "BOOL" typed slowly ended on LREAL and "Read" typed on
// "Read/Write" stayed there.
class TypedChoiceCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the key typed a letter, which then chose what it could.
    bool take_typed(QKeyEvent* event);
    int item_reading(const QString& word) const;

    QString typed_;
};

}  // namespace hmi::data_exchange
