// "Export Pictures for Manual..." in a real window: the mode check, the
// folder choice, the canvas's edits, the wait cursor and the messages.
#include "features/feature_window.h"

#include "features/screen_pictures/ui/screen_pictures_module.h"
#include "runtime/project_session.h"
#include "widgets/base/widget_registry.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace hmi::test {
namespace {

using widgets::PromptKind;

// Adds to the window fixture a temporary folder as the export's destination and a window whose
// exporter can be replaced.
class ExportPicturesTest : public FeatureWindowTest {
protected:
    void TearDown() override
    {
        // No event loop runs between tests, so objects waiting in deleteLater are destroyed here,
        // before the base fixture takes down its own parts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FeatureWindowTest::TearDown();
    }
    // By default the real exporter runs. A test passes its own to watch the call or to make it
    // fail.
    std::unique_ptr<MainWindow> window(PictureExporter exporter = export_pictures)
    {
        return window_with(std::make_unique<ScreenPicturesModule>(std::move(exporter)));
    }
    // The label goes straight onto the live canvas and not into the document, so a test can tell
    // whether the export picks up edits that were not stored yet.
    static void add_label(MainWindow& w, const QString& caption)
    {
        auto widget = widgets::create_widget(u"StaticLabel");
        widget->from_dict(Dict{{QStringLiteral("label"), caption}});
        // release gives up the unique_ptr's ownership; without it the label would be destroyed at
        // the end of this function.
        w._canvas->add_widget(widget.release(), QPoint(200, 100));
    }
    // The labels' captions of a canvas record.
    static QStringList captions(const Value& canvas)
    {
        QStringList out;
        for (const Value& widget : list_of(canvas, u"widgets"))
            out.append(str(widget, u"label"));
        return out;
    }
    // The user picks the parent folder; the command puts "Manual Pictures" inside it.
    QString folder() const { return files_.filePath(QStringLiteral("Manual Pictures")); }

    QTemporaryDir files_;
};

TEST_F(ExportPicturesTest, RunModeAndACancelledChoiceWriteNothing)
{
    auto w = window();
    // The action is looked up by its object name here, while the other tests reach it through the
    // window's member.
    QAction* command = w->action(QStringLiteral("_act_export_manual_pictures"));
    EXPECT_TRUE(command->isEnabled());

    // Never saved: the chooser starts nowhere in particular.
    prompter_.answer(widgets::RecordingPrompter::Cancel{});
    command->trigger();
    // An ASSERT, because the lines below index the list and would read past its end if no prompt
    // had come.
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].kind, PromptKind::ExistingDirectory);
    EXPECT_EQ(prompter_.calls()[0].title, QStringLiteral("Choose where to create the Manual Pictures folder"));
    EXPECT_EQ(prompter_.calls()[0].text, QString());

    // Checking _act_edit leaves edit mode, so checked means Run mode, as the next line confirms.
    w->_act_edit->setChecked(true);
    ASSERT_FALSE(w->_canvas->edit_mode());
    command->trigger();
    // Only one call is added: the refusal comes instead of the folder chooser, so no answer is
    // queued for it.
    ASSERT_EQ(prompter_.calls().size(), 2u);
    EXPECT_EQ(prompter_.calls()[1].kind, PromptKind::Information);
    EXPECT_EQ(prompter_.calls()[1].title, QStringLiteral("Export Pictures for Manual"));
    EXPECT_EQ(prompter_.calls()[1].text, QStringLiteral("Stop Run mode before exporting pictures."));
    w->_act_edit->setChecked(false);
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

TEST_F(ExportPicturesTest, PicturesOfTheCanvasAsEditedAreCountedUnderAWaitCursor)
{
    // -1 stands for "no override cursor", which keeps a missing cursor apart from every real
    // shape.
    int cursor_shape = -1;
    List exported;
    auto w = window([&](const List& screens, const List& masters, const Dict& grid, const List& tags,
                        const List& sequences, const QString& target, const PictureContext& context) {
        cursor_shape = QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1;
        // Lists and Dicts share their records when copied. The deep copy holds what the exporter
        // saw at this moment, whatever happens to the canvas later.
        exported = screens.deep_copy();
        // The real export still runs after the look at the arguments, so the count in the message
        // and the files on disk are real.
        return export_pictures(screens, masters, grid, tags, sequences, target, context);
    });
    const QString project = files_.filePath(QStringLiteral("Line1.hmi"));
    // With a current file the chooser starts in that file's folder; the test before this one shows
    // it starting with an empty path.
    w->_set_current_file(project);
    add_label(*w, QStringLiteral("unsaved"));
    // A sequence with steps gets its diagram.
    w->session().document().set(
        u"sequences", List{Dict{{QStringLiteral("name"), QStringLiteral("Fill")},
                                {QStringLiteral("steps"), List{Dict{{QStringLiteral("step_number"), 10}}}}}});

    prompter_.answer(files_.path());
    w->_act_export_manual_pictures->trigger();
    // One call for the folder chooser and one for the closing message.
    ASSERT_EQ(prompter_.calls().size(), 2u);
    EXPECT_EQ(prompter_.calls()[0].text, files_.path());  // the project's folder
    EXPECT_EQ(prompter_.calls()[1].kind, PromptKind::Information);
    // The count covers both kinds of picture: one screen and one sequence diagram make 2.
    EXPECT_EQ(prompter_.calls()[1].text,
              QStringLiteral("2 picture(s) saved to:\n") + folder());
    EXPECT_EQ(cursor_shape, int(Qt::WaitCursor));
    // The wait cursor has to be taken off again; an override left behind would stay over the whole
    // application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(exported.size(), 1);
    // The caption was put on the canvas only, so finding it here shows that the canvas's edits are
    // stored before the exporter gets the screens.
    EXPECT_EQ(captions(exported[0].as_dict().get(u"canvas")), QStringList{"unsaved"});
    EXPECT_TRUE(QFileInfo(QDir(folder()).filePath(QStringLiteral("Screen 1.png"))).isFile());
    EXPECT_TRUE(QFileInfo(QDir(folder()).filePath(QStringLiteral("Sequence - Fill.png"))).isFile());

    // A master template being edited is exported as the canvas shows it.
    w->session().document().set(u"sequences", List());
    w->session().document().set(
        u"masters", List{Dict{{QStringLiteral("master_id"), 1},
                              {QStringLiteral("name"), QStringLiteral("Frame")},
                              {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), List()}}}}});
    // From here the canvas shows master 1 instead of a screen, so the next label belongs to the
    // template.
    w->_screens_ctl->enter_master_edit(1);
    add_label(*w, QStringLiteral("frame"));
    prompter_.answer(files_.path());
    w->_act_export_manual_pictures->trigger();
    // The master was stored with an empty widget list, so the label can only have come from the
    // canvas during the command.
    EXPECT_EQ(captions(w->session().document().masters()[0].as_dict().get(u"canvas")), QStringList{"frame"});
    // The sequences were emptied above, and a master is no picture of its own, which leaves the
    // one screen.
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("1 picture(s) saved to:\n") + folder());
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

TEST_F(ExportPicturesTest, FailuresAreReportedAndTheCursorIsRestored)
{
    // The folder cannot be made: a file holds its name.
    auto w = window();
    // A plain file at the folder's path makes creating the folder fail without relying on
    // permissions.
    ASSERT_TRUE(write_file(folder(), "x"));
    prompter_.answer(files_.path());
    w->_act_export_manual_pictures->trigger();
    ASSERT_EQ(prompter_.calls().size(), 2u);
    EXPECT_EQ(prompter_.calls()[1].kind, PromptKind::Critical);
    EXPECT_EQ(prompter_.calls()[1].title, QStringLiteral("Export Pictures for Manual"));
    // Only the lead and the path at the end are checked, which leaves the wording between them
    // free.
    EXPECT_TRUE(prompter_.calls()[1].text.startsWith(QStringLiteral("Could not save the pictures:\n")));
    EXPECT_TRUE(prompter_.calls()[1].text.endsWith(folder()));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Any other failure passes on to the command's boundary, the cursor restored.
    auto failing = window([](const List&, const List&, const Dict&, const List&, const List&, const QString&,
                             const PictureContext&) -> PictureExport { throw std::runtime_error("widget broke"); });
    // The replaced exporter throws a plain runtime_error, not the export's own error type. The
    // chooser still comes first, so it needs an answer.
    prompter_.answer(files_.path());
    failing->_act_export_manual_pictures->trigger();
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Critical);
    // The message is the bare text of the exception, without the "Could not save the pictures"
    // lead of the folder failure above.
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("widget broke"));
    // The exception leaves the command halfway, so the cursor has to be restored while the stack
    // unwinds and not only on the normal path.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace hmi::test
