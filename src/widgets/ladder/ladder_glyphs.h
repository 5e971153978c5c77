// The IEC symbols of contacts and coils, the palette-only branch and box
// icons, the palette icon maker and the fixed-size symbol widgets of a rung.
// The same routines draw a symbol on the rung and its palette icon. They
// draw with the painter as they find it and leave its pen, brush, font and
// antialiasing as their last step set them. A glyph is energised exactly
// when its colour is the energised colour. GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QWidget>

class QPainter;

namespace hmi::widgets::ladder {

void draw_contact_glyph(QPainter& p, double w, double h, const QString& op, const QColor& color);
void draw_coil_glyph(QPainter& p, double w, double h, const QString& op, const QColor& color);
void draw_branch_glyph(QPainter& p, double w, double h, const QColor& color);
void draw_box_glyph(QPainter& p, double w, double h, const QString& text, const QColor& color);

// The 40 × 26 palette icon of one instruction kind; transparent for a kind
// the palette does not have.
QIcon make_element_icon(const QString& kind);

// Shared by the contact and coil symbol widgets: a fixed 34 × 22 widget that
// paints no background, so the element's wire shows through it.
class SymbolWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int W = 34;
    static constexpr int H = 22;

    QString op() const { return op_; }
    bool live() const { return live_; }
    void set_op(const QString& op);
    // Repaints only on a change: the live view calls it after every scan.
    void set_live(bool active);

protected:
    SymbolWidget(const QString& op, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    virtual void draw(QPainter& p, const QColor& color) const = 0;

private:
    QString op_;
    bool live_ = false;
};

class ContactSymbolWidget : public SymbolWidget {
    Q_OBJECT
public:
    explicit ContactSymbolWidget(const QString& op = QStringLiteral("XIC"), QWidget* parent = nullptr);

protected:
    void draw(QPainter& p, const QColor& color) const override;
};

class CoilSymbolWidget : public SymbolWidget {
    Q_OBJECT
public:
    explicit CoilSymbolWidget(const QString& op = QStringLiteral("OTE"), QWidget* parent = nullptr);

protected:
    void draw(QPainter& p, const QColor& color) const override;
};

}  // namespace hmi::widgets::ladder
