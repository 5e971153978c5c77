/*
 * Reads and writes HMI tags through the provider held in the shared EngineContext or, when there
 * is none, through requests to the tag bridge. Tag calls load the provider afresh, so a driver
 * follows one that is registered or withdrawn later without a new connect. Single reads turn an
 * unknown tag into the same error on both paths. The label project functions keep no state and go
 * to the bridge alone, with reply_object checking what comes back.
 */
#include "features/label_print/core/engine/hmi_tag_driver.h"

#include "features/label_print/core/engine/bridge_client.h"
#include "features/label_print/core/engine/engine_errors.h"

namespace hmi::label {

namespace {

QString unknown_tag(const QString& name)
{
    return QStringLiteral("Unknown HMI tag '") + name + QLatin1Char('\'');
}

List names_list(const QStringList& names)
{
    List out;
    for (const QString& n : names)
        out.append(Value(n));
    return out;
}

// Checks the outer shape only; the keys inside go to the caller as the bridge sent them.
Dict reply_object(const Value& reply)
{
    if (!reply.is_dict())
        throw std::runtime_error("the HMI bridge answered no JSON object");
    return reply.as_dict();
}

}  // namespace

void EngineContext::set_provider(std::function<Value(const QString&)> read,
                                 std::function<void(const QString&, const Value&)> write,
                                 std::function<List()> list_tags)
{
    if (!read) {
        provider_.store(nullptr);
        return;
    }
    // The record is complete before it is stored and is not changed afterwards, so a reader that
    // loaded the earlier one goes on using it through its own shared pointer. Only `read` is
    // tested, so `write` must be given along with it.
    provider_.store(std::make_shared<const LabelTagProvider>(
        LabelTagProvider{std::move(read), std::move(write), std::move(list_tags)}));
}

HmiTagDriver::HmiTagDriver(std::shared_ptr<const EngineContext> context, QString host, int port)
    : PLCDriver(std::move(host), port), context_(std::move(context))
{
}

std::shared_ptr<const LabelTagProvider> HmiTagDriver::provider() const
{
    return context_ ? context_->provider() : nullptr;
}

bool HmiTagDriver::connect()
{
    if (provider()) {
        connected_ = true;
        return true;
    }
    // A failed ping does not throw to the caller, who learns of it from the false return and
    // error_.
    try {
        (void)bridge_request(QStringLiteral("/ping"));
        connected_ = true;
        error_.reset();
    } catch (const std::exception& e) {
        connected_ = false;
        error_ = QString::fromUtf8(e.what());
    }
    return connected_;
}

Value HmiTagDriver::read_tag(const QString& address, const QString& data_type)
{
    (void)data_type;  // values come typed by the HMI
    const QString name = address.trimmed();
    if (name.isEmpty())
        throw InvalidValueError(QStringLiteral("No HMI tag selected"));
    // Holding `p` through the branch keeps the functions alive even if set_provider replaces the
    // record during the call.
    if (const auto p = provider()) {
        try {
            return p->read(name);
        } catch (const NotFoundError&) {
            throw NotFoundError(name, unknown_tag(name));
        }
    }
    try {
        const Value reply =
            bridge_request(QStringLiteral("/read"), Value(Dict{{"names", Value(List{Value(name)})}}));
        const Value values = reply.is_dict() ? reply.as_dict().get(u"values") : Value();
        // With {"values": {"Speed": 12}} the name "Speed" gives 12. A name present with a null
        // value is returned as null; a missing name or a missing map counts as unknown.
        if (!values.is_dict() || !values.as_dict().contains(name))
            throw LookupError(unknown_tag(name));
        return values.as_dict().get(name);
    } catch (const LookupError&) {
        throw NotFoundError(name, unknown_tag(name));
    } catch (const RuntimeError&) {
        // An unknown tag says nothing about the link, so connected_ is cleared here and not in the
        // branch above.
        connected_ = false;
        throw;
    }
}

Dict HmiTagDriver::read_tags(const QStringList& names)
{
    if (provider()) {
        Dict out;
        // read_tag loads the provider again for each name, so if it is withdrawn midway the
        // remaining names go over the bridge. The key is the name as given, while the lookup uses
        // it trimmed.
        for (const QString& n : names)
            out.set(n, read_tag(n));
        return out;
    }
    return reply_object(bridge_request(QStringLiteral("/read"), Value(Dict{{"names", Value(names_list(names))}})));
}

bool HmiTagDriver::write_tag(const QString& address, const Value& value, const QString& data_type)
{
    (void)data_type;
    const QString name = address.trimmed();
    if (const auto p = provider())
        p->write(name, value);
    else
        (void)bridge_request(QStringLiteral("/write"), Value(Dict{{"name", Value(name)}, {"value", value}}));
    return true;
}

Dict list_tags(const EngineContext* context)
{
    const auto p = context ? context->provider() : nullptr;
    // A provider registered without a list function still serves reads and writes, but the listing
    // then comes from the bridge.
    if (p && p->list)
        return Dict{{"project", Value(QString())}, {"tags", Value(p->list())}};
    return reply_object(bridge_request(QStringLiteral("/tags")));
}

Dict get_label_project()
{
    return reply_object(bridge_request(QStringLiteral("/label-project")));
}

Dict send_label_project(const QString& name, const Dict& project)
{
    return reply_object(
        bridge_request(QStringLiteral("/label-project"), Value(Dict{{"name", Value(name)}, {"project", Value(project)}})));
}

Dict remove_label_project()
{
    return reply_object(bridge_request(QStringLiteral("/label-project"), Value(Dict{{"remove", Value(true)}})));
}

}  // namespace hmi::label
