#include "properties/value_list_rows.h"

#include <QLayoutItem>
#include <QVBoxLayout>

namespace hmi {

void retire_widget(QWidget* w)
{
    w->blockSignals(true);
    for (QObject* child : w->findChildren<QObject*>())
        child->blockSignals(true);
    w->hide();
    w->deleteLater();
}

bool is_live(const QWidget* w)
{
    return w && !w->signalsBlocked();
}

ValueListRows::ValueListRows(CountFn count, RowFn make_row, QWidget* parent)
    : QWidget(parent), _count(std::move(count)), _make_row(std::move(make_row)), _vbox(new QVBoxLayout(this))
{
    _vbox->setContentsMargins(0, 0, 0, 0);
    _vbox->setSpacing(4);
}

void ValueListRows::refresh()
{
    while (QLayoutItem* item = _vbox->takeAt(0)) {
        if (QWidget* w = item->widget())
            retire_widget(w);
        delete item;
    }
    const int n = _count();
    const std::function<void()> again = [this] { refresh(); };
    for (int i = 0; i < n; ++i) {
        if (QWidget* row = _make_row(i, again))
            _vbox->addWidget(row);
    }
}

QList<QWidget*> ValueListRows::rows() const
{
    QList<QWidget*> out;
    for (int i = 0; i < _vbox->count(); ++i) {
        if (QWidget* w = _vbox->itemAt(i)->widget())
            out.append(w);
    }
    return out;
}

}  // namespace hmi
