#include "shell/deferred_icon.h"

#include <QIconEngine>
#include <QPainter>

#include <memory>
#include <utility>

namespace hmi {

namespace {

class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make)
        : _made(std::make_shared<Made>(Made{std::move(make), QIcon(), false}))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    // Asked by every button and menu that lays the action out: answered
    // without making the icon until it is made, then as the made icon.
    bool isNull() override { return _made->done && _made->icon.isNull(); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    // A copy shares what is made, so the icon is made once for all copies.
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    struct Made {
        std::function<QIcon()> make;
        QIcon icon;
        bool done;
    };

    const QIcon& icon()
    {
        if (!_made->done) {
            _made->icon = _made->make();
            _made->make = nullptr;
            _made->done = true;
        }
        return _made->icon;
    }

    std::shared_ptr<Made> _made;
};

}  // namespace

QIcon deferred_icon(std::function<QIcon()> make)
{
    return QIcon(new DeferredIconEngine(std::move(make)));
}

}  // namespace hmi
