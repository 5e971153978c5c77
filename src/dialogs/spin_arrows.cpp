#include "dialogs/spin_arrows.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>

namespace hmi::widgets {

namespace {

// A mouse-transparent child over the whole box; it follows the box's size
// and is painted after it, so the arrows lie on the buttons' background.
class SpinArrows final : public QWidget {
public:
    explicit SpinArrows(QAbstractSpinBox* box) : QWidget(box), _box(box)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(box->rect());
        box->installEventFilter(this);
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _box && event->type() == QEvent::Resize)
            setGeometry(_box->rect());
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        if (_box->buttonSymbols() != QAbstractSpinBox::UpDownArrows)
            return;
        QStyleOptionSpinBox opt;
        opt.initFrom(_box);
        opt.buttonSymbols = _box->buttonSymbols();
        opt.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
        opt.frame = _box->hasFrame();
        QPainter p(this);
        p.setPen(Qt::NoPen);
        p.setBrush(_box->palette().color(QPalette::ButtonText));
        const QStyle* style = _box->style();
        // Device pixels per logical one of the painter (a picture of the box
        // may be denser than its screen).
        const qreal scale = p.deviceTransform().m11();
        const qreal dpr = scale > 0 ? scale : 1.0;
        draw(p, style->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, _box), true, dpr);
        draw(p, style->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxDown, _box), false, dpr);
    }

private:
    // A triangle of rows 1, 3, 5… device pixels wide, centred in `button`:
    // an odd base keeps it symmetric about one pixel column, and drawing in
    // device pixels keeps its edges sharp at any device-pixel ratio.
    static void draw(QPainter& p, const QRect& button, bool up, qreal dpr)
    {
        if (button.width() < 5 || button.height() < 3)
            return;
        const int half_logical = std::clamp(std::min(button.width(), button.height() * 2) / 4, 2, 5);
        const int half_base = qRound(half_logical * dpr);
        const int height = half_base + 1;
        const int cx = qRound((button.left() + button.width() / 2) * dpr);
        const int top = qRound(button.top() * dpr) + (qRound(button.height() * dpr) - height) / 2;
        p.save();
        p.scale(1 / dpr, 1 / dpr);
        for (int row = 0; row < height; ++row) {
            const int half = up ? row : height - 1 - row;
            p.drawRect(cx - half, top + row, 2 * half + 1, 1);
        }
        p.restore();
    }

    QAbstractSpinBox* _box;
};

}  // namespace

void add_spin_arrows(QAbstractSpinBox* box)
{
    new SpinArrows(box);
}

}  // namespace hmi::widgets
