// The sections of the static graphics widgets on their own classes: rows in
// order and nothing written by building, the shape's type list with its
// separator, colour-and-opacity rows, the P&ID symbol's tag suggestion, and
// the image's picture buttons and state rows answered through a prompter.
#include "panel_fixture.h"

#include "core/json.h"
#include "project/graphics_widget_records.h"
#include "support/test_support.h"
#include "widgets/types/image_widget.h"
#include "widgets/types/pid_symbol.h"
#include "widgets/types/shape.h"

#include <QBuffer>
#include <QImage>
#include <QStandardItemModel>
#include <QTemporaryDir>

namespace hmi::test {
namespace {

using namespace widgets;

// Checks the property sections of shapes, images and P&ID symbols against their own classes, so
// that fields such as shape_type can be read directly. A test makes a widget, often with a second
// one selected beside it, shows it, edits through the form, and compares what is stored with what
// is shown. Dialogs are answered by a prompter: the answer is queued first, then the button is
// clicked, and the recorded calls can be read afterwards. Records are compared as compact JSON
// text, which shows up a change to any stored key.
QByteArray dump(const Value& v)
{
    return json_dump(v, -1);
}

// The prompter is given to the canvas before a test makes a widget, so that dialogs get their
// queued answers and no real one opens and waits for a user.
class GraphicsSectionsTest : public PanelTest {
protected:
    GraphicsSectionsTest() { canvas.set_prompter(&prompter); }

    template <class W>
    W* make(QPoint pos = {100, 100})
    {
        auto* w = new W;
        adopt(w, pos);
        return w;
    }
    // A separator counts as an entry with an empty text, so positions in this list match the combo
    // box's indexes.
    QStringList items(QComboBox* c) const
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    // The texts of the state rows' trigger fields and file labels.
    QStringList state_rows() const
    {
        QStringList out;
        QGroupBox* g = group(QStringLiteral("Tag-Driven Images"));
        for (QLineEdit* e : g->findChildren<QLineEdit*>()) {
            // A field is left out only if it is not visible within the group and its parent is
            // hidden as well. This skips a row that has been taken away but is still a child of
            // the group.
            if (e->isVisibleTo(g) || !e->parentWidget()->isHidden())
                out << e->text();
        }
        return out;
    }
};

TEST_F(GraphicsSectionsTest, SectionsShowTheirRowsAndWriteNothing)
{
    // The mark that row_labels() gives for a row that spans both columns and has no label; an
    // empty string stands for a row whose label is blank.
    const QString full = QStringLiteral("*");
    struct Case {
        HMIWidget* w;
        QStringList titles;
        std::vector<QStringList> rows;
    };
    const std::vector<Case> cases{
        {make<ShapeWidget>(),
         {QStringLiteral("Shape")},
         {{"Type:", "Direction:", "Fill:", "Border:", "Border width:"}}},
        {make<ImageWidget>(),
         {QStringLiteral("Image"), QStringLiteral("Tag-Driven Images")},
         {{"Default:", "", "", "Scale mode:"}, {full, full, full}}},
        {make<PIDSymbolWidget>(),
         {QStringLiteral("P&ID Symbol")},
         {{"Symbol:", full, "Line color:", "Fill color:", "Line width:"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w->typeName().toStdString());
        const QByteArray before = dump(c.w->to_dict());
        show(c.w);
        const QStringList titles = group_titles();
        ASSERT_GE(titles.size(), c.titles.size());
        // Compares only the last groups of the form, since the common ones come before them. The
        // size check above keeps the start position from going negative.
        EXPECT_EQ(titles.mid(titles.size() - c.titles.size()), c.titles);
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(row_labels(group(c.titles[qsizetype(i)])), c.rows[i]);
        EXPECT_EQ(dump(c.w->to_dict()), before);
        EXPECT_EQ(changes, 0);
    }
    // Shapes and symbols turn; images do not.
    show(cases[0].w);
    EXPECT_TRUE(group_titles().contains(QStringLiteral("Rotation")));
    show(cases[1].w);
    EXPECT_FALSE(group_titles().contains(QStringLiteral("Rotation")));
    EXPECT_EQ(field<QLabel>(QStringLiteral("Image"), QStringLiteral("Default:"))->text(),
              QStringLiteral("No image selected"));
}

TEST_F(GraphicsSectionsTest, ShapeTypeListSeparatorAndUnknownTexts)
{
    auto* shown = make<ShapeWidget>();
    auto* sibling = make<ShapeWidget>({400, 100});
    // An empty text, a wrong case and a number all show the first entry. The separator takes index
    // 4, so Cone is at 8 and not at 7.
    const std::pair<Value, int> stored[] = {{QString(), 0}, {"rectangle", 0}, {5, 0}, {"Cone", 8}, {"Triangle", 3}};
    for (const auto& [value, index] : stored) {
        set_key(shown, QStringLiteral("shape_type"), value);
        show(shown);
        auto* type = field<QComboBox>(QStringLiteral("Shape"), QStringLiteral("Type:"));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(items(type), (QStringList{"Rectangle", "Ellipse", "Line", "Triangle", "", "Cube", "Sphere",
                                            "Cylinder", "Cone", "Pyramid"}));
        EXPECT_EQ(type->currentIndex(), index) << value;
        // Showing the first entry for an unknown value must not store it: the number 5 is still
        // the number 5.
        EXPECT_EQ(key(shown, QStringLiteral("shape_type")), value);
        const auto* model = qobject_cast<QStandardItemModel*>(type->model());
        // The separator is a disabled item, so it cannot be chosen as a shape.
        EXPECT_FALSE(model->item(4)->isEnabled());
        EXPECT_EQ(changes, 0);
    }
    select({shown, sibling});
    show(shown);
    auto* type = field<QComboBox>(QStringLiteral("Shape"), QStringLiteral("Type:"));
    type->setCurrentIndex(type->findText(QStringLiteral("Cone")));
    EXPECT_EQ(shown->shape_type, Value("Cone"));
    EXPECT_EQ(sibling->shape_type, Value("Cone"));
    // Two widgets were changed by one choice, and that is one change.
    EXPECT_EQ(changes, 1);
    auto* dir = field<QComboBox>(QStringLiteral("Shape"), QStringLiteral("Direction:"));
    EXPECT_TRUE(dir->isEnabled());
    dir->setCurrentIndex(3);
    EXPECT_EQ(sibling->line_dir, Value(QStringLiteral("Diagonal \u2197")));
}

TEST_F(GraphicsSectionsTest, ShapeColourAndOpacityRows)
{
    auto* shown = make<ShapeWidget>();
    auto* sibling = make<ShapeWidget>({400, 100});
    // Values that a record could hold but the form cannot show: an opacity above the limit, a word
    // in place of a number, and a colour name in capitals.
    set_key(shown, QStringLiteral("fill_alpha"), 300);
    set_key(shown, QStringLiteral("border_alpha"), QStringLiteral("opaque"));
    set_key(shown, QStringLiteral("fill_color"), QStringLiteral("RED"));
    select({shown, sibling});
    show(shown);
    QWidget* fill_row = field<QWidget>(QStringLiteral("Shape"), QStringLiteral("Fill:"));
    ASSERT_NE(fill_row, nullptr);
    const QList<QSpinBox*> alphas = group(QStringLiteral("Shape"))->findChildren<QSpinBox*>();
    ASSERT_EQ(alphas.size(), 3);  // fill, border, border width
    // 300 is cut to 255, and the word is shown as 255 too, while the record keeps what it had
    // until the user edits the box.
    EXPECT_EQ(alphas[0]->value(), 255);
    EXPECT_EQ(alphas[0]->maximum(), 255);
    EXPECT_EQ(alphas[1]->value(), 255);
    EXPECT_EQ(fill_row->findChild<QLabel*>()->text(), QStringLiteral("\u03b1:"));
    EXPECT_EQ(shown->fill_alpha, Value(300));
    EXPECT_EQ(changes, 0);

    // Steps start from the number shown and not from the one stored: 255, 254, 253. Each step is a
    // change of its own and goes to both widgets.
    alphas[0]->stepDown();
    alphas[0]->stepDown();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(shown->fill_alpha, Value(253));
    EXPECT_EQ(sibling->fill_alpha, Value(253));

    auto* colour = fill_row->findChild<QPushButton*>();
    // A cancelled colour dialog leaves even the spelling of the stored colour alone; an accepted
    // one stores it as lower-case hex.
    prompter.answer(widgets::RecordingPrompter::Cancel{});
    colour->click();
    EXPECT_EQ(shown->fill_color, Value("RED"));
    EXPECT_EQ(changes, 2);
    prompter.answer(choose(QColor(0x12, 0xAB, 0xEF)));
    colour->click();
    EXPECT_EQ(shown->fill_color, Value("#12abef"));

    auto* width = field<QSpinBox>(QStringLiteral("Shape"), QStringLiteral("Border width:"));
    width->setValue(0);
    EXPECT_EQ(shown->border_width, Value(0));
    // The box stops at 20, so that is what gets stored. Zero is accepted, unlike for a symbol's
    // line width, which starts at 1.
    width->setValue(99);
    EXPECT_EQ(shown->border_width, Value(20));
}

// The instrument tag follows the symbol only while nobody has changed it.
TEST_F(GraphicsSectionsTest, SymbolChangeSuggestsTheInstrumentTag)
{
    // Old label, new symbol, expected label. An empty label, or one that is exactly a suggested
    // tag, gives way if the new symbol has a suggestion: PT-101 becomes LT-101 for a level
    // transmitter. A pump or a valve suggests nothing, so the label stays. Other case or a
    // trailing blank makes it the user's own text, which is kept.
    const std::tuple<QString, QString, QString> cases[] = {
        {"PT-101", "Level Transmitter", "LT-101"},  {"LT-101", "Flow Transmitter", "FT-101"},
        {"FT-101", "Control Valve", "FT-101"},      {"P-101", "Pressure Gauge", "P-101"},
        {"", "Temperature Transmitter", "TT-101"},  {"", "Heat Exchanger", ""},
        {"pt-101", "Level Transmitter", "pt-101"},  {"PT-101 ", "Level Transmitter", "PT-101 "},
        {"PG-101", "Instrument Bubble", "PT-101"},  {"PT-101", "Centrifugal Pump", "PT-101"},
    };
    auto* shown = make<PIDSymbolWidget>();
    auto* sibling = make<PIDSymbolWidget>({400, 100});
    select({shown, sibling});
    for (const auto& [label, symbol, after] : cases) {
        SCOPED_TRACE((label + u'>' + symbol).toStdString());
        shown->widget_label = label;
        // Put back to a symbol that no case selects, so that each choice below is a real change; a
        // combo box does not report picking the entry it already shows.
        shown->symbol_type = QStringLiteral("Reducer");
        show(shown);
        auto* combo = field<QComboBox>(QStringLiteral("P&ID Symbol"), QStringLiteral("Symbol:"));
        ASSERT_NE(combo, nullptr);
        combo->setCurrentText(symbol);
        settle();
        EXPECT_EQ(shown->widget_label, after);
        EXPECT_EQ(shown->symbol_type, Value(symbol));
        EXPECT_EQ(sibling->symbol_type, Value(symbol));
        // Symbol and label may both change, but together they are reported once.
        EXPECT_EQ(changes, 1);
        // The rebuilt form shows the new label and symbol.
        EXPECT_EQ(field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Label:"))->text(), after);
        EXPECT_EQ(field<QComboBox>(QStringLiteral("P&ID Symbol"), QStringLiteral("Symbol:"))->currentText(), symbol);
    }
    // A stored name that is no symbol shows the first and stays stored.
    shown->symbol_type = QStringLiteral("pump");
    show(shown);
    EXPECT_EQ(field<QComboBox>(QStringLiteral("P&ID Symbol"), QStringLiteral("Symbol:"))->currentIndex(), 0);
    EXPECT_EQ(shown->symbol_type, Value("pump"));
    auto* width = field<QSpinBox>(QStringLiteral("P&ID Symbol"), QStringLiteral("Line width:"));
    EXPECT_EQ(width->minimum(), 1);
    EXPECT_EQ(width->maximum(), 12);
}

// Encodes a small one-coloured picture in memory. The same bytes can be written to a file and
// later compared with what the widget has stored.
QByteArray png_bytes(const QColor& c)
{
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(c);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

TEST_F(GraphicsSectionsTest, ImagePictureButtonsGoThroughTheWidgetsDialog)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("valve.png"));
    ASSERT_TRUE(write_file(file, png_bytes(Qt::red)));
    auto* w = make<ImageWidget>();
    show(w);
    QLabel* name = field<QLabel>(QStringLiteral("Image"), QStringLiteral("Default:"));
    QPushButton* browse = button(QStringLiteral("Image"), QStringLiteral("Browse\u2026"));
    QPushButton* clear = button(QStringLiteral("Image"), QStringLiteral("Clear"));
    ASSERT_TRUE(name && browse && clear);

    prompter.answer(widgets::RecordingPrompter::Cancel{});
    browse->click();
    EXPECT_EQ(name->text(), QStringLiteral("No image selected"));
    EXPECT_EQ(prompter.calls().back().title, QStringLiteral("Select Image"));
    EXPECT_EQ(prompter.calls().back().filter, IMAGE_FILTER.toString());

    prompter.answer(file);
    browse->click();
    EXPECT_EQ(name->text(), QStringLiteral("valve.png"));
    EXPECT_FALSE(w->pixmap().isNull());
    // The stored data is the encoded content of the file itself, so the expected value is made
    // from the same bytes that were written.
    EXPECT_EQ(w->image_data, Value(encode_picture(png_bytes(Qt::red))));

    // An unreadable file is reported and changes nothing.
    const std::size_t calls = prompter.calls().size();
    prompter.answer(dir.filePath(QStringLiteral("gone.png")));
    browse->click();
    // Two more calls than before: the file dialog and then the warning. The old picture and its
    // name are still in place.
    ASSERT_EQ(prompter.calls().size(), calls + 2);
    EXPECT_EQ(prompter.calls().back().kind, widgets::PromptKind::Warning);
    EXPECT_EQ(name->text(), QStringLiteral("valve.png"));
    EXPECT_EQ(w->image_name, Value("valve.png"));

    clear->click();
    EXPECT_EQ(name->text(), QStringLiteral("No image selected"));
    EXPECT_TRUE(w->pixmap().isNull());
    EXPECT_TRUE(prompter.mismatches().isEmpty());

    auto* mode = field<QComboBox>(QStringLiteral("Image"), QStringLiteral("Scale mode:"));
    EXPECT_EQ(items(mode), scale_modes());
    mode->setCurrentText(QStringLiteral("Stretch"));
    EXPECT_EQ(w->scale_mode, Value("Stretch"));
}

TEST_F(GraphicsSectionsTest, ImageStateRows)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("open.png"));
    ASSERT_TRUE(write_file(file, png_bytes(Qt::green)));
    auto* w = make<ImageWidget>();
    // The two states are added before the form is built, and get 0 and 1 as their triggers.
    w->add_state();
    w->add_state();
    show(w);
    EXPECT_EQ(state_rows(), (QStringList{"0", "1"}));
    QPushButton* add = button(QStringLiteral("Tag-Driven Images"), QStringLiteral("+ Add Image State"));
    ASSERT_NE(add, nullptr);
    add->click();
    // The rows are read after the event loop has run. The group and the add button found earlier
    // are used again further down, so only the state rows may be replaced.
    settle();
    EXPECT_EQ(state_rows(), (QStringList{"0", "1", "2"}));
    EXPECT_EQ(w->states.size(), 3u);

    // Remove the first: the others move up with their triggers.
    QGroupBox* g = group(QStringLiteral("Tag-Driven Images"));
    QList<QPushButton*> removes;
    for (QPushButton* b : g->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("\u00d7"))
            removes << b;
    }
    ASSERT_EQ(removes.size(), 3);
    removes[0]->click();
    settle();
    EXPECT_EQ(state_rows(), (QStringList{"1", "2"}));
    add->click();
    settle();
    // A new state takes the number of existing states as its trigger. After the removal two are
    // left, so it gets 2 again, and the same trigger twice is allowed.
    EXPECT_EQ(state_rows(), (QStringList{"1", "2", "2"}));

    // Triggers are stored as typed, on Enter or leaving the field.
    QList<QLineEdit*> triggers = g->findChildren<QLineEdit*>();
    ASSERT_EQ(triggers.size(), 3);
    triggers[1]->setText(QStringLiteral(" 7 "));
    // setText() does not count as finishing an edit, so the record still has the old trigger. The
    // signal sent next stores the text with its blanks untrimmed.
    EXPECT_EQ(w->states[1].trigger, Value("2"));
    emit triggers[1]->editingFinished();
    EXPECT_EQ(w->states[1].trigger, Value(" 7 "));

    // A state's picture: only that row's label changes.
    QList<QPushButton*> browses;
    for (QPushButton* b : g->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Browse\u2026"))
            browses << b;
    }
    ASSERT_EQ(browses.size(), 3);
    prompter.answer(file);
    browses[2]->click();
    EXPECT_EQ(w->states[2].image_name, Value("open.png"));
    EXPECT_FALSE(w->state_pixmap(2).isNull());
    QStringList labels;
    // The group has other labels too, so only those showing a file name or the empty text are
    // collected, in row order.
    for (QLabel* l : g->findChildren<QLabel*>()) {
        if (l->text() == QStringLiteral("open.png") || l->text() == QStringLiteral("No image selected"))
            labels << l->text();
    }
    EXPECT_EQ(labels, (QStringList{"No image selected", "No image selected", "open.png"}));
    // A state's picture is separate from the default one, whose label must not follow it.
    EXPECT_EQ(field<QLabel>(QStringLiteral("Image"), QStringLiteral("Default:"))->text(),
              QStringLiteral("No image selected"));
}

}  // namespace
}  // namespace hmi::test
