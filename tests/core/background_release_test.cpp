#include "core/background_release.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

#include <memory>
#include <thread>

using namespace hmi;

TEST(BackgroundRelease, DropsWhatNoOneElseHoldsAndLeavesWhatHoldersKeep)
{
    // A tree whose only reference is handed over is gone once the releaser
    // has caught up; a part that a holder kept stays whole and usable.
    const QByteArray text = R"({"screens": [{"name": "A", "widgets": [1, 2, 3]}], "tags": [{"name": "T"}]})";
    Value doc = json_parse(text);
    Dict kept = doc.as_dict().get(u"screens").as_list()[0].as_dict();
    const List tags = doc.as_dict().get(u"tags").as_list();
    release_later(std::move(doc));
    wait_released();
    EXPECT_EQ(json_dump(Value(kept), -1), QByteArray(R"({"name": "A", "widgets": [1, 2, 3]})"));
    kept.set(QStringLiteral("name"), Value("B"));
    EXPECT_EQ(kept.get(u"name"), Value("B"));
    EXPECT_EQ(tags.size(), 1);
    EXPECT_EQ(tags[0].as_dict().get(u"name"), Value("T"));

    // Many documents in a row, each dropped in turn; null is taken too.
    for (int i = 0; i < 50; ++i)
        release_later(json_parse(text));
    release_later(Value());
    wait_released();
}

TEST(BackgroundRelease, DropsOwnedStateOffTheCallersThreadUnlessAnotherHolderKeepsIt)
{
    struct Probe {
        explicit Probe(std::thread::id* on) : dropped_on(on) {}
        std::thread::id* dropped_on;
        ~Probe() { *dropped_on = std::this_thread::get_id(); }
    };
    std::thread::id sole{}, shared{};
    release_later(std::make_shared<Probe>(&sole));
    auto kept = std::make_shared<Probe>(&shared);
    release_later(kept);
    release_later(std::shared_ptr<void>());
    wait_released();
    EXPECT_NE(sole, std::thread::id());
    EXPECT_NE(sole, std::this_thread::get_id());
    EXPECT_EQ(shared, std::thread::id());
    kept.reset();
    EXPECT_EQ(shared, std::this_thread::get_id());
}

#ifdef Q_OS_LINUX
TEST(BackgroundRelease, FreesAsBatchWorkThatNeverPreemptsTheThreadThatHandsOver)
{
    // What is handed over is freed on a thread the scheduler keeps from
    // preempting the thread that woke it: on a busy machine the caller keeps
    // its core for the milliseconds a large tree takes to free.
    struct Probe {
        explicit Probe(int* policy) : policy_on_drop(policy) {}
        int* policy_on_drop;
        ~Probe() { *policy_on_drop = sched_getscheduler(0); }
    };
    int policy = -1;
    release_later(std::make_shared<Probe>(&policy));
    wait_released();
    EXPECT_EQ(policy, SCHED_BATCH);
}
#endif
