// Brief attachments: the look-up by name or saved path, the folder it may
// never leave, and the pictures shown to the model.
#include "brief_folder.h"
#include "plant_project.h"

#include "ai_workspace/workspace_operations.h"
#include "core/record.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

// Runs on the plant project with the filler brief and its folder on disk. Called without `images`
// it passes a null pointer, and the workspace then refuses to view pictures while look-ups by name
// or path still work.
Workspace filler_workspace(std::shared_ptr<const AttachmentImages> images = {})
{
    return Workspace(plant_record(), filler_brief(), {}, {}, brief_folder(), std::move(images));
}

// Gives the message of the ToolError that `call` throws, so the tests can compare the whole text.
// A call that returns normally gives "(not refused)", which equals no expected text; an exception
// of another type passes through and fails the test.
QString refusal(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ToolError& e) {
        return e.message();
    }
    return QStringLiteral("(not refused)");
}

TEST(BriefAttachments, FoundByTrimmedLowerCasedNameOrSavedPath)
{
    const Workspace ws = filler_workspace();
    struct Case {
        const char* given;
        const char* note;  // of the entry found
        const char* file;  // under the brief folder
    };
    // The request is trimmed, lower-cased and has its backslashes turned into slashes before it is
    // compared, so "attachments\PID.png" meets the saved path attachments/pid.png. The path that
    // comes back keeps the saved spelling: "mockup.jpg" gives attachments/Mockup.JPG.
    const Case cases[] = {
        {"P&ID.png", "Process diagram of the filler", "attachments/pid.png"},  // the first of two entries
        {"  p&id.PNG \t", "Process diagram of the filler", "attachments/pid.png"},
        {"attachments\\PID.png", "Process diagram of the filler", "attachments/pid.png"},
        {"attachments/sub/sketch.png", "Hand sketch of the infeed", "attachments/sub/sketch.png"},
        {"mockup.jpg", "", "attachments/Mockup.JPG"},
    };
    // The returned path has its links resolved, so the expected one must start from the canonical
    // folder too.
    const QString folder = QFileInfo(brief_folder()).canonicalFilePath();
    for (const Case& c : cases) {
        const Workspace::Attachment a = ws.attachment(QString::fromUtf8(c.given));
        EXPECT_EQ(str(a.entry, u"note"), QString::fromUtf8(c.note)) << c.given;
        EXPECT_EQ(a.path, folder + u'/' + QString::fromUtf8(c.file)) << c.given;
    }
    // The entry is the brief's own record.
    EXPECT_TRUE(ws.attachment(QStringLiteral("Sketch")).entry.same_object(
        list_of(dict_of(ws.brief, u"attachments"), u"files")[4].as_dict()));
}

TEST(BriefAttachments, RefusesWhatIsNotAListedRegularFileInsideTheFolder)
{
    const Workspace ws = filler_workspace();
    // A path above the folder, a directory and a file that does not exist all end in this one
    // text.
    const QString not_found = QStringLiteral(" not found in the brief folder.");
    struct Case {
        const char* given;
        QString text;
    };
    // The first request equals no name and no saved path, so it ends in the list of names, in
    // brief order with the repeated P&ID.png kept. "Escape" is a listed entry and gets further:
    // its saved path ../plant.hmi is what is refused.
    const Case cases[] = {
        {"attachments/../../plant.hmi",
         QStringLiteral("No attachment 'attachments/../../plant.hmi'. The brief has: P&ID.png, Mockup.JPG, Operator notes, "
                        "Layout.pdf, Sketch, Escape, Folder, Gone, Unsaved.png, Windows copy, P&ID.png.")},
        {"Escape", QStringLiteral("Attachment Escape: file ../plant.hmi") + not_found},
        {"Folder", QStringLiteral("Attachment Folder: file attachments/sub") + not_found},
        {"Gone", QStringLiteral("Attachment Gone: file attachments/gone.png") + not_found},
        // Found by its name, but its saved path keeps the backslash, which
        // names no file here.
        {"windows copy", QStringLiteral("Attachment Windows copy: file attachments\\pid.png") + not_found},
        {"unsaved.png", QStringLiteral("Attachment Unsaved.png: its file is not available here (brief folder unknown, or "
                                       "it was attached without being saved into the brief folder).")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal([&] { ws.attachment(QString::fromUtf8(c.given)); }), c.text) << c.given;

    // Without a brief folder the entry is still found by name, but its saved path cannot be
    // resolved, which gives the same text as an entry that was never saved.
    const Workspace no_folder(plant_record(), filler_brief());
    EXPECT_EQ(refusal([&] { no_folder.attachment(QStringLiteral("Sketch")); }),
              QStringLiteral("Attachment Sketch: its file is not available here (brief folder unknown, or it was "
                             "attached without being saved into the brief folder)."));
    // With an empty brief a null request reads as the empty name, and the list of names becomes
    // "no attachments".
    const Workspace no_brief(plant_record(), Dict(), {}, {}, brief_folder());
    EXPECT_EQ(refusal([&] { no_brief.attachment(Value()); }),
              QStringLiteral("No attachment ''. The brief has: no attachments."));
}

TEST(BriefAttachments, ALinkOrAnAbsolutePathOutOfTheFolderIsRefused)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(QStringLiteral("brief"));
    // The set-up steps are asserted, because a link or file that was not created would also be
    // "not found" and the refusals below would pass for the wrong reason.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    const QString outside = root.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(QFile::copy(brief_folder() + QStringLiteral("/attachments/pid.png"), outside));
    // By its text link.png lies in the folder; only following the link shows that it ends at
    // secret.png beside it.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link.png")));
    // This link points at the parent of the folder, so inner/up/secret.png leaves the folder
    // without a ".." in its path.
    ASSERT_TRUE(QFile::link(root.path(), folder + QStringLiteral("/inner/up")));
    // The one file that must be found, a real copy inside the folder.
    ASSERT_TRUE(QFile::copy(outside, folder + QStringLiteral("/inner/in.png")));
    // A folder reached through a link counts by where it really is.
    ASSERT_TRUE(QFile::link(folder, root.filePath(QStringLiteral("via"))));

    const auto entry = [](const QString& name, const QString& saved) {
        return Dict{{QStringLiteral("name"), name}, {QStringLiteral("saved_path"), saved}};
    };
    // "itself" resolves to the folder, which is no regular file. "inside" has a ".." in its path
    // but never leaves the folder, so a plain search for ".." would refuse it wrongly.
    const Dict brief{{QStringLiteral("attachments"),
                      Dict{{QStringLiteral("files"),
                            List{entry(QStringLiteral("link"), QStringLiteral("link.png")),
                                 entry(QStringLiteral("up"), QStringLiteral("inner/up/secret.png")),
                                 entry(QStringLiteral("absolute"), outside),
                                 entry(QStringLiteral("itself"), QStringLiteral(".")),
                                 entry(QStringLiteral("inside"), QStringLiteral("inner/../inner/in.png"))}}}}};
    // The folder is given as root/via while its files resolve to root/brief. Unless both sides are
    // resolved, even "inside" would count as outside.
    const Workspace ws(plant_record(), brief, {}, {}, root.filePath(QStringLiteral("via")));
    EXPECT_EQ(refusal([&] { ws.attachment(QStringLiteral("link")); }),
              QStringLiteral("Attachment link: file link.png not found in the brief folder."));
    EXPECT_EQ(refusal([&] { ws.attachment(QStringLiteral("up")); }),
              QStringLiteral("Attachment up: file inner/up/secret.png not found in the brief folder."));
    EXPECT_EQ(refusal([&] { ws.attachment(QStringLiteral("absolute")); }),
              QStringLiteral("Attachment absolute: file ") + outside + QStringLiteral(" not found in the brief folder."));
    EXPECT_EQ(refusal([&] { ws.attachment(QStringLiteral("itself")); }),
              QStringLiteral("Attachment itself: file . not found in the brief folder."));
    // The result is the cleaned real path: inner/../inner/in.png becomes inner/in.png, below brief
    // and not below via.
    EXPECT_EQ(ws.attachment(QStringLiteral("inside")).path,
              QFileInfo(folder).canonicalFilePath() + QStringLiteral("/inner/in.png"));
}

TEST(BriefAttachments, ViewedPicturesAndTheirInfo)
{
    // The test keeps its own pointer to the images, since it clears and reads `opened` further
    // down.
    const auto images = std::make_shared<PngHeaderImages>();
    Workspace ws = filler_workspace(images);

    const Workspace::ViewedAttachment viewed = ws.view_attachment(QStringLiteral("p&id.png"));
    // 3000x2000 is brought down to the limit of 1568: 2000 * 1568 / 3000 = 1045.3, cut to 1045.
    EXPECT_EQ(viewed.png, QByteArray("scaled 1568x1045"));
    EXPECT_EQ(viewed.info.keys(), (QStringList{QStringLiteral("name"), QStringLiteral("width"), QStringLiteral("height"),
                                               QStringLiteral("note"), QStringLiteral("use_on_screen")}));
    // The info gives the size of the file itself, not that of the scaled picture sent along.
    EXPECT_EQ(viewed.info.get(u"width"), Value(3000));
    EXPECT_EQ(viewed.info.get(u"height"), Value(2000));
    // The name comes from the brief's entry, not from the lower-case request.
    EXPECT_EQ(viewed.info.get(u"use_on_screen"), Value(QStringLiteral("ImageWidget prop image_attachment: 'P&ID.png'")));

    // An upper-case ending counts; a file without a note gives an empty one.
    const Workspace::ViewedAttachment mockup = ws.view_attachment(QStringLiteral("Mockup.JPG"));
    // The attachment is a .JPG, yet the viewed bytes begin with the PNG signature.
    EXPECT_TRUE(mockup.png.startsWith("\x89PNG"));
    EXPECT_EQ(mockup.info.get(u"note"), Value(QString()));

    // Through the operation table the picture travels with its info.
    const OperationResult row = call_operation(ws, u"view_attachment", Dict{{QStringLiteral("name"), QStringLiteral("sketch")}});
    // Asserted, because std::get on another alternative would throw.
    ASSERT_TRUE(std::holds_alternative<Workspace::ViewedAttachment>(row));
    EXPECT_EQ(std::get<Workspace::ViewedAttachment>(row).png, QByteArray("scaled 1568x9"));

    // Cleared so that the check below counts only what Layout.pdf opens: the ending is refused
    // before a file is touched.
    images->opened.clear();
    EXPECT_EQ(refusal([&] { ws.view_attachment(QStringLiteral("Layout.pdf")); }),
              QStringLiteral("Layout.pdf is not an image (.png, .jpg, .jpeg, .bmp, .gif); only images can be viewed."));
    EXPECT_TRUE(images->opened.isEmpty());
    EXPECT_EQ(refusal([&] { ws.view_attachment(QStringLiteral("Operator notes")); }),
              QStringLiteral("Operator notes: the image could not be read."));

    // No images were handed over, so even a listed picture that exists is refused.
    const Workspace blind = filler_workspace();
    EXPECT_EQ(refusal([&] { blind.view_attachment(QStringLiteral("Sketch")); }),
              QStringLiteral("Image viewing is not available here."));
}

TEST(BriefAttachments, ViewSizeKeepsTheAspectAndRoundsDown)
{
    struct Case {
        QSize in;
        QSize out;
    };
    // The longer side is brought to 1568 and the other cut, not rounded: 10 * 1568 / 1569 = 9.99
    // gives 9. A size already within the limit stays as it is, and 1x1 is not enlarged.
    const Case cases[] = {
        {{1568, 1000}, {1568, 1000}}, {{3000, 2000}, {1568, 1045}}, {{1569, 10}, {1568, 9}},
        {{10, 1569}, {9, 1568}},      {{1, 1}, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view_size(c.in, Workspace::VIEW_MAX_PX), c.out) << c.in.width() << "x" << c.in.height();
}

}  // namespace
}  // namespace hmi::ai_workspace::test
