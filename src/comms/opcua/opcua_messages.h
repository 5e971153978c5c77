// OPC UA service messages: the requests and responses this stack speaks, as
// plain structures that encode and decode in both directions, so the client
// and a server share them.
//
// A message travels as the NodeId of its binary encoding followed by its
// fields; encode_message and decode_message add and check that prefix.
#pragma once

#include "comms/opcua/opcua_binary.h"

#include <variant>

namespace hmi::comms::ua {

// Attribute ids used here.
inline constexpr std::uint32_t ATTRIBUTE_DATA_TYPE = 14;
// Default attribute_id of ReadValueId and WriteValue, so setting just a node_id there addresses
// the node's value.
inline constexpr std::uint32_t ATTRIBUTE_VALUE = 13;
inline constexpr std::uint32_t ATTRIBUTE_NODE_ID = 1;
inline constexpr std::uint32_t ATTRIBUTE_HISTORIZING = 20;

// Policy URIs are identifiers matched as text, not addresses to fetch; a difference in case or a
// trailing slash makes another policy.
inline const QString SECURITY_POLICY_NONE =
    QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#None");
inline const QString TRANSPORT_PROFILE_BINARY =
    QStringLiteral("http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary");

// OPC UA Binary sends an enumeration as a four-byte signed integer, hence the int32_t base here
// and on the enums below. The numbers are part of the protocol and cannot be reordered.
enum class MessageSecurityMode : std::int32_t { Invalid = 0, None = 1, Sign = 2, SignAndEncrypt = 3 };
// Issue asks for a new channel, while Renew asks for a fresh token on the channel that is already
// open.
enum class SecurityTokenRequestType : std::int32_t { Issue = 0, Renew = 1 };
enum class ApplicationType : std::int32_t { Server = 0, Client = 1, ClientAndServer = 2, DiscoveryServer = 3 };
enum class UserTokenType : std::int32_t { Anonymous = 0, UserName = 1, Certificate = 2, IssuedToken = 3 };
// Zero means Source, not "no timestamps", so a field of this type needs an explicit default;
// ReadRequest starts at Neither and the monitored item requests at Both.
enum class TimestampsToReturn : std::int32_t { Source = 0, Server = 1, Both = 2, Neither = 3, Invalid = 4 };

// Opens each request structure below that has an ENCODING_ID, so a server can read the session and
// handle the same way whatever the service.
struct RequestHeader {
    // Takes the authentication_token from CreateSessionResponse, not its session_id; requests sent
    // before a session exists carry a null NodeId.
    NodeId authentication_token;
    DateTime timestamp;
    // Chosen by the client and returned in ResponseHeader::request_handle, which lets a reply be
    // paired with its request.
    std::uint32_t request_handle = 0;
    // Bit mask of the diagnostics wanted in the reply; 0 asks for none.
    std::uint32_t return_diagnostics = 0;
    QString audit_entry_id;
    // Milliseconds the client is prepared to wait; 0 sets no limit.
    std::uint32_t timeout_hint = 0;
    ExtensionObject additional_header;
    // OPC UA Binary carries no field names or tags, so the order in this list must be the
    // standard's order. Two swapped fields would still compile but would no longer agree with
    // other OPC UA software. A field left out of the list shifts the reading of what follows it.
    HMI_UA_FIELDS(authentication_token, timestamp, request_handle, return_diagnostics,
                  audit_entry_id, timeout_hint, additional_header)
    bool operator==(const RequestHeader&) const = default;
};

// Counterpart of RequestHeader and the first field of each response, so the outcome can be checked
// before the service's own fields are used.
struct ResponseHeader {
    DateTime timestamp;
    std::uint32_t request_handle = 0;
    // Result of the call as a whole. Services that work on lists also report a status per entry,
    // so a good value here does not mean that each entry succeeded.
    StatusCode service_result;
    DiagnosticInfo service_diagnostics;
    // Texts shared by the diagnostics of this response; DiagnosticInfo refers to them by index, so
    // entries cannot be reordered or dropped on their own.
    std::vector<QString> string_table;
    ExtensionObject additional_header;
    HMI_UA_FIELDS(timestamp, request_handle, service_result, service_diagnostics, string_table,
                  additional_header)
    bool operator==(const ResponseHeader&) const = default;
};

// Sent in place of the expected response when a whole service call fails. It holds just the
// header, with the reason in service_result.
struct ServiceFault {
    // This and the other ENCODING_ID values are the ids of the binary encoding, which differ from
    // the id of the data type itself. Mixing up the two makes the receiver reject the message.
    static constexpr std::uint32_t ENCODING_ID = 397;
    ResponseHeader response_header;
    HMI_UA_FIELDS(response_header)
    bool operator==(const ServiceFault&) const = default;
};

// --- Secure channel

struct ChannelSecurityToken {
    // Stays the same when the channel is renewed, whereas token_id changes with each new token.
    std::uint32_t channel_id = 0;
    std::uint32_t token_id = 0;
    DateTime created_at;
    // The lifetime the server granted, which may differ from the one requested; renewal has to be
    // timed from this value.
    std::uint32_t revised_lifetime = 0;  // milliseconds
    HMI_UA_FIELDS(channel_id, token_id, created_at, revised_lifetime)
    bool operator==(const ChannelSecurityToken&) const = default;
};

// Serves both for opening a channel and for renewing its token, told apart by request_type. It is
// sent before any session exists.
struct OpenSecureChannelRequest {
    static constexpr std::uint32_t ENCODING_ID = 446;
    RequestHeader request_header;
    std::uint32_t client_protocol_version = 0;
    SecurityTokenRequestType request_type = SecurityTokenRequestType::Issue;
    // Has to fit the security policy in use: None goes with SECURITY_POLICY_NONE, while Sign and
    // SignAndEncrypt need a policy with keys.
    MessageSecurityMode security_mode = MessageSecurityMode::None;
    // Random bytes from which, with server_nonce, the channel's symmetric keys are derived under
    // policies that use them.
    QByteArray client_nonce;
    // Wanted token lifetime in milliseconds; the answer is in
    // ChannelSecurityToken::revised_lifetime.
    std::uint32_t requested_lifetime = 0;
    HMI_UA_FIELDS(request_header, client_protocol_version, request_type, security_mode,
                  client_nonce, requested_lifetime)
    bool operator==(const OpenSecureChannelRequest&) const = default;
};

// Answers both Issue and Renew. The client must take channel_id and token_id from security_token
// and put them on the messages that follow.
struct OpenSecureChannelResponse {
    static constexpr std::uint32_t ENCODING_ID = 449;
    ResponseHeader response_header;
    std::uint32_t server_protocol_version = 0;
    ChannelSecurityToken security_token;
    QByteArray server_nonce;
    HMI_UA_FIELDS(response_header, server_protocol_version, security_token, server_nonce)
    bool operator==(const OpenSecureChannelResponse&) const = default;
};

// Names no channel in its fields, since the channel is identified by the transport header around
// the message.
struct CloseSecureChannelRequest {
    static constexpr std::uint32_t ENCODING_ID = 452;
    RequestHeader request_header;
    HMI_UA_FIELDS(request_header)
    bool operator==(const CloseSecureChannelRequest&) const = default;
};

// Over the OPC UA TCP transport a server closes the connection instead of sending this, so a
// client should not wait for it.
struct CloseSecureChannelResponse {
    static constexpr std::uint32_t ENCODING_ID = 455;
    ResponseHeader response_header;
    HMI_UA_FIELDS(response_header)
    bool operator==(const CloseSecureChannelResponse&) const = default;
};

// --- Discovery

struct ApplicationDescription {
    // Globally unique name of the application instance; with certificates in use it has to match
    // the URI inside the application's certificate.
    QString application_uri;
    QString product_uri;
    LocalizedText application_name;
    // Defaults to Client, so a server that describes itself must set this.
    ApplicationType application_type = ApplicationType::Client;
    QString gateway_server_uri;
    QString discovery_profile_uri;
    std::vector<QString> discovery_urls;
    HMI_UA_FIELDS(application_uri, product_uri, application_name, application_type,
                  gateway_server_uri, discovery_profile_uri, discovery_urls)
    bool operator==(const ApplicationDescription&) const = default;
};

// One way of logging on that an endpoint accepts. A client picks a policy and answers with an
// identity token of the matching kind.
struct UserTokenPolicy {
    // Chosen by the server and echoed in the identity token, for example in
    // AnonymousIdentityToken::policy_id, so that the server knows which policy is meant.
    QString policy_id;
    UserTokenType token_type = UserTokenType::Anonymous;
    QString issued_token_type;
    QString issuer_endpoint_url;
    // Policy used to protect the user's secret; it can differ from the one that protects the
    // channel.
    QString security_policy_uri;
    HMI_UA_FIELDS(policy_id, token_type, issued_token_type, issuer_endpoint_url,
                  security_policy_uri)
    bool operator==(const UserTokenPolicy&) const = default;
};

// One combination of address, security mode, policy and transport. A server reachable in three
// security modes therefore lists three of these, possibly with the same endpoint_url.
struct EndpointDescription {
    QString endpoint_url;
    ApplicationDescription server;
    QByteArray server_certificate;
    MessageSecurityMode security_mode = MessageSecurityMode::None;
    QString security_policy_uri;
    std::vector<UserTokenPolicy> user_identity_tokens;
    // Tells endpoints of different transports apart; TRANSPORT_PROFILE_BINARY is the one for OPC
    // UA TCP with binary encoding.
    QString transport_profile_uri;
    // Ranks the endpoints of one server, higher being stronger. The numbers are relative and say
    // nothing across different servers.
    std::uint8_t security_level = 0;
    HMI_UA_FIELDS(endpoint_url, server, server_certificate, security_mode, security_policy_uri,
                  user_identity_tokens, transport_profile_uri, security_level)
    bool operator==(const EndpointDescription&) const = default;
};

// Works without a session, because a client uses it to find out how it may connect.
struct GetEndpointsRequest {
    static constexpr std::uint32_t ENCODING_ID = 428;
    RequestHeader request_header;
    QString endpoint_url;
    // Languages in order of preference for the localized texts in the answer.
    std::vector<QString> locale_ids;
    // Filter on transport profiles: an empty list asks for endpoints of each transport, otherwise
    // just those with a listed profile are wanted.
    std::vector<QString> profile_uris;
    HMI_UA_FIELDS(request_header, endpoint_url, locale_ids, profile_uris)
    bool operator==(const GetEndpointsRequest&) const = default;
};

struct GetEndpointsResponse {
    static constexpr std::uint32_t ENCODING_ID = 431;
    ResponseHeader response_header;
    std::vector<EndpointDescription> endpoints;
    HMI_UA_FIELDS(response_header, endpoints)
    bool operator==(const GetEndpointsResponse&) const = default;
};

// --- Session

struct SignedSoftwareCertificate {
    QByteArray certificate_data;
    QByteArray signature;
    HMI_UA_FIELDS(certificate_data, signature)
    bool operator==(const SignedSoftwareCertificate&) const = default;
};

// A signature with the URI of the algorithm that made it, since the bytes alone do not tell how to
// check them.
struct SignatureData {
    QString algorithm;
    QByteArray signature;
    HMI_UA_FIELDS(algorithm, signature)
    bool operator==(const SignatureData&) const = default;
};

// First of two steps. The session it creates cannot be used for other services until
// ActivateSessionRequest succeeds on it.
struct CreateSessionRequest {
    static constexpr std::uint32_t ENCODING_ID = 461;
    RequestHeader request_header;
    ApplicationDescription client_description;
    QString server_uri;
    // The address the client used to connect, which lets the server choose the matching endpoints
    // and certificate.
    QString endpoint_url;
    QString session_name;
    // Random bytes the server has to cover in server_signature, which proves that it holds the key
    // of its certificate.
    QByteArray client_nonce;
    QByteArray client_certificate;
    double requested_session_timeout = 0;  // milliseconds
    // Largest response body in bytes that the client accepts; 0 means no limit from its side.
    std::uint32_t max_response_message_size = 0;
    HMI_UA_FIELDS(request_header, client_description, server_uri, endpoint_url, session_name,
                  client_nonce, client_certificate, requested_session_timeout,
                  max_response_message_size)
    bool operator==(const CreateSessionRequest&) const = default;
};

struct CreateSessionResponse {
    static constexpr std::uint32_t ENCODING_ID = 464;
    ResponseHeader response_header;
    // Public name of the session, as seen in server diagnostics. It does not authorise requests.
    NodeId session_id;
    // Secret handle of the session. It goes into the RequestHeader of each later request of this
    // session and should not be logged.
    NodeId authentication_token;
    // Milliseconds without a request after which the server may drop the session. The client must
    // pace its traffic by this value, not by the one it asked for.
    double revised_session_timeout = 0;
    // Needed again in the next step: client_signature in ActivateSessionRequest is computed over
    // the server certificate and this nonce.
    QByteArray server_nonce;
    QByteArray server_certificate;
    // Repeats the endpoints so that a client can compare them with those found by
    // GetEndpointsRequest, which may have been read over an unsecured channel.
    std::vector<EndpointDescription> server_endpoints;
    std::vector<SignedSoftwareCertificate> server_software_certificates;
    SignatureData server_signature;
    // Largest request body in bytes that the server accepts; 0 means no limit.
    std::uint32_t max_request_message_size = 0;
    HMI_UA_FIELDS(response_header, session_id, authentication_token, revised_session_timeout,
                  server_nonce, server_certificate, server_endpoints,
                  server_software_certificates, server_signature, max_request_message_size)
    bool operator==(const CreateSessionResponse&) const = default;
};

// Has an ENCODING_ID although it is not a service message, because make_extension_object needs one
// to wrap it for ActivateSessionRequest::user_identity_token.
struct AnonymousIdentityToken {
    static constexpr std::uint32_t ENCODING_ID = 321;
    QString policy_id;
    HMI_UA_FIELDS(policy_id)
    bool operator==(const AnonymousIdentityToken&) const = default;
};

// Second step after CreateSessionRequest. It can also be sent again later, to change the user or
// to move the session to a new secure channel.
struct ActivateSessionRequest {
    static constexpr std::uint32_t ENCODING_ID = 467;
    RequestHeader request_header;
    SignatureData client_signature;
    std::vector<SignedSoftwareCertificate> client_software_certificates;
    std::vector<QString> locale_ids;
    // An ExtensionObject because the structure depends on the logon kind; for an anonymous user it
    // is make_extension_object(AnonymousIdentityToken).
    ExtensionObject user_identity_token;
    // Proves possession of the key behind a certificate or issued token; anonymous logon has
    // nothing to sign.
    SignatureData user_token_signature;
    HMI_UA_FIELDS(request_header, client_signature, client_software_certificates, locale_ids,
                  user_identity_token, user_token_signature)
    bool operator==(const ActivateSessionRequest&) const = default;
};

struct ActivateSessionResponse {
    static constexpr std::uint32_t ENCODING_ID = 470;
    ResponseHeader response_header;
    // Replaces the nonce from CreateSessionResponse; a later activation of the same session has to
    // sign this one.
    QByteArray server_nonce;
    std::vector<StatusCode> results;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(response_header, server_nonce, results, diagnostic_infos)
    bool operator==(const ActivateSessionResponse&) const = default;
};

struct CloseSessionRequest {
    static constexpr std::uint32_t ENCODING_ID = 473;
    RequestHeader request_header;
    // With true the session's subscriptions end with it. With false they live on until their
    // lifetime runs out, so that another session can take them over.
    bool delete_subscriptions = true;
    HMI_UA_FIELDS(request_header, delete_subscriptions)
    bool operator==(const CloseSessionRequest&) const = default;
};

struct CloseSessionResponse {
    static constexpr std::uint32_t ENCODING_ID = 476;
    ResponseHeader response_header;
    HMI_UA_FIELDS(response_header)
    bool operator==(const CloseSessionResponse&) const = default;
};

// --- Attribute services

struct ReadValueId {
    NodeId node_id;
    // One entry reads one attribute, so reading value and data type of a node takes two entries
    // with the same node_id.
    std::uint32_t attribute_id = ATTRIBUTE_VALUE;
    // Selects part of an array, counted from 0 with both ends included: 2:4 asks for three
    // elements, the third to the fifth.
    QString index_range;
    // Chooses between encodings of a structured value and applies just to the Value attribute.
    QualifiedName data_encoding;
    HMI_UA_FIELDS(node_id, attribute_id, index_range, data_encoding)
    bool operator==(const ReadValueId&) const = default;
};

struct ReadRequest {
    static constexpr std::uint32_t ENCODING_ID = 631;
    RequestHeader request_header;
    // Oldest cached value the client accepts, in milliseconds; 0 asks the server to fetch a fresh
    // value from the source.
    double max_age = 0;
    TimestampsToReturn timestamps_to_return = TimestampsToReturn::Neither;
    std::vector<ReadValueId> nodes_to_read;
    HMI_UA_FIELDS(request_header, max_age, timestamps_to_return, nodes_to_read)
    bool operator==(const ReadRequest&) const = default;
};

// Results come in the order of nodes_to_read and carry no node ids, so the caller must keep its
// request list to match them by index.
struct ReadResponse {
    static constexpr std::uint32_t ENCODING_ID = 634;
    ResponseHeader response_header;
    // Each DataValue has its own status, which has to be checked before the value is used.
    std::vector<DataValue> results;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(response_header, results, diagnostic_infos)
    bool operator==(const ReadResponse&) const = default;
};

struct WriteValue {
    NodeId node_id;
    std::uint32_t attribute_id = ATTRIBUTE_VALUE;
    QString index_range;
    // A DataValue can also carry status and timestamps; a server may refuse a write that sets them
    // if it supports plain values only.
    DataValue value;
    HMI_UA_FIELDS(node_id, attribute_id, index_range, value)
    bool operator==(const WriteValue&) const = default;
};

// Entries are independent: one may fail while its neighbours are written, so this is not a
// transaction.
struct WriteRequest {
    static constexpr std::uint32_t ENCODING_ID = 673;
    RequestHeader request_header;
    std::vector<WriteValue> nodes_to_write;
    HMI_UA_FIELDS(request_header, nodes_to_write)
    bool operator==(const WriteRequest&) const = default;
};

struct WriteResponse {
    static constexpr std::uint32_t ENCODING_ID = 676;
    ResponseHeader response_header;
    // One status per entry of nodes_to_write, in the same order.
    std::vector<StatusCode> results;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(response_header, results, diagnostic_infos)
    bool operator==(const WriteResponse&) const = default;
};

// --- View services

enum class BrowseDirection : std::int32_t { Forward = 0, Inverse = 1, Both = 2, Invalid = 3 };
// The values are single bits so that they can be combined in BrowseDescription::node_class_mask:
// Object and Variable together give 1 + 2 = 3.
enum class NodeClass : std::int32_t {
    Unspecified = 0, Object = 1, Variable = 2, Method = 4, ObjectType = 8, VariableType = 16,
    ReferenceType = 32, DataType = 64, View = 128
};

// Restricts a browse to a view; a null view_id means the whole address space.
struct ViewDescription {
    NodeId view_id;
    DateTime timestamp;
    std::uint32_t view_version = 0;
    HMI_UA_FIELDS(view_id, timestamp, view_version)
    bool operator==(const ViewDescription&) const = default;
};

struct BrowseDescription {
    NodeId node_id;
    BrowseDirection browse_direction = BrowseDirection::Forward;
    // Reference type to follow; a null id follows references of each type.
    NodeId reference_type_id;
    // With true, naming a base reference type also finds the types derived from it, which is
    // usually needed since servers link nodes with the derived ones.
    bool include_subtypes = true;
    // Sum of NodeClass bits to return; 0 applies no filter rather than returning nothing.
    std::uint32_t node_class_mask = 0;
    // 0x3F sets the six low bits, one for each field of ReferenceDescription other than node_id,
    // so by default the server fills them in. Clearing bits makes answers smaller but leaves those
    // fields empty.
    std::uint32_t result_mask = 0x3F;
    HMI_UA_FIELDS(node_id, browse_direction, reference_type_id, include_subtypes, node_class_mask,
                  result_mask)
    bool operator==(const BrowseDescription&) const = default;
};

struct ReferenceDescription {
    NodeId reference_type_id;
    // Direction as seen from the browsed node. It matters when BrowseDirection::Both mixes the two
    // in one list.
    bool is_forward = true;
    // Expanded, because the target may lie in another server; such an id cannot simply be used as
    // a NodeId in a request to this one.
    ExpandedNodeId node_id;
    QualifiedName browse_name;
    LocalizedText display_name;
    NodeClass node_class = NodeClass::Unspecified;
    // Meaningful for objects and variables; other node classes have no type definition and carry a
    // null id.
    ExpandedNodeId type_definition;
    HMI_UA_FIELDS(reference_type_id, is_forward, node_id, browse_name, display_name, node_class,
                  type_definition)
    bool operator==(const ReferenceDescription&) const = default;
};

struct BrowseResult {
    StatusCode status_code;
    // Not empty when the server held back further references. The client passes it to
    // BrowseNextRequest until an empty one comes back; stopping early silently loses nodes.
    QByteArray continuation_point;
    std::vector<ReferenceDescription> references;
    HMI_UA_FIELDS(status_code, continuation_point, references)
    bool operator==(const BrowseResult&) const = default;
};

struct BrowseRequest {
    static constexpr std::uint32_t ENCODING_ID = 527;
    RequestHeader request_header;
    ViewDescription view;
    // Limit per browsed node; 0 leaves the limit to the server, which may still split the answer
    // with a continuation point.
    std::uint32_t requested_max_references_per_node = 0;
    std::vector<BrowseDescription> nodes_to_browse;
    HMI_UA_FIELDS(request_header, view, requested_max_references_per_node, nodes_to_browse)
    bool operator==(const BrowseRequest&) const = default;
};

struct BrowseResponse {
    static constexpr std::uint32_t ENCODING_ID = 530;
    ResponseHeader response_header;
    std::vector<BrowseResult> results;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(response_header, results, diagnostic_infos)
    bool operator==(const BrowseResponse&) const = default;
};

// Continues or abandons browses that a BrowseResult left open. The points belong to the session
// that started the browse.
struct BrowseNextRequest {
    static constexpr std::uint32_t ENCODING_ID = 533;
    RequestHeader request_header;
    // With false the next batch is returned; with true the server just frees the points, and no
    // references come back.
    bool release_continuation_points = false;
    std::vector<QByteArray> continuation_points;
    HMI_UA_FIELDS(request_header, release_continuation_points, continuation_points)
    bool operator==(const BrowseNextRequest&) const = default;
};

// Results line up by index with continuation_points of the request. Each may hold a new point, so
// the loop goes on from here, not from the old one.
struct BrowseNextResponse {
    static constexpr std::uint32_t ENCODING_ID = 536;
    ResponseHeader response_header;
    std::vector<BrowseResult> results;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(response_header, results, diagnostic_infos)
    bool operator==(const BrowseNextResponse&) const = default;
};

// One step of a path: follow a reference of this type, in this direction, to a node with this
// browse name.
struct RelativePathElement {
    NodeId reference_type_id;
    bool is_inverse = false;
    bool include_subtypes = true;
    // The namespace is part of the name, so the same text under another namespace index does not
    // match.
    QualifiedName target_name;
    HMI_UA_FIELDS(reference_type_id, is_inverse, include_subtypes, target_name)
    bool operator==(const RelativePathElement&) const = default;
};

struct RelativePath {
    std::vector<RelativePathElement> elements;
    HMI_UA_FIELDS(elements)
    bool operator==(const RelativePath&) const = default;
};

// The steps are applied one after another from starting_node; each starts at the nodes the
// previous one reached.
struct BrowsePath {
    NodeId starting_node;
    RelativePath relative_path;
    HMI_UA_FIELDS(starting_node, relative_path)
    bool operator==(const BrowsePath&) const = default;
};

struct BrowsePathTarget {
    ExpandedNodeId target_id;
    // Index of the first path element not yet followed, when the path leads into another server.
    // The largest 32-bit value means the whole path was resolved, so a target with a smaller index
    // is not the final node.
    std::uint32_t remaining_path_index = 0xFFFFFFFFu;
    HMI_UA_FIELDS(target_id, remaining_path_index)
    bool operator==(const BrowsePathTarget&) const = default;
};

struct BrowsePathResult {
    StatusCode status_code;
    // Can hold more than one target, since browse names need not be unique below a node.
    std::vector<BrowsePathTarget> targets;
    HMI_UA_FIELDS(status_code, targets)
    bool operator==(const BrowsePathResult&) const = default;
};

// Finds NodeIds from known browse names in one call, where browsing would take a round trip per
// level.
struct TranslateBrowsePathsToNodeIdsRequest {
    static constexpr std::uint32_t ENCODING_ID = 554;
    RequestHeader request_header;
    std::vector<BrowsePath> browse_paths;
    HMI_UA_FIELDS(request_header, browse_paths)
    bool operator==(const TranslateBrowsePathsToNodeIdsRequest&) const = default;
};

struct TranslateBrowsePathsToNodeIdsResponse {
    static constexpr std::uint32_t ENCODING_ID = 557;
    ResponseHeader response_header;
    // One entry per element of browse_paths, in the same order, each with its own status.
    std::vector<BrowsePathResult> results;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(response_header, results, diagnostic_infos)
    bool operator==(const TranslateBrowsePathsToNodeIdsResponse&) const = default;
};

// --- Subscriptions and monitored items

enum class MonitoringMode : std::int32_t { Disabled = 0, Sampling = 1, Reporting = 2 };

// Settings shared by creation and modification of an item. On a modify they replace the old set as
// a whole, so unchanged values have to be sent again.
struct MonitoringParameters {
    // Chosen by the client and returned in MonitoredItemNotification, where it is the sole link
    // from a value to its item; it should be unique within the subscription.
    std::uint32_t client_handle = 0;
    // Milliseconds; 0 asks for the fastest rate the server can manage and a negative value for the
    // subscription's publishing interval.
    double sampling_interval = 0;
    ExtensionObject filter;
    // Values kept between two publishes. With 1 just the latest survives, so faster changes are
    // not seen.
    std::uint32_t queue_size = 1;
    // Decides what a full queue loses. With a size of 3 holding 1, 2, 3 and a new value 4, true
    // leaves 2, 3, 4 and false leaves 1, 2, 4.
    bool discard_oldest = true;
    HMI_UA_FIELDS(client_handle, sampling_interval, filter, queue_size, discard_oldest)
    bool operator==(const MonitoringParameters&) const = default;
};

struct MonitoredItemCreateRequest {
    ReadValueId item_to_monitor;
    // Reporting samples and sends; Sampling fills the queue without sending, and Disabled does
    // neither.
    MonitoringMode monitoring_mode = MonitoringMode::Reporting;
    MonitoringParameters requested_parameters;
    HMI_UA_FIELDS(item_to_monitor, monitoring_mode, requested_parameters)
    bool operator==(const MonitoredItemCreateRequest&) const = default;
};

struct MonitoredItemCreateResult {
    StatusCode status_code;
    // Server's id of the item, needed to modify or delete it. It differs from client_handle, which
    // notifications use, and is valid just when status_code is good.
    std::uint32_t monitored_item_id = 0;
    // The server may adjust rate and queue size, so the values that count are the revised ones,
    // not those requested.
    double revised_sampling_interval = 0;
    std::uint32_t revised_queue_size = 0;
    ExtensionObject filter_result;
    HMI_UA_FIELDS(status_code, monitored_item_id, revised_sampling_interval, revised_queue_size,
                  filter_result)
    bool operator==(const MonitoredItemCreateResult&) const = default;
};

// Adds items to an existing subscription, so CreateSubscriptionResponse has to arrive first to
// supply subscription_id.
struct CreateMonitoredItemsRequest {
    static constexpr std::uint32_t ENCODING_ID = 751;
    RequestHeader request_header;
    std::uint32_t subscription_id = 0;
    TimestampsToReturn timestamps_to_return = TimestampsToReturn::Both;
    std::vector<MonitoredItemCreateRequest> items_to_create;
    HMI_UA_FIELDS(request_header, subscription_id, timestamps_to_return, items_to_create)
    bool operator==(const CreateMonitoredItemsRequest&) const = default;
};

struct CreateMonitoredItemsResponse {
    static constexpr std::uint32_t ENCODING_ID = 754;
    ResponseHeader response_header;
    // In the order of items_to_create. Some items may fail while others are created.
    std::vector<MonitoredItemCreateResult> results;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(response_header, results, diagnostic_infos)
    bool operator==(const CreateMonitoredItemsResponse&) const = default;
};

struct DeleteMonitoredItemsRequest {
    static constexpr std::uint32_t ENCODING_ID = 781;
    RequestHeader request_header;
    std::uint32_t subscription_id = 0;
    // These are the server's monitored_item_id values; sending client handles here would hit other
    // items or none.
    std::vector<std::uint32_t> monitored_item_ids;
    HMI_UA_FIELDS(request_header, subscription_id, monitored_item_ids)
    bool operator==(const DeleteMonitoredItemsRequest&) const = default;
};

struct DeleteMonitoredItemsResponse {
    static constexpr std::uint32_t ENCODING_ID = 784;
    ResponseHeader response_header;
    std::vector<StatusCode> results;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(response_header, results, diagnostic_infos)
    bool operator==(const DeleteMonitoredItemsResponse&) const = default;
};

struct MonitoredItemModifyRequest {
    std::uint32_t monitored_item_id = 0;
    MonitoringParameters requested_parameters;
    HMI_UA_FIELDS(monitored_item_id, requested_parameters)
    bool operator==(const MonitoredItemModifyRequest&) const = default;
};

// Lacks an item id, so an entry is matched to items_to_modify by its position.
struct MonitoredItemModifyResult {
    StatusCode status_code;
    double revised_sampling_interval = 0;
    std::uint32_t revised_queue_size = 0;
    ExtensionObject filter_result;
    HMI_UA_FIELDS(status_code, revised_sampling_interval, revised_queue_size, filter_result)
    bool operator==(const MonitoredItemModifyResult&) const = default;
};

// Changes items in place, which keeps their ids. The monitoring mode is not among the parameters
// and is changed with SetMonitoringModeRequest.
struct ModifyMonitoredItemsRequest {
    static constexpr std::uint32_t ENCODING_ID = 763;
    RequestHeader request_header;
    std::uint32_t subscription_id = 0;
    // Applies to each item in the request, so items that need different timestamps have to go in
    // separate requests.
    TimestampsToReturn timestamps_to_return = TimestampsToReturn::Both;
    std::vector<MonitoredItemModifyRequest> items_to_modify;
    HMI_UA_FIELDS(request_header, subscription_id, timestamps_to_return, items_to_modify)
    bool operator==(const ModifyMonitoredItemsRequest&) const = default;
};

struct ModifyMonitoredItemsResponse {
    static constexpr std::uint32_t ENCODING_ID = 766;
    ResponseHeader response_header;
    std::vector<MonitoredItemModifyResult> results;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(response_header, results, diagnostic_infos)
    bool operator==(const ModifyMonitoredItemsResponse&) const = default;
};

struct SetMonitoringModeRequest {
    static constexpr std::uint32_t ENCODING_ID = 769;
    RequestHeader request_header;
    std::uint32_t subscription_id = 0;
    // One mode for the whole list; items that need different modes take one request per mode.
    MonitoringMode monitoring_mode = MonitoringMode::Reporting;
    std::vector<std::uint32_t> monitored_item_ids;
    HMI_UA_FIELDS(request_header, subscription_id, monitoring_mode, monitored_item_ids)
    bool operator==(const SetMonitoringModeRequest&) const = default;
};

struct SetMonitoringModeResponse {
    static constexpr std::uint32_t ENCODING_ID = 772;
    ResponseHeader response_header;
    std::vector<StatusCode> results;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(response_header, results, diagnostic_infos)
    bool operator==(const SetMonitoringModeResponse&) const = default;
};

// Creates an empty subscription. Data flows after items have been added with
// CreateMonitoredItemsRequest and the client has sent PublishRequests.
struct CreateSubscriptionRequest {
    static constexpr std::uint32_t ENCODING_ID = 787;
    RequestHeader request_header;
    // Milliseconds between publishing cycles; 0 asks for the fastest the server supports. The two
    // counts below are multiples of the interval that results.
    double requested_publishing_interval = 0;
    // Cycles without a PublishRequest from the client after which the server deletes the
    // subscription. At 1000 ms and a count of 30 that is about 30 seconds. It must be at least
    // three times the keep-alive count.
    std::uint32_t requested_lifetime_count = 0;
    // Cycles without data after which an empty message is sent to show that the subscription
    // lives: 10 at 1000 ms gives one about every 10 seconds.
    std::uint32_t requested_max_keep_alive_count = 0;
    // Caps the notifications in one PublishResponse; 0 sets no cap. What is left over is announced
    // by more_notifications.
    std::uint32_t max_notifications_per_publish = 0;
    bool publishing_enabled = true;
    // Decides which subscription is served first when several are due and few PublishRequests are
    // waiting; higher goes first.
    std::uint8_t priority = 0;
    HMI_UA_FIELDS(request_header, requested_publishing_interval, requested_lifetime_count,
                  requested_max_keep_alive_count, max_notifications_per_publish,
                  publishing_enabled, priority)
    bool operator==(const CreateSubscriptionRequest&) const = default;
};

// Timers for a lost connection must be computed from these revised values: revised interval times
// revised keep-alive count is the longest normal silence.
struct CreateSubscriptionResponse {
    static constexpr std::uint32_t ENCODING_ID = 790;
    ResponseHeader response_header;
    std::uint32_t subscription_id = 0;
    double revised_publishing_interval = 0;
    std::uint32_t revised_lifetime_count = 0;
    std::uint32_t revised_max_keep_alive_count = 0;
    HMI_UA_FIELDS(response_header, subscription_id, revised_publishing_interval,
                  revised_lifetime_count, revised_max_keep_alive_count)
    bool operator==(const CreateSubscriptionResponse&) const = default;
};

// Has no publishing_enabled, unlike CreateSubscriptionRequest; that is switched with
// SetPublishingModeRequest. The other settings are sent in full, changed or not.
struct ModifySubscriptionRequest {
    static constexpr std::uint32_t ENCODING_ID = 793;
    RequestHeader request_header;
    std::uint32_t subscription_id = 0;
    double requested_publishing_interval = 0;
    std::uint32_t requested_lifetime_count = 0;
    std::uint32_t requested_max_keep_alive_count = 0;
    std::uint32_t max_notifications_per_publish = 0;
    std::uint8_t priority = 0;
    HMI_UA_FIELDS(request_header, subscription_id, requested_publishing_interval,
                  requested_lifetime_count, requested_max_keep_alive_count,
                  max_notifications_per_publish, priority)
    bool operator==(const ModifySubscriptionRequest&) const = default;
};

// Carries no subscription_id, so the caller has to know from request_handle which subscription the
// revised values belong to.
struct ModifySubscriptionResponse {
    static constexpr std::uint32_t ENCODING_ID = 796;
    ResponseHeader response_header;
    double revised_publishing_interval = 0;
    std::uint32_t revised_lifetime_count = 0;
    std::uint32_t revised_max_keep_alive_count = 0;
    HMI_UA_FIELDS(response_header, revised_publishing_interval, revised_lifetime_count,
                  revised_max_keep_alive_count)
    bool operator==(const ModifySubscriptionResponse&) const = default;
};

struct SetPublishingModeRequest {
    static constexpr std::uint32_t ENCODING_ID = 799;
    RequestHeader request_header;
    // With false the subscription stays alive and its items go on sampling, but data notifications
    // are held back.
    bool publishing_enabled = true;
    std::vector<std::uint32_t> subscription_ids;
    HMI_UA_FIELDS(request_header, publishing_enabled, subscription_ids)
    bool operator==(const SetPublishingModeRequest&) const = default;
};

struct SetPublishingModeResponse {
    static constexpr std::uint32_t ENCODING_ID = 802;
    ResponseHeader response_header;
    std::vector<StatusCode> results;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(response_header, results, diagnostic_infos)
    bool operator==(const SetPublishingModeResponse&) const = default;
};

// Names no node; client_handle leads back to the item the client created with that handle.
struct MonitoredItemNotification {
    std::uint32_t client_handle = 0;
    DataValue value;
    HMI_UA_FIELDS(client_handle, value)
    bool operator==(const MonitoredItemNotification&) const = default;
};

// Travels inside NotificationMessage::notification_data as an ExtensionObject, hence the
// ENCODING_ID without a header; type_id is compared with it to recognise the body.
struct DataChangeNotification {
    static constexpr std::uint32_t ENCODING_ID = 811;
    std::vector<MonitoredItemNotification> monitored_items;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(monitored_items, diagnostic_infos)
    bool operator==(const DataChangeNotification&) const = default;
};

struct NotificationMessage {
    // Counts the messages of one subscription, so that a gap shows a lost message, which
    // RepublishRequest can fetch. It goes from its maximum back to 1, not to 0.
    std::uint32_t sequence_number = 0;
    DateTime publish_time;
    // Empty in a keep-alive message. Its sequence number is then the one the next real message
    // will use, so it must not be acknowledged.
    std::vector<ExtensionObject> notification_data;
    HMI_UA_FIELDS(sequence_number, publish_time, notification_data)
    bool operator==(const NotificationMessage&) const = default;
};

// Tells the server that a message arrived and need not be kept for republishing. The pair is
// needed because each subscription counts on its own.
struct SubscriptionAcknowledgement {
    std::uint32_t subscription_id = 0;
    std::uint32_t sequence_number = 0;
    HMI_UA_FIELDS(subscription_id, sequence_number)
    bool operator==(const SubscriptionAcknowledgement&) const = default;
};

// Names no subscription: the server holds the request until one of the session's subscriptions has
// something to send. Clients keep several outstanding, so that a reply is not delayed by a round
// trip.
struct PublishRequest {
    static constexpr std::uint32_t ENCODING_ID = 826;
    RequestHeader request_header;
    // Acknowledges messages from earlier responses, possibly of several subscriptions; it may be
    // empty.
    std::vector<SubscriptionAcknowledgement> subscription_acknowledgements;
    HMI_UA_FIELDS(request_header, subscription_acknowledgements)
    bool operator==(const PublishRequest&) const = default;
};

struct PublishResponse {
    static constexpr std::uint32_t ENCODING_ID = 829;
    ResponseHeader response_header;
    // Says which subscription is reporting. With several in a session it need not be the one the
    // client expects next.
    std::uint32_t subscription_id = 0;
    // Messages the server still holds for republishing. A missing number that is not in this list
    // can no longer be fetched.
    std::vector<std::uint32_t> available_sequence_numbers;
    // True when data of the same cycle did not fit in this message; the rest needs further
    // PublishRequests.
    bool more_notifications = false;
    NotificationMessage notification_message;
    // Statuses for the acknowledgements in the matching PublishRequest, by position; they say
    // nothing about the notifications.
    std::vector<StatusCode> results;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(response_header, subscription_id, available_sequence_numbers,
                  more_notifications, notification_message, results, diagnostic_infos)
    bool operator==(const PublishResponse&) const = default;
};

// Fetches one lost message by number. It works just while the server still holds that message, so
// it has to be asked for before being acknowledged.
struct RepublishRequest {
    static constexpr std::uint32_t ENCODING_ID = 832;
    RequestHeader request_header;
    std::uint32_t subscription_id = 0;
    std::uint32_t retransmit_sequence_number = 0;
    HMI_UA_FIELDS(request_header, subscription_id, retransmit_sequence_number)
    bool operator==(const RepublishRequest&) const = default;
};

// Returns the stored message in the same form as PublishResponse, so one handler can process both.
struct RepublishResponse {
    static constexpr std::uint32_t ENCODING_ID = 835;
    ResponseHeader response_header;
    NotificationMessage notification_message;
    HMI_UA_FIELDS(response_header, notification_message)
    bool operator==(const RepublishResponse&) const = default;
};

struct DeleteSubscriptionsRequest {
    static constexpr std::uint32_t ENCODING_ID = 847;
    RequestHeader request_header;
    // Deleting a subscription also deletes its monitored items, so their ids become invalid
    // without a separate request.
    std::vector<std::uint32_t> subscription_ids;
    HMI_UA_FIELDS(request_header, subscription_ids)
    bool operator==(const DeleteSubscriptionsRequest&) const = default;
};

struct DeleteSubscriptionsResponse {
    static constexpr std::uint32_t ENCODING_ID = 850;
    ResponseHeader response_header;
    // One status per entry of subscription_ids, in order.
    std::vector<StatusCode> results;
    std::vector<DiagnosticInfo> diagnostic_infos;
    HMI_UA_FIELDS(response_header, results, diagnostic_infos)
    bool operator==(const DeleteSubscriptionsResponse&) const = default;
};

// Every request this stack knows, for a server's dispatch.
using AnyRequest =
    std::variant<OpenSecureChannelRequest, CloseSecureChannelRequest, GetEndpointsRequest,
                 CreateSessionRequest, ActivateSessionRequest, CloseSessionRequest, ReadRequest,
                 WriteRequest, BrowseRequest, BrowseNextRequest,
                 TranslateBrowsePathsToNodeIdsRequest, CreateSubscriptionRequest,
                 ModifySubscriptionRequest, SetPublishingModeRequest, DeleteSubscriptionsRequest,
                 CreateMonitoredItemsRequest, ModifyMonitoredItemsRequest, SetMonitoringModeRequest,
                 DeleteMonitoredItemsRequest, PublishRequest, RepublishRequest>;


// ENCODING_ID marks structures that can stand alone or inside an ExtensionObject. One that appears
// just as a field, such as ReadValueId, lacks it, so encode_message on it does not compile.
template <class T>
concept Message = Structure<T> && requires { T::ENCODING_ID; };

// The encoding NodeId (namespace 0, numeric) followed by the message.
template <Message T>
void encode_message(Writer& w, const T& msg)
{
    // The id has to come first, since the receiver picks the structure from it: a ReadRequest
    // starts with numeric NodeId 631.
    encode(w, NodeId::make_numeric(T::ENCODING_ID));
    encode(w, msg);
}
template <Message T>
QByteArray encode_message(const T& msg)
{
    // This overload owns its Writer and returns the finished bytes; the one above appends to a
    // Writer the caller already has, after whatever it holds.
    Writer w(256);
    encode_message(w, msg);
    return w.take();
}

// Reads the encoding id at the start of a message body; DecodeError when it is
// not a namespace-0 numeric NodeId.
std::uint32_t decode_message_type(Reader& r);

// Decodes a message that must be a T and fill the bytes exactly.
template <Message T>
T decode_message(QByteArrayView bytes, const DecodeLimits& limits = {})
{
    Reader r(bytes, limits);
    // The match is exact. A server that answers a ReadRequest with ServiceFault sends 397 instead
    // of 634, so decode_message<ReadResponse> fails on it. Callers that want the fault's status
    // have to look at the id with decode_message_type first.
    if (decode_message_type(r) != T::ENCODING_ID)
        r.fail("unexpected message type");
    // Continues on the same Reader, which now stands just behind the id.
    T msg{};
    decode(r, msg);
    // Bytes beyond the last field mean the sender used another layout, so the values already read
    // cannot be relied on.
    if (!r.at_end())
        r.fail("trailing bytes");
    return msg;
}

// Decodes any known request (for a server); DecodeError for anything else.
AnyRequest decode_request(QByteArrayView bytes, const DecodeLimits& limits = {});

// An ExtensionObject that carries a structure in its binary encoding.
template <Message T>
ExtensionObject make_extension_object(const T& body)
{
    ExtensionObject e;
    // The receiver finds the type of the body through this id, which is that of the binary
    // encoding and so has to agree with the encoding set below.
    e.type_id = NodeId::make_numeric(T::ENCODING_ID);
    e.encoding = ExtensionObject::Encoding::Binary;
    // Encodes the fields alone. Using encode_message here would put the id inside the body a
    // second time, and the receiver would read it as the first field.
    e.body = encode_to_bytes(body);
    return e;
}

}  // namespace hmi::comms::ua
