// The catalogue's tables: every message and reply the watch reads and the records inside them.
#include "sim/protocol/protocol_catalogue.h"

#include "core/protocol_names.h"

namespace kestrava::sim::protocol {
namespace {

using R = Reading;
using N = Need;
namespace k = names;

// ---- Records ----

constexpr Field kWorksiteAddressFields[] = {
    {.key = k::kCity, .need = N::kRequired, .missing = "the order rows show \"N/A\" for the city"},
    {.key = k::kState,
     .need = N::kRequired,
     .missing = "the order rows show \"N/A\" for the state"},
};
// The table of a nested record stands above the one that points to it, because a field's shape is
// the address of a constant already declared. The constants live as long as the program, so the
// spans and pointers between the tables stay valid.
constexpr Shape kWorksiteAddress{"worksite address", kWorksiteAddressFields};

// The checker compares these texts exactly, so a state in other letter case counts as unknown. A
// state added here stops being reported, so the watch must handle it as well.
constexpr std::string_view kActions[] = {k::kUnactioned, k::kAccepted,  k::kRejected, k::kStarted,
                                         k::kStopped,    k::kCompleted, k::kReleased};

// The two number fields carry their own kindEffect because the general account, that a number is
// shown as its digits, leaves out the failed match. A number 1001 in either therefore gives a
// "kind" finding with the text below. Fields without a need are checked only when present: a
// missing promise date is no finding, a malformed one is.
constexpr Field kServiceOrderFields[] = {
    {.key = k::kServiceOrderNo,
     .need = N::kRequired,
     .missing = "the segment shows \"N/A\" as its number, and the watch cannot tell it apart from "
                "other segments when their states change",
     .kindEffect = "it is shown as its digits, but the watch matches segments by text, so it never "
                   "finds this one again when states change"},
    {.key = k::kServiceOrderSegmentNo,
     .need = N::kRequired,
     .missing = "the segment shows \"N/A\" as its number, and the watch cannot tell it apart from "
                "other segments when their states change",
     .kindEffect = "it is shown as its digits, but the watch matches segments by text, so it never "
                   "finds this one again when states change"},
    {.key = k::kAction,
     .need = N::kRequired,
     .missing = "the row has no state colour and the details keep Accept and Reject as laid out",
     .values = kActions,
     .otherValue = "the watch knows no such state: the row has no state colour and the details "
                   "keep Accept and Reject as laid out"},
    {.key = k::kIsSegmentStarted,
     .reading = R::kBoolean,
     .need = N::kRequired,
     .missing = "reads as false: the details offer Start rather than Stop"},
    {.key = k::kServiceOrderStatus},
    {.key = k::kEstimatedStartTime,
     .reading = R::kTimestamp,
     .need = N::kRequired,
     .missing = "the watch cannot place the segment in time, so segments planned at the same time "
                "are not updated when it starts or stops"},
    {.key = k::kEstimatedEndTime,
     .reading = R::kTimestamp,
     .need = N::kRequired,
     .missing = "the watch cannot place the segment in time, so segments planned at the same time "
                "are not updated when it starts or stops"},
    {.key = k::kEstimatedStartTimeString,
     .reading = R::kShownDateTime,
     .need = N::kRequired,
     .missing = "the planned start shows \"N/A\""},
    {.key = k::kEstimatedEndTimeString,
     .reading = R::kShownDateTime,
     .need = N::kRequired,
     .missing = "the planned end shows \"N/A\""},
    {.key = k::kPromiseDate, .reading = R::kPromiseDate},
    {.key = k::kJobDescription, .need = N::kRequired, .missing = "the job shows \"N/A\""},
    {.key = k::kModelDescription, .need = N::kRequired, .missing = "the model shows \"N/A\""},
    {.key = k::kCustomer, .need = N::kRequired, .missing = "the details show \"N/A\" as customer"},
    {.key = k::kWorksiteAddress,
     .reading = R::kRecord,
     .need = N::kRequired,
     .missing = "the order rows show \"N/A, N/A\" as the place",
     .shape = &kWorksiteAddress},
    {.key = k::kDisplayWorksiteAddress,
     .need = N::kRequired,
     .missing = "the details show \"N/A\" as the address and the worksite map has nothing to look "
                "up"},
};
constexpr Shape kServiceOrder{"service order record", kServiceOrderFields};

// The first record of a page also says how many records there are in all pages.
constexpr Field kPageHeadFields[] = {
    {.key = k::kTotalRecords,
     .reading = R::kCount,
     .need = N::kRequired,
     .missing = "the list shows \"N/A\" as the count and offers no next page"},
};
// This shape is applied to a record that is also walked as a service order, so it lists only what
// the first record holds in addition.
constexpr Shape kPageHead{"first record of a page", kPageHeadFields};

// Both keys have a silent fallback on the watch, false and 0, so nothing on its screen says that
// they are missing. That is why they are required here.
constexpr Field kEmployeeFields[] = {
    {.key = k::kIsClockedIn,
     .reading = R::kBoolean,
     .need = N::kRequired,
     .missing = "reads as false: the menu offers Clock In and the details refuse Start"},
    {.key = k::kTimeZoneOffset,
     .reading = R::kNumber,
     .need = N::kRequired,
     .missing = "reads as 0: planned times are taken as UTC when segments are compared"},
};
constexpr Shape kEmployee{"employee record", kEmployeeFields};

// "1" or "2" allow starting segments from the watch; any other text forbids it, as the phone means.
constexpr std::string_view kCanActivate[] = {"1", "2"};
// There is no otherValue, so a text such as "0" passes. The values still serve a value that is not
// text: the number 1 is reported as never equal to "1" or "2".
constexpr Field kSettingsFields[] = {
    {.key = k::kCanActivateSegment, .values = kCanActivate},
};
constexpr Shape kSettings{"settings record", kSettingsFields};

// Required means that the key is there, not that it holds something: an empty string passes
// without a finding, while a missing key is reported.
constexpr Field kSegmentTextFields[] = {
    {.key = k::kComplaintText,
     .need = N::kRequired,
     .missing = "the complaint opens empty and is sent back empty"},
    {.key = k::kCauseText,
     .need = N::kRequired,
     .missing = "the cause opens empty and is sent back empty"},
    {.key = k::kCorrectionText,
     .need = N::kRequired,
     .missing = "the correction opens empty and is sent back empty"},
    {.key = k::kCoverageText,
     .need = N::kRequired,
     .missing = "the coverage opens empty and is sent back empty"},
    {.key = k::kGeneralText,
     .need = N::kRequired,
     .missing = "the general note opens empty and is sent back empty"},
};
constexpr Shape kSegmentTexts{"segment text record", kSegmentTextFields};

// Conditions and fields hold only spans, so even a single text needs a named array that outlives
// them.
constexpr std::string_view kDetailServiceCalls[] = {k::kStartSegment};
constexpr std::string_view kOneButton[] = {"1"};

// Another button text passes, since no otherValue is given, but the number 1 is reported because
// it never equals the text "1". The last two keys are optional one by one; that at least one of
// them names a known alert is left to the routes of the shape.
constexpr Field kAlertFields[] = {
    {.key = k::kTitle, .need = N::kRequired, .missing = "the alert has no title"},
    {.key = k::kMessage, .need = N::kRequired, .missing = "the alert has no message"},
    {.key = k::kButtons,
     .need = N::kRequired,
     .missing = "the alert shows two buttons",
     .values = kOneButton},
    {.key = k::kServiceCall},
    {.key = k::kAction},
};
// One condition that holds is enough. The same key stands twice so that the service calls of the
// menu and those of the details can stay separate lists.
constexpr Condition kAlertRoutes[] = {
    {k::kServiceCall, kMenuAlertServiceCalls},
    {k::kServiceCall, kDetailServiceCalls},
    {k::kAction, kDetailAlertActions},
};
// An alert that no route accepts gets one "unrouted" finding, and its fields are still walked, so
// a missing title is reported beside it.
constexpr Shape kAlert{.name = "alert description",
                       .fields = kAlertFields,
                       .routes = kAlertRoutes,
                       .unrouted =
                           "neither its \"ServiceCall\" nor its \"Action\" is one the watch "
                           "shows an alert for: the alert is dropped"};

// The login data: read alike from the login message, the configuration reply and the fresh
// records in a common reply.
constexpr Field kEmployeeField{
    .key = k::kEmployeeObj,
    .reading = R::kRecord,
    .need = N::kRequired,
    .missing = "the watch holds no employee record: the menu resets the watch when opened",
    .shape = &kEmployee};
// The configuration reply has a settings entry of its own instead of this one, since there a
// missing record also ends the reading. Here the walk goes on with the next field.
constexpr Field kSettingsField{
    .key = k::kSettingsObj,
    .reading = R::kRecord,
    .need = N::kRequired,
    .missing = "the watch forgets its settings: segments cannot be started from the watch",
    .shape = &kSettings};
// Optional, so leaving the key out is no finding; only a value that is no clear yes or no, or is
// of another kind, is reported.
constexpr Field kMealField{.key = k::kIsMealStarted, .reading = R::kBoolean};
constexpr Field kButtonsDisabledField{.key = k::kIsAllButtonsDisabled, .reading = R::kBoolean};
// Any text satisfies this entry, an empty one included: whether the key works cannot be told from
// the message.
constexpr Field kGoogleApiKeyField{.key = k::kGoogleApiKey,
                                   .need = N::kRequired,
                                   .missing = "the worksite map cannot look up addresses"};
constexpr Field kGoogleLanguageField{.key = k::kGoogleLanguage};

// ---- Messages the phone sends on its own ----

constexpr Field kLoginFields[] = {
    kEmployeeField,        kSettingsField,     kMealField,
    kButtonsDisabledField, kGoogleApiKeyField, kGoogleLanguageField,
};
// A key listed here is also exempt from the "shadowed" finding when a later row of kMessages
// dispatches on it.
constexpr Shape kLogin{"login message", kLoginFields};

constexpr Field kMealFields[] = {kMealField};
constexpr Shape kMeal{"meal-state message", kMealFields};

// The missing text serves two cases: the key is absent, or its value is not a dictionary. It must
// therefore be true of both, here and in the other record and list fields.
constexpr Field kAlertMessageFields[] = {
    {.key = k::kAlertMessages,
     .reading = R::kRecord,
     .need = N::kRequired,
     .missing = "it counts as an empty alert description: nothing is shown",
     .shape = &kAlert},
};
constexpr Shape kAlertMessage{"alert message", kAlertMessageFields};

// The first entry accepts a value of any kind. It still makes readsKey count the key as one that
// this message reads.
constexpr Field kSegmentTextsMessageFields[] = {
    {.key = k::kGetSegmentSuccess, .reading = R::kPresence},
    {.key = k::kResponse,
     .reading = R::kRecord,
     .need = N::kRequired,
     .missing = "the segment text chooser receives no texts and keeps waiting for them",
     .shape = &kSegmentTexts},
};
constexpr Shape kSegmentTextsMessage{"segment-texts message", kSegmentTextsMessageFields};

// The key stands twice so that the list is walked twice: with three orders, the first entry checks
// items 0 to 2 as service orders and the second checks item 0 as the page head. The second has no
// badItem, because an item that is not a dictionary is reported by the first pass alone. An empty
// array gives no finding, not even for the missing total.
constexpr Field kOrdersPageFields[] = {
    {.key = k::kOrders,
     .reading = R::kRecordList,
     .need = N::kRequired,
     .missing = "the list counts it as no orders",
     .badItem = "its row shows \"N/A\" throughout",
     .shape = &kServiceOrder},
    {.key = k::kOrders,
     .reading = R::kRecordList,
     .need = N::kRequired,
     .missing = "the list counts it as no orders",
     .shape = &kPageHead,
     .firstItemOnly = true},
};
constexpr Shape kOrdersPage{"orders-page message", kOrdersPageFields};

// With emptyAllowed an empty dictionary ends the check without a finding. A dictionary with even
// one key is walked as a full order, and each required key it lacks is reported.
constexpr Field kFetchedOrderFields[] = {
    {.key = k::kOrderObj,
     .reading = R::kRecord,
     .need = N::kRequired,
     .missing = "it counts as an empty record: the watch resets",
     .shape = &kServiceOrder,
     .emptyAllowed = true},
};
constexpr Shape kFetchedOrder{"fetched-order message", kFetchedOrderFields};

constexpr std::string_view kSuccess[] = {k::kSuccess};
// Leaving out otherValue keeps a failure text from being reported. A value that is not text is
// still a finding, since it can never equal "Success" and so never count as one.
constexpr Field kSegmentOutcomeFields[] = {
    // Any text but "Success" is a failure, as the phone means it.
    {.key = k::kStartSegment, .values = kSuccess},
    {.key = k::kEndSegment, .values = kSuccess},
};
constexpr Shape kSegmentOutcome{"segment-outcome message", kSegmentOutcomeFields};

// An empty array passes without a finding, while a missing key is reported. Each dictionary in the
// list is held to the full service order shape, as on an orders page.
constexpr Field kStartedTaskFields[] = {
    {.key = k::kGetStartedTask,
     .reading = R::kRecordList,
     .need = N::kRequired,
     .missing = "the home screen shows no started task",
     .badItem = "the home screen leaves it out",
     .shape = &kServiceOrder},
    {.key = k::kGetStartedTaskMsg},
};
constexpr Shape kStartedTask{"started-task message", kStartedTaskFields};

constexpr std::string_view kMethods[] = {k::kResetwatchMethod, k::kJumptohome, k::kRestartWatch};
// Unlike the segment outcome, this field gives an otherValue, so a method outside the list is an
// "unknown-value" finding. The match is exact, letter case included.
constexpr Field kCommandFields[] = {
    {.key = k::kMethod,
     .need = N::kRequired,
     .values = kMethods,
     .otherValue = "the watch ignores the message"},
    {.key = k::kMsg},
};
constexpr Shape kCommand{"command message", kCommandFields};

using D = DispatchRule;

// The order of the rows is behaviour: a message that fits two rows is checked against the upper
// one, and the key of the lower one is reported as shadowed unless the upper shape reads it too.
// Moving a row changes which shape is applied.
constexpr MessageKind kMessages[] = {
    {"login", D::kLogin, "stores the login data and counts the technician logged in", &kLogin},
    {"meal state", D::kMealState, "changes the meal-break flag", &kMeal},
    {"alert", D::kAlert, "shows the alert on the menu or the order details", &kAlertMessage},
    {"segment texts", D::kSegmentTexts, "hands the texts to the segment text chooser",
     &kSegmentTextsMessage},
    {"orders page", D::kOrdersPage, "shows the page in the assigned orders list", &kOrdersPage},
    {"fetched order", D::kFetchedOrder,
     "shows the order fetched for a push notification (an empty record resets the watch)",
     &kFetchedOrder},
    {"segment outcome", D::kSegmentOutcome, "applies the outcome on the order details",
     &kSegmentOutcome},
    {"started task", D::kStartedTask, "shows the started tasks on the home screen", &kStartedTask},
    {"command", D::kCommand, "resets or restarts the watch", &kCommand},
};

// ---- Replies the watch reads ----

constexpr std::string_view kNo[] = {k::kNo};
// The first condition has no texts, so the key alone is enough; the second needs its key to hold
// the text in kNo. If either holds, none of the required keys below is reported as missing.
constexpr Condition kConfigReadsNothingWhen[] = {
    {k::kNoInternetTitle},
    {k::kIsLoggedIn, kNo},
};
// The settings come first because their absence ends the walk: the reply then gives one finding,
// instead of further ones for the login flag, the employee record and the map key, which the watch
// would not have read.
constexpr Field kConfigReplyFields[] = {
    {.key = k::kSettingsObj,
     .reading = R::kRecord,
     .need = N::kRequired,
     .missing = "the home screen shows that the phone app is not ready and reads nothing else",
     .shape = &kSettings,
     .stopsWhenMissing = true},
    {.key = k::kIsLoggedIn,
     .reading = R::kBoolean,
     .need = N::kRequired,
     .missing = "reads as false: the watch counts nobody logged in"},
    kEmployeeField,
    kMealField,
    kButtonsDisabledField,
    kGoogleApiKeyField,
    kGoogleLanguageField,
};
constexpr Shape kConfigReply{.name = "reply to \"GetConfig\"",
                             .fields = kConfigReplyFields,
                             .readsNothingWhen = kConfigReadsNothingWhen};

// Replies the watch only tests for "NoInternetTitle": nothing in them can be wrong.
constexpr Shape kNoInternetReply{"reply", {}};

// The employee entry can never be reported as missing here, since without that key the shape is
// not read at all. Its missing text still serves when the value is not a dictionary.
constexpr Field kCommonReplyFields[] = {
    kEmployeeField, kSettingsField, kMealField, kGoogleApiKeyField, kGoogleLanguageField,
};
// A reply without an employee record passes unread, so absent settings are no finding. Once the
// record is there, the settings and the map key are required with it.
constexpr Shape kCommonReply{
    .name = "common reply", .fields = kCommonReplyFields, .readOnlyWith = k::kEmployeeObj};

constexpr std::string_view kGetStartedTaskValue[] = {k::kGetStartedTask};
constexpr std::string_view kGetServiceOrdersValue[] = {k::kGetServiceOrders};
constexpr std::string_view kGetSegmentTextValue[] = {k::kGetSegmentText};

// The row with the empty key must stay last: it matches every request, and checkReply stops at the
// first match, so a row below it would never be reached. A null reply also ends the search, so
// those requests do not fall through to the common reply shape.
constexpr RequestKind kRequests[] = {
    {k::kGetConfig, {k::kGetConfig}, &kConfigReply},
    {k::kGetStartedTask, {k::kMenuAction, kGetStartedTaskValue}, &kNoInternetReply},
    {k::kGetServiceOrders, {k::kServiceCall, kGetServiceOrdersValue}, &kNoInternetReply},
    {k::kGetSegmentText, {k::kServiceCall, kGetSegmentTextValue}, &kNoInternetReply},
    // Sent straight on the session; the reply is only logged.
    {k::kStartSegment, {k::kStartSegment}, nullptr},
    {k::kEndSegment, {k::kEndSegment}, nullptr},
    {"common request", {}, &kCommonReply},
};

}  // namespace

// The span refers to the constant table itself, so it may be kept for the whole run.
std::span<const MessageKind> phoneMessages() {
  return kMessages;
}

// Searches from the top and gives null when no row has the rule, so callers test the result. The
// pointer leads into the constant table and is not to be freed.
const MessageKind* phoneMessage(DispatchRule rule) {
  for (const MessageKind& kind : kMessages) {
    if (kind.rule == rule) return &kind;
  }
  return nullptr;
}

// The order is part of the result: a caller must stop at its first match, as the last row would
// also accept a request that an earlier one has claimed.
std::span<const RequestKind> requestKinds() {
  return kRequests;
}

}  // namespace kestrava::sim::protocol
