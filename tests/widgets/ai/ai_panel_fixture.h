// What the AI panel tests share: our own AI service on loopback with a
// script of replies, one taken per request, and a ledger for the costs.
#pragma once

#include "widgets/ai/ai_chat_panel.h"

#include "../../ai/ai_test_env.h"
#include "ai/claude_tool_worker.h"
#include "core/json.h"
#include "runtime/ai_usage_ledger.h"
#include "support/fake_ai_service.h"
#include "support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace hmi::widgets::ai {

class AiPanelTest : public ::testing::Test {
protected:
    AiPanelTest()
    {
        server.set_script([this](const test::AiRequest&) {
            std::lock_guard lock(mutex_);
            const std::size_t i = next_++;
            test::AiReply r = i < replies_.size() ? replies_[i] : test::message_reply({test::text_block("end")});
            if (hold_.count(i))
                r.hold = true;
            return r;
        });
    }

    // The replies of the next requests, in order (later ones: "end").
    void script(std::vector<test::AiReply> replies)
    {
        std::lock_guard lock(mutex_);
        replies_.insert(replies_.end(), replies.begin(), replies.end());
    }
    // The next request's reply waits for server.release().
    void hold_next(std::optional<test::AiReply> reply = std::nullopt)
    {
        std::lock_guard lock(mutex_);
        if (reply) {
            if (replies_.size() < next_)
                replies_.resize(next_);
            replies_.insert(replies_.begin() + std::ptrdiff_t(next_), *reply);
        }
        hold_.insert(next_);
    }

    AiChatConnection connection()
    {
        return AiChatConnection{service, [l = ledger] { return l; }, QString()};
    }

    // Waits until `requests` requests were answered and the panel is idle
    // again, its last worker gone.
    bool wait_idle(const AiChatPanel& panel, qsizetype requests)
    {
        return test::wait_until([&] {
            return server.answered() >= requests && !panel.busy() && !panel.current_worker();
        });
    }

    List request_messages(std::size_t index) const
    {
        const auto reqs = server.requests();
        return index < reqs.size() ? reqs[index].json().as_dict().get(u"messages").as_list() : List();
    }

    static std::string json(const Value& v) { return json_dump_compact(v).toStdString(); }

    test::TestEnvironment env;
    test::FakeAiService server;
    std::shared_ptr<AiService> service = std::make_shared<AiService>(test::loopback_options(env, server.url()));
    std::shared_ptr<UsageLedger> ledger = std::make_shared<UsageLedger>();

private:
    std::mutex mutex_;
    std::vector<test::AiReply> replies_;
    std::set<std::size_t> hold_;
    std::size_t next_ = 0;
};

}  // namespace hmi::widgets::ai
