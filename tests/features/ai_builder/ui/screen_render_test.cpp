// Screens drawn for the model offscreen, the attached pictures it is shown,
// and the bridge that has both done on the GUI thread for the worker.
#include "features/ai_builder/ui/gui_bridge.h"
#include "features/ai_builder/ui/qimage_attachments.h"
#include "features/ai_builder/ui/screen_render.h"

#include "ai_workspace/workspace.h"
#include "brief_import/brief_values.h"
#include "dialogs/prompter.h"
#include "support/test_support.h"
#include "widgets/base/canvas.h"
#include "widgets/types/widget_types.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace hmi::ai_builder::test {
namespace {

using hmi::test::wait_until;
using hmi::test::write_file;

// An opaque rectangle of one colour.
Dict label(int x, int y, const QString& color)
{
    // Full opacity and no border give an area of a single colour that can be probed in the
    // picture. At 100,100 it covers x 100 to 199 and y 100 to 159; the tests look at 110 to 189
    // and 110 to 149, which keeps 10 pixels away from the edges.
    return Dict{{QStringLiteral("type"), QStringLiteral("ShapeWidget")},
                {QStringLiteral("x"), x},
                {QStringLiteral("y"), y},
                {QStringLiteral("w"), 100},
                {QStringLiteral("h"), 60},
                {QStringLiteral("shape_type"), QStringLiteral("Rectangle")},
                {QStringLiteral("fill_color"), color},
                {QStringLiteral("fill_alpha"), 255},
                {QStringLiteral("border_width"), 0}};
}

// A screen without a master gets a null master_id by default.
Dict screen(const QString& name, List widgets, Value master_id = Value())
{
    return Dict{{QStringLiteral("name"), name},
                {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), widgets}}},
                {QStringLiteral("master_id"), master_id}};
}

// The drawn area is columns times zone width by rows times zone height: grid(10, 8, 50, 40) gives
// 500 by 320, to which the header bands are added.
Dict grid(int cols, int rows, int zone_w, int zone_h)
{
    return Dict{{QStringLiteral("zone_cols"), cols},
                {QStringLiteral("zone_rows"), rows},
                {QStringLiteral("zone_w"), zone_w},
                {QStringLiteral("zone_h"), zone_h}};
}

class ScreenRenderTest : public ::testing::Test {
protected:
    void SetUp() override { widgets::register_widget_types(); }
    // No event loop runs between the tests, so canvases waiting for deletion are removed here and
    // do not linger into the next test.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    static QImage draw(const Dict& project, const QString& name)
    {
        // Decodes the PNG as its receiver would. Data that cannot be decoded gives a null image,
        // which the checks of size and colour then reject.
        QImage image = QImage::fromData(render_screen_png(project, name), "PNG");
        return image.convertToFormat(QImage::Format_RGB32);
    }
    // Whether the colour (give or take antialiasing) fills most of the
    // rectangle.
    static bool filled(const QImage& image, const QRect& area, QColor color)
    {
        // A pixel counts when its differences in red, green and blue add up to less than 24:
        // against #ff0000, the colour 250,5,5 is off by 15 and counts. An area of 80 by 40 has
        // 3200 pixels and needs at least 1601 hits, as exactly half is not enough.
        int hits = 0;
        // bottom() and right() of a QRect are the last row and column inside it, hence the
        // comparison with <=.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                hits += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                                    std::abs(c.blue() - color.blue()) < 24
                            ? 1
                            : 0;
            }
        }
        return hits * 2 > area.width() * area.height();
    }
};

TEST_F(ScreenRenderTest, DrawsTheFirstScreenOfThatNameWithItsMasterAndLeavesTheRecordsAlone)
{
    // The two screen names differ only in case. The first is red and has master 7 with a green
    // rectangle, the second is blue and has no master, so the colours tell which one was drawn.
    const Dict project{
        {QStringLiteral("screens"),
         List{screen(QStringLiteral("Main"), List{label(100, 100, QStringLiteral("#ff0000"))}, 7),
              screen(QStringLiteral("MAIN"), List{label(100, 100, QStringLiteral("#0000ff"))})}},
        {QStringLiteral("masters"),
         List{Dict{{QStringLiteral("master_id"), 7},
                   {QStringLiteral("canvas"),
                    Dict{{QStringLiteral("widgets"), List{label(300, 100, QStringLiteral("#00ff00"))}}}}}}},
        {QStringLiteral("screen_grid"), grid(10, 8, 50, 40)}};
    // A deep copy, so that a change made anywhere inside the nested records would show in the
    // comparison at the end.
    const Dict before = project.deep_copy();
    // Both spellings must give the red screen. Even MAIN, which matches the second name exactly,
    // goes to the first one in the list.
    for (const QString& name : {QStringLiteral("MAIN"), QStringLiteral("main")}) {
        const QImage image = draw(project, name);
        // The grid and its header bands, at zoom 1.
        EXPECT_EQ(image.size(), QSize(widgets::ROW_HEADER_W + 500, widgets::COL_HEADER_H + 320)) << name.toStdString();
        EXPECT_TRUE(filled(image, QRect(110, 110, 80, 40), QColor("#ff0000"))) << name.toStdString();
        EXPECT_TRUE(filled(image, QRect(310, 110, 80, 40), QColor("#00ff00"))) << name.toStdString();
    }
    EXPECT_EQ(Value(project), Value(before));

    // A master id no master has, or no master list: drawn without one.
    Dict orphan = project.deep_copy();
    // The screen still refers to master 7 but the list is empty, so the green rectangle has to be
    // missing. Next the list itself is removed, and the screen's own red one must still be drawn.
    orphan.set(QStringLiteral("masters"), List());
    EXPECT_FALSE(filled(draw(orphan, QStringLiteral("Main")), QRect(310, 110, 80, 40), QColor("#00ff00")));
    orphan.remove(QStringLiteral("masters"));
    EXPECT_TRUE(filled(draw(orphan, QStringLiteral("Main")), QRect(110, 110, 80, 40), QColor("#ff0000")));
}

TEST_F(ScreenRenderTest, PicturesWiderThanTheLimitAreScaledToItInProportion)
{
    struct Case {
        int cols;
        int zone_w;
        QSize size;
    };
    // The first case sits on the limit and must not be scaled. In the second, 62 columns of 40
    // make 2480 plus the row header, and the height shrinks by the same factor as the width.
    const Case cases[] = {
        {31, 40, QSize(widgets::ROW_HEADER_W + 1240, widgets::COL_HEADER_H + 200)},  // exactly 1280: kept
        {62, 40, QSize(1280, (widgets::COL_HEADER_H + 200) * 1280 / (widgets::ROW_HEADER_W + 2480))},
    };
    for (const Case& c : cases) {
        const Dict project{{QStringLiteral("screens"), List{screen(QStringLiteral("Wide"), List())}},
                           {QStringLiteral("screen_grid"), grid(c.cols, 5, c.zone_w, 40)}};
        const QImage image = draw(project, QStringLiteral("wide"));
        EXPECT_EQ(image.width(), c.size.width()) << c.cols;
        // The expected height comes from an integer division that drops the fraction, so a picture
        // rounded the other way may differ by one pixel.
        EXPECT_NEAR(image.height(), c.size.height(), 1) << c.cols;
    }
}

TEST_F(ScreenRenderTest, FailuresReachTheCallerAndTheCanvasStillGoes)
{
    const Dict no_grid{{QStringLiteral("screens"), List{screen(QStringLiteral("Main"), List())}}};
    // Caught by hand and not with EXPECT_THROW, because the key named in the error is checked as
    // well.
    try {
        render_screen_png(no_grid, QStringLiteral("Main"));
        ADD_FAILURE() << "drawn without a grid";
    } catch (const brief::BriefKeyError& e) {
        EXPECT_EQ(e.key(), QStringLiteral("screen_grid"));
    }
    EXPECT_THROW(render_screen_png(no_grid, QStringLiteral("Other")), std::invalid_argument);

    // A canvas record that cannot be loaded; the canvas made for it is
    // hidden and deleted all the same.
    Dict broken = screen(QStringLiteral("Main"), List());
    // A number where a record of widgets belongs makes the loading fail after the screen has been
    // found.
    broken.set(QStringLiteral("canvas"), 5);
    const Dict bad{{QStringLiteral("screens"), List{broken}}, {QStringLiteral("screen_grid"), grid(4, 4, 50, 40)}};
    // Looks through all widgets of the application, since the canvas is made inside
    // render_screen_png and the test has no pointer to it.
    const auto canvases = [] {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets())
            n += qobject_cast<widgets::Canvas*>(w) ? 1 : 0;
        return n;
    };
    // The count is compared with this one and not with zero, so canvases that existed earlier do
    // not matter.
    const int before = canvases();
    EXPECT_ANY_THROW(render_screen_png(bad, QStringLiteral("Main")));
    // A canvas given to deleteLater() is still listed until its deletion event has been sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(canvases(), before);
}

TEST(QImageAttachments, ScalesTheLongerSideToTheLimitAndKeepsTheFileSize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QSize file;
        QSize shown;
    };
    // The longer side is brought to 1568 and the fraction of the other side is dropped: 2000 *
    // 1568 / 3000 is 1045.3 and gives 1045, 10 * 1568 / 1569 is 9.99 and gives 9. A side of
    // exactly 1568 stays as it is.
    const Case cases[] = {{QSize(1568, 1000), QSize(1568, 1000)},
                          {QSize(3000, 2000), QSize(1568, 1045)},
                          {QSize(1569, 10), QSize(1568, 9)}};
    const QImageAttachments images;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(c.file.width()));
        QImage image(c.file, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(path, "JPG"));
        // The file is a JPG but the picture comes back as PNG data. Its width and height describe
        // the file, while the data may hold a smaller image.
        const auto picture = images.picture(path, ai_workspace::Workspace::VIEW_MAX_PX);
        ASSERT_TRUE(picture) << c.file.width();
        EXPECT_EQ(QSize(picture->width, picture->height), c.file);
        const QImage shown = QImage::fromData(picture->png, "PNG");
        EXPECT_EQ(shown.size(), c.shown) << c.file.width();
    }
    // A text file with an image's name, and no file at all.
    const QString fake = dir.filePath(QStringLiteral("fake.png"));
    ASSERT_TRUE(write_file(fake, "not a picture"));
    // Unreadable files give an empty result and no exception, so the caller has to test it before
    // use.
    EXPECT_FALSE(images.picture(fake, 100));
    EXPECT_FALSE(images.picture(dir.filePath(QStringLiteral("gone.png")), 100));
}

// The bridge's requests, made from a thread of the test as the worker does.
class GuiBridgeTest : public ::testing::Test {
protected:
    // Runs f on a new thread and returns its result as a future that is already complete. An
    // exception leaving f is kept in the future and thrown again by get(). Since the thread has
    // ended on return, f may capture the caller's local variables by reference.
    template <class F>
    auto on_worker(F f)
    {
        using R = decltype(f());
        // A packaged_task cannot be copied, so the thread's function holds it through a shared
        // pointer.
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        std::future<R> result = task->get_future();
        QThread* thread = QThread::create([task] { (*task)(); });
        thread->start();
        // The GUI thread serves the requests until the worker is done.
        EXPECT_TRUE(wait_until([&] { return thread->isFinished(); }));
        // isFinished() can be true shortly before the thread has fully ended, so it is joined
        // before it is deleted.
        thread->wait();
        delete thread;
        return result;
    }

    QWidget window_;
    widgets::RecordingPrompter prompter_;
};

TEST_F(GuiBridgeTest, QuestionsAreAnsweredFromTheChoiceOrTheUsersOwnText)
{
    GuiBridge bridge(&window_, prompter_);
    using Cancel = widgets::RecordingPrompter::Cancel;
    const QString none = NO_ANSWER.toString();
    struct Case {
        QStringList options;
        std::vector<widgets::RecordingPrompter::Answer> answers;
        QString answer;
    };
    // Each case lists the options, the user's answers in order and the text the model gets. Typed
    // text is passed on with its spaces, but blank text or a cancelled prompt becomes NO_ANSWER.
    // Choosing OWN_ANSWER leads to a second prompt for the text, and in the last case this also
    // holds when the model itself offered that wording as an option.
    const std::vector<Case> cases = {
        {{}, {QStringLiteral("  free text\n")}, QStringLiteral("  free text\n")},
        {{}, {QStringLiteral(" \n ")}, none},
        {{}, {Cancel{}}, none},
        {{"Yes", "No"}, {QStringLiteral("No")}, QStringLiteral("No")},
        {{"Yes", "No"}, {OWN_ANSWER.toString(), QStringLiteral(" mine ")}, QStringLiteral(" mine ")},
        {{"Yes", "No"}, {OWN_ANSWER.toString(), Cancel{}}, none},
        {{"Yes", "No"}, {OWN_ANSWER.toString(), QStringLiteral("  ")}, none},
        {{"Yes", "No"}, {Cancel{}}, none},
        {{"Yes", OWN_ANSWER.toString()}, {OWN_ANSWER.toString(), QStringLiteral("typed")}, QStringLiteral("typed")},
    };
    for (const Case& c : cases) {
        for (const auto& a : c.answers)
            prompter_.answer(a);
        const std::size_t calls = prompter_.calls().size();
        EXPECT_EQ(on_worker([&] { return bridge.ask(QStringLiteral("Which?"), c.options); }).get(), c.answer)
            << c.options.join(u',').toStdString();
        // One prompt for each queued answer: choosing No takes one, choosing OWN_ANSWER and then
        // typing takes two.
        ASSERT_EQ(prompter_.calls().size(), calls + c.answers.size());
        const widgets::PromptCall& first = prompter_.calls()[calls];
        EXPECT_EQ(first.title, ASK_TITLE.toString());
        EXPECT_EQ(first.text, QStringLiteral("Which?"));
        if (!c.options.isEmpty()) {
            // The extra entry is appended at the end even if the options already contain the same
            // text.
            EXPECT_EQ(first.items, c.options + QStringList{OWN_ANSWER.toString()});
        }
    }
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u'\n').toStdString();
}

TEST_F(GuiBridgeTest, ADrawingsErrorIsRaisedOnTheWorkerAndTheNextRequestWorks)
{
    int drawn = 0;
    GuiBridge bridge(&window_, prompter_, [&](const Dict& project, const QString& screen) {
        // The drawing needs widgets, so it has to run on the window's thread although the request
        // comes from the worker.
        EXPECT_TRUE(QThread::currentThread() == window_.thread());
        // Only the first drawing fails, which lets the second request show that the bridge has not
        // kept the error.
        if (++drawn == 1)
            throw ai_workspace::ToolError(QStringLiteral("no canvas for ") + screen);
        return QByteArray("png of ") + project.get(u"name").to_text().toUtf8();
    });
    const Dict project{{QStringLiteral("name"), QStringLiteral("P")}};
    // The error is caught inside the worker's function, which proves that it was carried over from
    // the GUI thread and thrown to the one who asked.
    const QString first = on_worker([&] {
        try {
            bridge.render(project, QStringLiteral("Main"));
        } catch (const ai_workspace::ToolError& e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    }).get();
    EXPECT_EQ(first, QStringLiteral("no canvas for Main"));
    EXPECT_EQ(on_worker([&] { return bridge.render(project, QStringLiteral("Main")); }).get(), "png of P");
}

TEST_F(GuiBridgeTest, ReleasingFailsTheWaitingRequestAndEveryLaterOne)
{
    std::atomic<bool> drawn{false};
    GuiBridge bridge(&window_, prompter_, [&](const Dict&, const QString&) {
        drawn = true;
        return QByteArray("png");
    });
    // Returns the error's text, or a text of its own if the drawing went through, so both outcomes
    // can be compared as strings.
    const auto stopped = [&] {
        try {
            bridge.render(Dict(), QStringLiteral("Main"));
        } catch (const ai_workspace::ToolError& e) {
            return e.message();
        }
        return QStringLiteral("(drawn)");
    };
    // The worker waits on a request the GUI thread has not served yet.
    std::promise<QString> result;
    QThread* thread = QThread::create([&] { result.set_value(stopped()); });
    // The direct connection calls release() on the emitting worker, in the middle of its own
    // request. A queued one would need the GUI thread, which is blocked in the wait below, and the
    // request would go unanswered until the time runs out.
    QObject::connect(&bridge, &GuiBridge::render_requested, &bridge, [&] { bridge.release(); },
                     Qt::DirectConnection);
    thread->start();
    // This wait handles no events on purpose: the drawing asked for stays in the queue until
    // processEvents() below.
    ASSERT_TRUE(thread->wait(10000));
    delete thread;
    EXPECT_EQ(result.get_future().get(), BRIDGE_STOPPED.toString());
    // The queued drawing finds no request and draws nothing.
    QCoreApplication::processEvents();
    // The request was given up before the GUI thread reached it, so the late event must not start
    // a drawing for a caller that has gone.
    EXPECT_FALSE(drawn);
    // Here the GUI thread does serve events, so a bridge that still took requests would return
    // "(drawn)". The release is final.
    EXPECT_EQ(on_worker(stopped).get(), BRIDGE_STOPPED.toString());
}

}  // namespace
}  // namespace hmi::ai_builder::test
