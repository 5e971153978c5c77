// The camera keep-running gate over a camera host that records what it is
// asked: cameras on the shown screen, detached ones and cold starts, every
// camera on one tag in walk order, plain truth, Edit mode, and a session
// without a camera host.
#include "features/background/core/keep_running_gate.h"

#include "core/error_log.h"
#include "project/project_document.h"
#include "runtime/camera_host.h"
#include "runtime/session_connections.h"
#include "runtime/tag_subscriptions.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace hmi {
namespace {

// Feeds tag values straight into the gate and compares, entry by entry, what a fake camera host
// and its fake cameras were asked to do. The host and its cameras append to one shared journal, so
// the order across cameras is checked as well as the calls. The fixture attaches the host, then
// the gate, and only then enters Run mode. Tests clear the journal between steps so that each
// expectation covers one step. The last test runs without the fixture and reads the error log
// instead.
class FakeCamera final : public HostedCamera {
public:
    FakeCamera(QString id, bool detached, QStringList& journal) : id_(std::move(id)), detached_(detached), journal_(journal) {}
    // Public so that a test can force a state such as "connecting"; starting and stopping
    // overwrite it.
    QString status = QStringLiteral("idle");

    QString camera_id() const override { return id_; }
    QObject* camera_object() override { return nullptr; }
    QString camera_status() const override { return status; }
    bool camera_detached() const override { return detached_; }
    void start_camera() override
    {
        journal_.append("start " + id_);
        status = QStringLiteral("live");
    }
    void stop_camera() override
    {
        journal_.append("stop " + id_);
        status = QStringLiteral("idle");
    }
    void release_camera(const QString&) override { journal_.append("release " + id_); }
    QString camera_keep_running_tag() const override { return {}; }
    QString camera_trigger_tag() const override { return QStringLiteral("Trig"); }
    QString camera_select_tag() const override { return QStringLiteral("Sel"); }

private:
    QString id_;
    bool detached_;
    QStringList& journal_;
};

class FakeHost final : public CameraHostPart {
public:
    // Declared before the maps, so it is destroyed after the cameras that hold a reference to it.
    QStringList journal;
    // Cameras placed by show() sit in the first map, cold-started ones in the second; find() looks
    // in the first map first.
    std::map<QString, std::unique_ptr<FakeCamera>> shown, held;

    FakeCamera& show(const QString& id)
    {
        return *(shown[id] = std::make_unique<FakeCamera>(id, false, journal));
    }
    void camera_shown(HostedCamera*) override {}
    void camera_gone(HostedCamera*) override {}
    HostedCamera* find(const QString& id) const override
    {
        if (auto it = shown.find(id); it != shown.end())
            return it->second.get();
        auto it = held.find(id);
        return it == held.end() ? nullptr : it->second.get();
    }
    bool detach(HostedCamera*) override { return false; }
    HostedCamera* take_detached(const QString&) override { return nullptr; }
    void forget_detached(const QString&) override {}
    std::vector<HostedCamera*> detached() const override { return {}; }
    // Reports only cold-started cameras, and gives "Keep" for each one whatever its record says;
    // the trigger and select tags come from the camera itself.
    std::vector<DetachedCameraTags> detached_tags() const override
    {
        std::vector<DetachedCameraTags> out;
        for (const auto& [id, cam] : held)
            out.push_back({id, "Keep", cam->camera_trigger_tag(), cam->camera_select_tag()});
        return out;
    }
    HostedCamera* cold_start(const Dict& record) override
    {
        const QString id = record.get(u"widget_id").to_text();
        // The map owns the instance, and a second cold start with the same id destroys the earlier
        // one.
        auto& cam = held[id] = std::make_unique<FakeCamera>(id, true, journal);
        journal.append("cold " + id);  // registered, then started
        cam->start_camera();
        return cam.get();
    }
    // Journals the request even for an unknown id; the result tells whether a camera was held.
    // Erasing destroys the camera, so pointers from find() or cold_start() end here. The camera's
    // own release_camera() is not called, which is why a release leaves one entry.
    bool release(const QString& id) override
    {
        journal.append("release " + id);
        return held.erase(id) > 0;
    }
    void release_all() override {}
    std::optional<Value> cached_value(const QString&) const override { return std::nullopt; }
    void write_tag(const QString&, const Value&, WriteOrigin) override {}
};

Dict camera(const char* id, const char* tag)
{
    return Dict{{"type", Value("CameraWidget")}, {"widget_id", Value(id)}, {"keep_running_tag", Value(tag)}};
}

class KeepRunning : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProjectDocument doc = blank_project(List());
        // Two cameras share "Keep" to test fan-out, "c" is alone on "Other", and "d" has an empty
        // tag, which must not be watched.
        doc.screens()[0].as_dict().set(
            "canvas", Dict{{"widgets", List{Value(camera("a", "Keep")), Value(camera("b", "Keep")),
                                            Value(camera("c", "Other")), Value(camera("d", ""))}}});
        session_ = std::make_unique<ProjectSession>(std::move(doc));
        // The session takes ownership; the raw pointer is valid only while the session lives. The
        // downcast holds because the part just created is a FakeHost.
        host_ = &static_cast<FakeHost&>(session_->attach<CameraHostPart>(std::make_unique<FakeHost>()));
        gate_ = &KeepRunningGate::attach_to(*session_);
        session_->set_run_mode(true);
    }

    std::unique_ptr<ProjectSession> session_;
    FakeHost* host_ = nullptr;
    KeepRunningGate* gate_ = nullptr;
};

TEST_F(KeepRunning, ColdStartsThenReleasesEveryCameraOnTheTag)
{
    EXPECT_EQ(gate_->watched_tags(), (QSet<QString>{"Keep", "Other"}));
    gate_->on_tag_value("Keep", Value(false));
    EXPECT_TRUE(host_->journal.isEmpty()) << "off without an instance does nothing";

    // Text counts as on when it is not empty, so "0" starts cameras here while the empty text
    // below releases them.
    gate_->on_tag_value("Keep", Value("0"));
    EXPECT_EQ(host_->journal, (QStringList{"cold a", "start a", "cold b", "start b"}))
        << "the text 0 is on; every camera on the tag, in walk order";
    // Both held cameras report "Trig" and "Sel", yet each tag is listed once, after the gate's own
    // tags.
    EXPECT_EQ(session_->connections().subscriptions().service_tags(), (QStringList{"Keep", "Other", "Trig", "Sel"}));
    host_->journal.clear();
    gate_->on_tag_value("Keep", Value(1));
    EXPECT_TRUE(host_->journal.isEmpty()) << "a running camera ignores on";

    gate_->on_tag_value("Keep", Value(""));
    EXPECT_EQ(host_->journal, (QStringList{"release a", "release b"}));
    host_->journal.clear();
    gate_->on_tag_value("Keep", Value(true));
    EXPECT_EQ(host_->journal, (QStringList{"cold a", "start a", "cold b", "start b"})) << "fresh instances";
}

// A camera that find() returns as not detached is started and stopped directly, so the journal
// shows no "cold" or "release" entry.
TEST_F(KeepRunning, ACameraOnTheShownScreenStopsAndStartsInPlace)
{
    FakeCamera& c = host_->show("c");
    gate_->on_tag_value("Other", Value(true));
    gate_->on_tag_value("Other", Value(0));
    EXPECT_EQ(host_->journal, (QStringList{"start c", "stop c"}));
    host_->journal.clear();

    for (const char* status : {"connecting", "error"}) {
        c.status = status;
        gate_->on_tag_value("Other", Value(true));
    }
    EXPECT_TRUE(host_->journal.isEmpty()) << "only an idle camera starts";

    // Back to idle, the state that would allow a start, so that only the mode can hold the camera
    // back.
    c.status = "idle";
    session_->set_run_mode(false);
    gate_->on_tag_value("Other", Value(true));
    gate_->on_tag_value("", Value(true));
    EXPECT_TRUE(host_->journal.isEmpty()) << "Edit mode and an empty name change nothing";
}

TEST_F(KeepRunning, AColdStartOrReleaseSubscribesTheDetachedCamerasTags)
{
    TagRouter& router = session_->router();
    // The baseline: the tag becomes relevant only through the cold start below, with no other call
    // in between to refresh the subscription.
    EXPECT_FALSE(router.is_relevant("Trig"));
    gate_->on_tag_value("Other", Value(true));
    ASSERT_EQ(host_->journal, (QStringList{"cold c", "start c"}));
    EXPECT_TRUE(router.is_relevant("Trig")) << "the detached camera's trigger tag is subscribed at once";
    EXPECT_TRUE(router.is_relevant("Sel"));
}

TEST_F(KeepRunning, EditModeWatchesNothing)
{
    session_->set_run_mode(false);
    EXPECT_TRUE(gate_->watched_tags().isEmpty());
    session_->set_run_mode(true);
    // The same gate watches its tags again without being attached a second time.
    EXPECT_EQ(gate_->watched_tags(), (QSet<QString>{"Keep", "Other"}));
}

TEST(KeepRunningNoHost, ValuesAreIgnored)
{
    QTemporaryDir dir;
    detail::reset_logging_for_tests();
    // Sends the log to this test's own directory, so the count below sees only its messages.
    setup_logging(dir.path(), QStringLiteral("test"));
    ProjectDocument doc = blank_project(List());
    doc.screens()[0].as_dict().set("canvas", Dict{{"widgets", List{Value(camera("a", "Keep"))}}});
    ProjectSession session(std::move(doc));
    KeepRunningGate& gate = KeepRunningGate::attach_to(session);
    session.set_run_mode(true);
    // Three values, on, off and on, must leave a single log line between them.
    gate.on_tag_value("Keep", Value(true));
    gate.on_tag_value("Keep", Value(false));
    gate.on_tag_value("Keep", Value(true));
    // A missing host does not stop the gate from asking for its tag.
    EXPECT_EQ(gate.subscription_tags(), QStringList{"Keep"});
    EXPECT_TRUE(session.connections().subscriptions().service_tags().contains("Keep"));
    const QString log = QString::fromUtf8(test::read_file(dir.filePath(QStringLiteral("error.log"))));
    // The text is already in memory, so logging can be reset before the temporary directory goes
    // away.
    detail::reset_logging_for_tests();
    EXPECT_EQ(log.count("no camera host in this session; keep-running values are ignored"), 1) << log.toStdString();
}

}  // namespace
}  // namespace hmi
