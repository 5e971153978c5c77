// The designer's exchange commands on a real tag list: Print read back with
// Poppler, Generate ST into new and existing routines and then run by the
// soft PLC on a virtual clock, and the workbook and L5X handlers against
// fake exchanges.
#include "features/sequence/ui/sequence_designer_dialog.h"
#include "features/sequence/ui/sequence_exchange.h"

#include "core/json.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "logic/bundles/bundle_envelope.h"
#include "logic/engine/sim_clock.h"
#include "logic/sequence/sequence_record.h"
#include "logic/sequence/sequence_routine.h"
#include "project/tag_database.h"
#include "widgets/sequence/sequence_canvas.h"

#include "../../../logic/engine/engine_fixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPageSize>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;
using widgets::PromptCall;
using widgets::PromptKind;
using widgets::RecordingPrompter;
namespace seq = logic::sequence;

// Builds a tag record whose address repeats its name. The address must not be blank: the L5X test
// shows that an entry with an empty plc_address is left out of the exported project.
Value tag(const QString& name, const QString& type = u"BOOL"_s)
{
    return Value(Dict{{u"name"_s, Value(name)}, {u"data_type"_s, Value(type)}, {u"plc_address"_s, Value(name)}});
}

// Holds a window together with the things it works on. The context's callbacks capture this, and
// members are destroyed in reverse order, so window stands last: it goes away while the database,
// prompter and exchange still exist.
struct Designer {
    QTemporaryDir dir;
    TagDatabase db;
    RecordingPrompter prompter;
    // Dict and List are handles onto shared records, so what the window writes into the sequence
    // can be read back from this member, and a change a test makes here reaches the window without
    // reopening it.
    Dict sequence{{u"sequence_id"_s, 1}, {u"name"_s, u"Fill"_s}, {u"steps"_s, List()}};
    List routines;
    // Entries the tag source lists besides the database's (system entries).
    List extra_tags;
    // Fill in the handlers before open(), which hands this to the dialog. A handler left unset
    // shows up as a disabled button.
    SequenceExchange exchange;
    std::vector<std::pair<Dict, bool>> opened_routines;
    std::unique_ptr<SequenceDesignerDialog> window;

    // Call this before two_steps() or anything else that uses window. The routines list is passed
    // as a handle, so a routine that Generate ST appends turns up in the member of the same name.
    void open()
    {
        LogicWindowContext c;
        c.sequences = List{Value(sequence)};
        c.logic_routines = routines;
        // The list is put together afresh at each call, so tags or initial values changed after
        // open() are seen by the next command that asks for tags.
        c.tag_source = [this] {
            List all = db.tags();
            for (const Value& t : extra_tags)
                all.append(t);
            return all;
        };
        c.add_tags = [this](const List& e) { return db.add_tags(e); };
        c.set_tag_initial_value = [this](const QString& n, const Value& v) { return db.set_initial_value(n, v); };
        c.function_blocks = [] { return List{Value(Dict{{u"name"_s, Value(u"FB1"_s)}})}; };
        // Stands in for the routine editor: it notes which record was to be opened and whether it
        // was new, and drops the completion callback, so no test waits on an editor being closed.
        c.open_routine_editor = [this](const Dict& r, bool is_new, std::function<void(bool)>) {
            opened_routines.emplace_back(r, is_new);
        };
        window = std::make_unique<SequenceDesignerDialog>(sequence, c, prompter, nullptr, false, exchange);
        window->show();
    }
    // Step 10 (2 s) goes to step 20, which finishes when Done is on.
    void two_steps()
    {
        // The two added steps get the numbers 10 and 20, and each starts with one transition,
        // which the lines below rely on when they index element 0.
        window->_add_step();
        window->_add_step();
        // Copying the Dict copies the handle and not the record, so the set() calls below change
        // the step inside the sequence. find_step's result is dereferenced unchecked, so the step
        // has to exist.
        Dict s10 = *seq::find_step(Value(sequence), 10);
        s10.set(u"time_secs"_s, Value(2));
        // This transition gets no terms, so nothing but the 2 s dwell holds step 10 back before it
        // moves on to 20.
        s10.get(u"transitions").as_list()[0].as_dict().set(u"target_step"_s, Value(20));
        Dict s20 = *seq::find_step(Value(sequence), 20);
        s20.get(u"transitions").as_list()[0].as_dict().set(
            u"terms"_s, Value(List{Value(Dict{{u"tag1"_s, Value(u"Done"_s)}, {u"opr"_s, Value(u"="_s)},
                                              {u"tag2"_s, Value(u"1"_s)}})}));
        // 9999 is the target that ends the sequence; the PLC run below reads it back as the active
        // step once Done is on.
        s20.get(u"transitions").as_list()[0].as_dict().set(u"target_step"_s, Value(9999));
    }
    // At least one prompt must have been recorded, because back() on an empty container is
    // undefined.
    const PromptCall& last() const { return prompter.calls().back(); }
    // An empty name gives the temporary directory itself, which the L5X test uses as the answer to
    // its folder picker.
    QString path(const QString& name) const { return dir.filePath(name); }
};

// A failed load is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The null pointer still comes back, so callers assert on it before they read pages.
std::unique_ptr<Poppler::Document> read_pdf(const QString& path)
{
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(path);
    EXPECT_TRUE(pdf) << path.toStdString();
    return pdf;
}

TEST(SequenceExchange, PictureDimensionsBecomeThePageInPoints)
{
    QTemporaryDir dir;
    // Pixels become points at 72/96, that is 0.75: 1000 px gives 750 pt. The odd width 1001 gives
    // 750.75 pt, which shows whether the fraction is kept.
    for (const auto& [w, h, pw, ph] : std::vector<std::tuple<int, int, double, double>>{
             {1000, 600, 750.0, 450.0}, {1001, 600, 750.75, 450.0}}) {
        QPixmap picture(w, h);
        // A new pixmap has undefined contents until it is filled.
        picture.fill(Qt::white);
        // The page size keeps the fractional points; the PDF's media box
        // holds whole ones.
        const QSizeF defined = picture_page_size(picture).definitionSize();
        EXPECT_DOUBLE_EQ(defined.width(), pw) << w;
        EXPECT_DOUBLE_EQ(defined.height(), ph) << w;
        EXPECT_EQ(picture_page_size(picture).definitionUnits(), QPageSize::Point);
        const QString file = dir.filePath(QString::number(w) + u".pdf"_s);
        EXPECT_EQ(write_picture_pdf(picture, file), QString());
        std::unique_ptr<Poppler::Document> pdf = read_pdf(file);
        ASSERT_TRUE(pdf);
        ASSERT_EQ(pdf->numPages(), 1);
        const QSizeF size = pdf->page(0)->pageSizeF();
        // Half a point allows for rounding to the nearest whole point but not for cutting off:
        // 750.75 may be stored as 751, while 750 would be 0.75 away and fail.
        EXPECT_NEAR(size.width(), pw, 0.5) << w;
        EXPECT_NEAR(size.height(), ph, 0.5) << w;
    }
    // A file that cannot be opened: said, not "Saved".
    QPixmap picture(10, 10);
    picture.fill(Qt::white);
    // write_picture_pdf returns its error as text, and an empty string means success.
    EXPECT_FALSE(write_picture_pdf(picture, dir.filePath(u"no/such/dir/x.pdf"_s)).isEmpty());
}

TEST(SequenceExchange, PrintSavesTheDiagramAtFullZoomAndRestoresTheView)
{
    Designer d;
    d.open();
    d.two_steps();
    // A zoom other than 100% makes two things visible: whether the printed picture ignores it and
    // whether the view gets it back afterwards.
    d.window->_canvas->set_zoom(1.5);

    // Answers are queued before the click because the prompts come up inside it. This one has no
    // ending, so the handler must add ".pdf" itself, as the saved message checks.
    d.prompter.answer(d.path(u"plan"_s));
    d.window->button(u"\U0001F5A8 Print\u2026"_s)->click();
    const PromptCall& save = d.prompter.calls()[0];
    EXPECT_EQ(save.title, u"Print Sequence"_s);
    EXPECT_EQ(save.text, u"Fill.pdf"_s);
    EXPECT_EQ(save.filter, u"PDF Files (*.pdf)"_s);
    EXPECT_EQ(d.last().text, u"Saved \""_s + d.path(u"plan.pdf"_s) + u"\"."_s);
    EXPECT_DOUBLE_EQ(d.window->_canvas->_zoom, 1.5);

    // The page is the 100% picture, pixel for point at 96 dpi.
    const QImage grab = d.window->_grab_at_full_zoom().toImage().convertToFormat(QImage::Format_RGB32);
    // The grab switches the zoom for a moment too, so it also has to put 1.5 back.
    EXPECT_DOUBLE_EQ(d.window->_canvas->_zoom, 1.5);
    std::unique_ptr<Poppler::Document> pdf = read_pdf(d.path(u"plan.pdf"_s));
    ASSERT_TRUE(pdf);
    const std::unique_ptr<Poppler::Page> page = pdf->page(0);
    // A page 0.75 pt wide per pixel, rendered at 96 dpi, comes back at the picture's own pixel
    // size. That is what makes the pixel-by-pixel comparison below possible.
    EXPECT_NEAR(page->pageSizeF().width(), grab.width() * 0.75, 0.5);
    EXPECT_NEAR(page->pageSizeF().height(), grab.height() * 0.75, 0.5);
    const QImage rendered = page->renderToImage(96, 96).convertToFormat(QImage::Format_RGB32);
    // This has to be an ASSERT: the loop reads both images with the same coordinates and would run
    // outside the smaller one if the sizes differed.
    ASSERT_EQ(rendered.size(), grab.size());
    // A pixel can add up to 765 (three channels of 255), so a 32-bit sum could overflow from about
    // 2.8 million pixels on.
    qint64 diff = 0;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x) {
            const QRgb a = grab.pixel(x, y);
            const QRgb b = rendered.pixel(x, y);
            diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    // The sum divided by pixels and channels is the mean error on the 0 to 255 scale. The limit of
    // 4 accepts small rendering differences instead of asking for identical pixels.
    EXPECT_LT(double(diff) / (grab.width() * grab.height() * 3), 4.0);

    // An ending in another case is kept; an unwritable path is reported.
    d.prompter.answer(d.path(u"Plan.Pdf"_s));
    d.window->_print();
    EXPECT_TRUE(QFile::exists(d.path(u"Plan.Pdf"_s)));
    // The ending is compared without regard to case, so "Plan.Pdf" must not get a second one.
    EXPECT_FALSE(QFile::exists(d.path(u"Plan.Pdf.pdf"_s)));
    d.prompter.answer(d.path(u"no/such/dir/plan"_s));
    d.window->_print();
    EXPECT_EQ(d.last().kind, PromptKind::Critical);
    EXPECT_EQ(d.last().title, u"Print Sequence"_s);
    // The zoom has to be restored on the failing path as well as after a successful save.
    EXPECT_DOUBLE_EQ(d.window->_canvas->_zoom, 1.5);
    // Cancelled: nothing.
    const qsizetype asked = d.prompter.calls().size();
    // An empty path is how a cancelled save picker answers. The count then grows by one, for the
    // picker alone, with no saved or error message after it.
    d.prompter.answer(QString());
    d.window->_print();
    EXPECT_EQ(d.prompter.calls().size(), asked + 1);
}

// The soft PLC running the project's routines as a Run does.
struct Plc {
    logic::VirtualClock clock;
    logic::LogicEngine engine;
    logic::test::TagStore tags;

    // load() returns its messages as a list, and an empty one means the routines were accepted.
    // EXPECT does not stop the test, so a failed load also shows up in later checks.
    explicit Plc(const List& routines) { EXPECT_EQ(engine.load(routines, List()), QStringList{}); }
    void scan(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            // Time moves before the tick, so a scan works with the new time. Each scan is worth
            // 0.1 s, and scan(25) covers 2.5 s.
            clock.advance(0.1);
            engine.tick(tags);
        }
    }
};

TEST(SequenceExchange, GenerateStIntoANewRoutineThenIntoItAgainKeepingHandBindings)
{
    Designer d;
    d.db.set_tags(List{tag(u"Done"_s), tag(u"ActiveStep"_s, u"DINT"_s)});
    // Main starts with an empty source, so the text found there later is exactly what Generate ST
    // put in.
    d.routines.append(Value(Dict{{u"routine_id"_s, Value(1)}, {u"name"_s, Value(u"Main"_s)}, {u"is_main"_s, Value(true)},
                                 {u"enabled"_s, Value(true)}, {u"source"_s, Value(QString())},
                                 {u"var_bindings"_s, Value(Dict())}}));
    d.open();

    // No steps: the generator's message, no picker.
    d.window->button(u"Generate ST\u2026"_s)->click();
    EXPECT_EQ(d.last().title, u"Generate ST"_s);
    EXPECT_EQ(d.last().text, u"Sequence has no steps -- add at least one step before generating ST."_s);
    d.two_steps();

    d.prompter.answer(seq::new_routine_choice());
    d.window->_generate_st();
    const PromptCall& pick = d.last();
    EXPECT_EQ(pick.kind, PromptKind::Item);
    EXPECT_EQ(pick.text, u"Write generated ST into:"_s);
    // The picker offers the existing routines by name, followed by the choice that creates a new
    // one.
    EXPECT_EQ(pick.items, (QStringList{u"Main"_s, seq::new_routine_choice()}));
    ASSERT_EQ(d.routines.size(), 2);
    // This handle points at the record in the list, so the later checks see what the second and
    // third runs do to the same routine.
    Dict fill = d.routines.at(1).as_dict();
    EXPECT_EQ(str(Value(fill), u"name"), u"Fill"_s);
    EXPECT_FALSE(fill.get(u"is_main").truthy());
    EXPECT_TRUE(str(Value(fill), u"source").contains(u"Fill_Step"_s));
    // The new routine takes the next free id after Main's 1, and the sequence remembers it as its
    // linked routine.
    EXPECT_EQ(d.sequence.get(u"linked_routine_id"), Value(2));
    ASSERT_EQ(d.opened_routines.size(), 1u);
    // The editor must get the record itself; edits made to a copy would be lost to the project.
    EXPECT_TRUE(d.opened_routines[0].first.same_object(fill));

    // The user binds the generator's active-step output by hand; the next
    // run into the same routine keeps it, and Main calls it once.
    fill.get(u"var_bindings").as_dict().set(u"Fill_Auto_Seq_Step"_s, Value(u"ActiveStep"_s));
    d.prompter.answer(u"Fill"_s);
    d.window->_generate_st();
    EXPECT_EQ(d.routines.size(), 2);
    EXPECT_EQ(fill.get(u"var_bindings").as_dict().get(u"Fill_Auto_Seq_Step"), Value(u"ActiveStep"_s));
    // Two runs have happened by now, yet Main holds a single CALL line: the second run finds the
    // call and does not add another.
    EXPECT_EQ(str(d.routines.at(0), u"source"), u"CALL Fill;\n"_s);

    // The soft PLC runs Main, which runs the sequence on the clock.
    Plc plc(d.routines);
    plc.scan();
    EXPECT_EQ(plc.tags.values.value(u"ActiveStep"_s), Value(10));
    // 25 scans are 2.5 s, enough for step 10's 2 s. Step 20 then holds, because Done has not been
    // set.
    plc.scan(25);
    EXPECT_EQ(plc.tags.values.value(u"ActiveStep"_s), Value(20));
    plc.tags.values.insert(u"Done"_s, Value(true));
    plc.scan();
    EXPECT_EQ(plc.tags.values.value(u"ActiveStep"_s), Value(9999));

    // A merge whose text does not parse: said under "Generate ST", and the
    // routine keeps its text and bindings.
    const QString before = json_dump_string(Value(fill), -1);
    // Raw ST goes into the generated text, so the doubled := makes the merged routine fail to
    // parse.
    seq::find_step(Value(d.sequence), 10)->set(
        u"on_activate"_s, Value(List{Value(Dict{{u"raw_st"_s, Value(u"Done := := 1"_s)}})}));
    d.prompter.answer(u"Fill"_s);
    d.window->_generate_st();
    EXPECT_EQ(d.last().kind, PromptKind::Critical);
    EXPECT_EQ(d.last().title, u"Generate ST"_s);
    EXPECT_TRUE(d.last().text.startsWith(u"line "_s)) << d.last().text.toStdString();
    EXPECT_EQ(json_dump_string(Value(fill), -1), before);
    // Still two, from the two successful runs: a failed merge does not open the editor.
    EXPECT_EQ(d.opened_routines.size(), 2u);

    // Cancelled picker: nothing written.
    d.prompter.answer(RecordingPrompter::Cancel{});
    d.window->_generate_st();
    EXPECT_EQ(d.routines.size(), 2);
    EXPECT_TRUE(d.prompter.mismatches().isEmpty()) << d.prompter.mismatches().join(u"; "_s).toStdString();
}

// The selector names sequences by id: one deleted since it was filled does
// not shift the others.
TEST(SequenceExchange, TheSelectorPicksBySequenceId)
{
    List sequences;
    for (const auto& [id, name] : std::vector<std::pair<int, QString>>{{1, u"A"_s}, {2, u"B"_s}, {3, u"C"_s}})
        sequences.append(Value(Dict{{u"sequence_id"_s, Value(id)}, {u"name"_s, Value(name)}, {u"steps"_s, Value(List())}}));
    RecordingPrompter prompter;
    QStringList opened;
    LogicWindowContext c;
    c.sequences = sequences;
    c.open_sequence_editor = [&](const Dict& s, QWidget*, std::function<void(bool)>) { opened << str(Value(s), u"name"); };
    // The window is opened on C, the third sequence, so picking B below is a real change of
    // sequence.
    SequenceDesignerDialog window(sequences.at(2).as_dict(), c, prompter);
    window.show();
    // The selector was filled with A, B, C, and the list now holds B, C. Entry 1 of the selector
    // is still B, while index 1 of the list has become C, so looking up by position would open the
    // wrong sequence.
    sequences.remove_at(0);
    window._on_sequence_picked(1);
    EXPECT_EQ(opened, QStringList{u"B"_s});
    // Picking another sequence opens it through the callback and closes this window.
    EXPECT_FALSE(window.isVisible());
}

TEST(SequenceExchange, WithoutExchangesTheirButtonsAreNotAvailable)
{
    Designer d;
    d.open();
    for (const QString& text : {u"Import from Excel\u2026"_s, u"Export to Excel\u2026"_s, u"Export to L5X\u2026"_s})
        EXPECT_FALSE(d.window->button(text)->isEnabled()) << text.toStdString();
    // These two commands do not go through the exchange, so they stay available without it.
    EXPECT_TRUE(d.window->button(u"Generate ST\u2026"_s)->isEnabled());
    EXPECT_TRUE(d.window->button(u"Sync Tag Initial Values"_s)->isEnabled());
}

TEST(SequenceExchange, WorkbookHandlersOverTheirExchange)
{
    Designer d;
    d.db.set_tags(List{tag(u"Tank_Settings_Time.Fast"_s, u"DINT"_s)});
    QStringList read, written;
    // The handlers capture this flag by reference, so one pair of handlers can play both the
    // working and the failing exchange.
    bool fail = false;
    d.exchange.import_excel = [&](const QString& path) {
        read << path;
        if (fail)
            throw std::runtime_error("Could not open workbook: not a zip file");
        Dict s{{u"step_number"_s, Value(5)}, {u"name"_s, Value(u"Fast"_s)}, {u"time_secs"_s, Value(3)},
               {u"time_tag"_s, Value(u"Tank_Settings_Time.Fast"_s)}};
        return Dict{{u"sequence_id"_s, Value()}, {u"name"_s, Value(u"Tank"_s)},
                    {u"start_condition"_s, Value(List())}, {u"steps"_s, Value(List{Value(s)})}};
    };
    d.exchange.export_excel = [&](const Dict& s, const QString& path) {
        if (fail)
            throw std::runtime_error("disk full");
        written << str(Value(s), u"name") + u'@' + path;
    };
    d.open();
    // A step has to exist, or the import would have nothing to replace and no reason to ask.
    d.window->_add_step();

    // Answered No: nothing is read.
    d.prompter.answer(d.path(u"in.xlsx"_s));
    d.prompter.answer(QMessageBox::No);
    d.window->button(u"Import from Excel\u2026"_s)->click();
    EXPECT_EQ(d.last().text, u"This sequence already has steps. Importing will replace them. Continue?"_s);
    EXPECT_TRUE(read.isEmpty());

    // A broken workbook: its message, nothing changed.
    fail = true;
    d.prompter.answer(d.path(u"in.xlsx"_s));
    d.prompter.answer(QMessageBox::Yes);
    d.window->_import_excel();
    EXPECT_EQ(d.last().kind, PromptKind::Critical);
    EXPECT_EQ(d.last().text, u"Could not open workbook: not a zip file"_s);
    EXPECT_EQ(seq::steps_of(Value(d.sequence)).size(), 1);

    fail = false;
    d.prompter.answer(d.path(u"in.xlsx"_s));
    d.prompter.answer(QMessageBox::Yes);
    d.window->_import_excel();
    EXPECT_EQ(d.last().text, u"Imported 1 step(s)."_s);
    EXPECT_EQ(str(Value(d.sequence), u"name"), u"Tank"_s);
    // The card of the step added by hand is gone, and the canvas shows the imported step 5 alone.
    EXPECT_EQ(d.window->_canvas->_cards.keys(), std::vector<std::int64_t>{5});
    // The import also carries step times to their tags: time_secs 3 reaches the tag named by
    // time_tag, stored as the text "3".
    EXPECT_EQ(str(d.db.tags().at(0), u"initial_value"), u"3"_s);
    // The name field and title show the imported name; typing goes on from it.
    EXPECT_EQ(d.window->_e_seq_name->text(), u"Tank"_s);
    EXPECT_EQ(d.window->windowTitle(), u"Sequence Designer \u2014 Tank"_s);
    d.window->_e_seq_name->setFocus();
    d.window->_e_seq_name->end(false);
    QTest::keyClicks(d.window->_e_seq_name, u"2"_s);
    EXPECT_EQ(str(Value(d.sequence), u"name"), u"Tank2"_s);

    // Export: the name proposed, the path used as chosen, failures said.
    d.prompter.answer(d.path(u"out"_s));
    d.window->button(u"Export to Excel\u2026"_s)->click();
    // The last prompt is the result message, so the save picker is the one before it.
    EXPECT_EQ(d.prompter.calls()[d.prompter.calls().size() - 2].text, u"Tank2.xlsx"_s);
    EXPECT_EQ(written, QStringList{u"Tank2@"_s + d.path(u"out"_s)});
    EXPECT_EQ(d.last().text, u"Exported to "_s + d.path(u"out"_s));
    fail = true;
    d.prompter.answer(d.path(u"out"_s));
    d.window->_export_excel();
    EXPECT_EQ(d.last().text, u"Export failed: disk full"_s);
    EXPECT_TRUE(d.prompter.mismatches().isEmpty()) << d.prompter.mismatches().join(u"; "_s).toStdString();
}

TEST(SequenceExchange, L5xHandlerBuildsARoutineProjectForTheExporter)
{
    Designer d;
    d.db.set_tags(List{tag(u"Done"_s)});
    // A system entry without an address never travels.
    d.extra_tags.append(Value(Dict{{u"name"_s, Value(u"Sys"_s)}, {u"plc_address"_s, Value(QString())}}));
    d.routines.append(Value(Dict{{u"routine_id"_s, Value(4)}, {u"name"_s, Value(u"Gen"_s)},
                                 {u"is_main"_s, Value(false)}, {u"source"_s, Value(u"x"_s)},
                                 {u"var_bindings"_s, Value(Dict())}}));
    std::vector<std::pair<Dict, QString>> calls;
    QStringList warnings;
    bool fail = false;
    // The warnings list stays empty throughout, so the warning checked below comes from the
    // handler and not from the exporter.
    d.exchange.export_l5x = [&](const Dict& project, const QString& dir, const QString& name) {
        if (fail)
            throw std::runtime_error("cannot write");
        calls.emplace_back(project, dir + u'/' + name);
        return LogicExportResult{dir + u'/' + name + u".L5X"_s, warnings};
    };
    d.sequence.set(u"name"_s, Value(u"Fill Tank"_s));
    d.open();

    // Without a linked routine the command stops at its message; no folder answer is queued, as
    // none is asked for.
    d.window->button(u"Export to L5X\u2026"_s)->click();
    EXPECT_EQ(d.last().text,
              u"This sequence has no generated ST routine yet -- click \"Generate ST\u2026\" first."_s);
    d.sequence.set(u"linked_routine_id"_s, Value(4));
    // One name for each case: Done has an address, Sys is listed but has none, and Gone is not in
    // the tag list. The last two end up in the same warning.
    d.sequence.set(u"watch_tags"_s, Value(List{Value(u"Done"_s), Value(u"Sys"_s), Value(u"Gone"_s)}));

    d.prompter.answer(d.path(QString()));
    d.window->_export_l5x();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(d.prompter.calls()[d.prompter.calls().size() - 2].title,
              u"Export Sequence to Studio 5000 -- choose a folder"_s);
    EXPECT_TRUE(calls[0].second.endsWith(u"/Fill_Tank"_s)) << calls[0].second.toStdString();
    const Dict& project = calls[0].first;
    EXPECT_EQ(project.keys(), (QStringList{u"tags"_s, u"logic_routines"_s, u"logic_function_blocks"_s}));
    EXPECT_EQ(bundles::tag_names(list_of(Value(project), u"tags")), QStringList{u"Done"_s});
    const Value exported = list_of(Value(project), u"logic_routines").at(0);
    // The exported routine is marked as main so that it can run by itself in its project. The mark
    // goes on a copy, and the designer's own routine keeps is_main false.
    EXPECT_TRUE(exported.as_dict().get(u"is_main").truthy());
    EXPECT_FALSE(d.routines.at(0).as_dict().get(u"is_main").truthy());
    EXPECT_EQ(list_of(Value(project), u"logic_function_blocks").size(), 1);
    EXPECT_EQ(d.last().title, u"Export to L5X -- Completed with Warnings"_s);
    EXPECT_TRUE(d.last().text.endsWith(
        u"1 warning(s) -- review before importing into Studio 5000:\n\n\u2022 2 tag(s) referenced by this "
        "sequence weren't found in the project's tag list (skipped): Sys, Gone"_s))
        << d.last().text.toStdString();

    // Clean: the plain box; an empty name and a leading digit.
    d.sequence.set(u"watch_tags"_s, Value(List()));
    // File names have to be usable as identifiers: an empty name falls back to "Sequence", the
    // blank in "1st Line" becomes an underscore, and its leading digit gets "S_" in front.
    for (const auto& [name, file] : std::vector<std::pair<QString, QString>>{{QString(), u"Sequence"_s},
                                                                             {u"1st Line"_s, u"S_1st_Line"_s}}) {
        d.sequence.set(u"name"_s, Value(name));
        d.prompter.answer(d.path(QString()));
        d.window->_export_l5x();
        EXPECT_TRUE(calls.back().second.endsWith(u'/' + file)) << calls.back().second.toStdString();
        EXPECT_EQ(d.last().title, u"Export to L5X Complete"_s);
    }
    // The exporter's failure.
    fail = true;
    d.prompter.answer(d.path(QString()));
    d.window->_export_l5x();
    EXPECT_EQ(d.last().kind, PromptKind::Critical);
    EXPECT_EQ(d.last().text, u"Export failed:\ncannot write"_s);
    EXPECT_TRUE(d.prompter.mismatches().isEmpty()) << d.prompter.mismatches().join(u"; "_s).toStdString();
}

}  // namespace
}  // namespace hmi
