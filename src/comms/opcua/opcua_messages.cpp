/*
 * Turns the raw bytes of a client request into a typed AnyRequest. decode_request puts one Reader
 * over the bytes, takes the encoding id from the front and uses that number to pick the structure.
 * decode_body then continues on the same Reader, so the id has to be read first and just once. An
 * id outside the switch, or a body longer than its structure, ends in Reader::fail.
 */
#include "comms/opcua/opcua_messages.h"

namespace hmi::comms::ua {

std::uint32_t decode_message_type(Reader& r)
{
    NodeId id;
    decode(r, id);
    // Callers compare the bare number, so without this test a NodeId 631 from namespace 2 would
    // pass for a ReadRequest.
    if (id.ns != 0 || id.kind != NodeId::Kind::Numeric)
        r.fail("message type is not a standard encoding id");
    return id.numeric;
}

namespace {

template <class T>
AnyRequest decode_body(Reader& r)
{
    T msg{};
    decode(r, msg);
    // Leftover bytes mean that id and body disagree, so the request is refused rather than
    // accepted in part.
    if (!r.at_end())
        r.fail("trailing bytes");
    return AnyRequest(std::move(msg));
}

}  // namespace

AnyRequest decode_request(QByteArrayView bytes, const DecodeLimits& limits)
{
    Reader r(bytes, limits);
    switch (decode_message_type(r)) {
    // A new request type needs a case here and an entry in AnyRequest; with the case missing it
    // still compiles, and the id falls to default.
    case OpenSecureChannelRequest::ENCODING_ID: return decode_body<OpenSecureChannelRequest>(r);
    case CloseSecureChannelRequest::ENCODING_ID: return decode_body<CloseSecureChannelRequest>(r);
    case GetEndpointsRequest::ENCODING_ID: return decode_body<GetEndpointsRequest>(r);
    case CreateSessionRequest::ENCODING_ID: return decode_body<CreateSessionRequest>(r);
    case ActivateSessionRequest::ENCODING_ID: return decode_body<ActivateSessionRequest>(r);
    case CloseSessionRequest::ENCODING_ID: return decode_body<CloseSessionRequest>(r);
    case ReadRequest::ENCODING_ID: return decode_body<ReadRequest>(r);
    case WriteRequest::ENCODING_ID: return decode_body<WriteRequest>(r);
    case BrowseRequest::ENCODING_ID: return decode_body<BrowseRequest>(r);
    case BrowseNextRequest::ENCODING_ID: return decode_body<BrowseNextRequest>(r);
    case TranslateBrowsePathsToNodeIdsRequest::ENCODING_ID: return decode_body<TranslateBrowsePathsToNodeIdsRequest>(r);
    case CreateSubscriptionRequest::ENCODING_ID: return decode_body<CreateSubscriptionRequest>(r);
    case ModifySubscriptionRequest::ENCODING_ID: return decode_body<ModifySubscriptionRequest>(r);
    case SetPublishingModeRequest::ENCODING_ID: return decode_body<SetPublishingModeRequest>(r);
    case DeleteSubscriptionsRequest::ENCODING_ID: return decode_body<DeleteSubscriptionsRequest>(r);
    case CreateMonitoredItemsRequest::ENCODING_ID: return decode_body<CreateMonitoredItemsRequest>(r);
    case ModifyMonitoredItemsRequest::ENCODING_ID: return decode_body<ModifyMonitoredItemsRequest>(r);
    case SetMonitoringModeRequest::ENCODING_ID: return decode_body<SetMonitoringModeRequest>(r);
    case DeleteMonitoredItemsRequest::ENCODING_ID: return decode_body<DeleteMonitoredItemsRequest>(r);
    case PublishRequest::ENCODING_ID: return decode_body<PublishRequest>(r);
    case RepublishRequest::ENCODING_ID: return decode_body<RepublishRequest>(r);
    default: r.fail("unsupported request type");
    }
}

}  // namespace hmi::comms::ua
