// The names the watch shares with the phone and between its own parts: events, the keys of
// messages and records, and the fixed values they carry. One constant per text, so that a
// misspelt name is a compile error rather than an event nobody hears.
#pragma once

namespace kestrava::names {

// ---- Events (the event center) ----
inline constexpr char kResetWatch[] = "ResetWatch";
inline constexpr char kDisplayMessage[] = "DisplayMessage";
inline constexpr char kReloadmenu[] = "reloadmenu";
inline constexpr char kShowAlertMenu[] = "showAlertMenu";
inline constexpr char kShowAlertAD[] = "showAlertAD";
inline constexpr char kGetSegmentText[] = "GetSegmentText";  // also a "ServiceCall" request
inline constexpr char kDisplayServiceOrders[] = "DisplayServiceOrders";
inline constexpr char kPushNotificationGetServiceOrder[] = "PushNotificationGetServiceOrder";
inline constexpr char kDisplayServiceOrderDetails[] = "DisplayServiceOrderDetails";
inline constexpr char kDisplayStartedTask[] = "DisplayStartedTask";
inline constexpr char kRestartWatch[] = "RestartWatch";  // also a "Method" value
inline constexpr char kPushNotificationHandler[] = "PushNotificationHandler";
inline constexpr char kPushNotificationArrived[] = "PushNotificationArrived";
inline constexpr char kPushNotificationArrivedinBackgroundMode[] =
    "PushNotificationArrivedinBackgroundMode";
inline constexpr char kSaveText[] = "SaveText";
// kEvents is every event above, for what must walk them all (a recorder of every event, say).
inline constexpr const char* kEvents[] = {kResetWatch,
                                          kDisplayMessage,
                                          kReloadmenu,
                                          kShowAlertMenu,
                                          kShowAlertAD,
                                          kGetSegmentText,
                                          kDisplayServiceOrders,
                                          kPushNotificationGetServiceOrder,
                                          kDisplayServiceOrderDetails,
                                          kDisplayStartedTask,
                                          kRestartWatch,
                                          kPushNotificationHandler,
                                          kPushNotificationArrived,
                                          kPushNotificationArrivedinBackgroundMode,
                                          kSaveText};

// ---- Keys of the messages the phone sends and of the replies the watch reads ----
inline constexpr char kEmployeeObj[] = "EmployeeObj";
inline constexpr char kSettingsObj[] = "SettingsObj";
inline constexpr char kIsMealStarted[] = "isMealStarted";
inline constexpr char kIsAllButtonsDisabled[] = "isAllButtonsDisabled";
inline constexpr char kGoogleApiKey[] = "google_api_key";
inline constexpr char kGoogleLanguage[] = "google_language";
inline constexpr char kIsLoggedIn[] = "isLoggedIn";
inline constexpr char kNoInternetTitle[] = "NoInternetTitle";
inline constexpr char kAlertMessages[] = "AlertMessages";
inline constexpr char kGetSegmentSuccess[] = "GetSegmentSuccess";
inline constexpr char kResponse[] = "Response";
inline constexpr char kOrders[] = "Orders";
inline constexpr char kOrderObj[] = "OrderObj";
inline constexpr char kStartSegment[] = "StartSegment";      // also a request and a "ServiceCall"
inline constexpr char kEndSegment[] = "EndSegment";          // also a request
inline constexpr char kGetStartedTask[] = "GetStartedTask";  // also a "MenuAction" request
inline constexpr char kGetStartedTaskMsg[] = "GetStartedTaskMsg";
inline constexpr char kMethod[] = "Method";
inline constexpr char kMsg[] = "Msg";

// ---- Keys of the requests the watch sends ----
inline constexpr char kGetConfig[] = "GetConfig";
inline constexpr char kMenuAction[] = "MenuAction";
inline constexpr char kServiceCall[] = "ServiceCall";  // also a key of an alert description
inline constexpr char kPageIndex[] = "PageIndex";
inline constexpr char kData[] = "data";
inline constexpr char kSegmentNo[] = "SegmentNo";
inline constexpr char kGetServiceOrder[] = "getServiceOrder";

// ---- Values of requests and commands ----
inline constexpr char kGetdata[] = "getdata";  // the value of "GetConfig"
inline constexpr char kClockIn[] = "ClockIn";
inline constexpr char kClockOut[] = "ClockOut";
inline constexpr char kClockOutYes[] = "ClockOutYes";
inline constexpr char kStartMeal[] = "StartMeal";
inline constexpr char kStartMealYes[] = "StartMealYes";
inline constexpr char kEndMeal[] = "EndMeal";
inline constexpr char kEndMealStartTask[] = "EndMealStartTask";
inline constexpr char kEndMealNoTask[] = "EndMealNoTask";
inline constexpr char kMenuitems[] = "menuitems";
inline constexpr char kGetServiceOrders[] = "GetServiceOrders";
inline constexpr char kSetSegmentText[] = "SetSegmentText";
inline constexpr char kResetwatchMethod[] = "resetwatch";  // a "Method" value
inline constexpr char kJumptohome[] = "jumptohome";        // a "Method" and an "Action" value
inline constexpr char kSuccess[] = "Success";  // "StartSegment" / "EndSegment" on success
inline constexpr char kYes[] = "Yes";          // "isLoggedIn" of a logged-in technician
inline constexpr char kNo[] = "No";            // "isLoggedIn" of a logged-out technician

// ---- Service order record (a segment assigned to the technician) ----
inline constexpr char kServiceOrderNo[] = "ServiceOrderNo";
inline constexpr char kServiceOrderSegmentNo[] = "ServiceOrderSegmentNo";
inline constexpr char kAction[] = "Action";  // also a key of an alert description
inline constexpr char kIsSegmentStarted[] = "IsSegmentStarted";
inline constexpr char kServiceOrderStatus[] = "ServiceOrderStatus";
inline constexpr char kEstimatedStartTime[] = "EstimatedStartTime";
inline constexpr char kEstimatedEndTime[] = "EstimatedEndTime";
inline constexpr char kEstimatedStartTimeString[] = "EstimatedStartTimeString";
inline constexpr char kEstimatedEndTimeString[] = "EstimatedEndTimeString";
inline constexpr char kPromiseDate[] = "PromiseDate";
inline constexpr char kJobDescription[] = "JobDescription";
inline constexpr char kModelDescription[] = "ModelDescription";
inline constexpr char kCustomer[] = "Customer";
inline constexpr char kWorksiteAddress[] = "WorksiteAddress";
inline constexpr char kCity[] = "City";
inline constexpr char kState[] = "State";
inline constexpr char kDisplayWorksiteAddress[] = "DisplayWorksiteAddress";
inline constexpr char kTotalRecords[] = "TotalRecords";

// Values of "Action", "IsSegmentStarted" and "ServiceOrderStatus".
inline constexpr char kUnactioned[] = "Unactioned";
inline constexpr char kAccepted[] = "Accepted";
inline constexpr char kRejected[] = "Rejected";
inline constexpr char kStarted[] = "Started";
inline constexpr char kStopped[] = "Stopped";
inline constexpr char kCompleted[] = "Completed";
inline constexpr char kReleased[] = "Released";
inline constexpr char kDispatched[] = "Dispatched";
inline constexpr char kTrue[] = "true";
inline constexpr char kFalse[] = "false";
inline constexpr char kComplete[] = "Complete";
inline constexpr char kRealesed[] = "Realesed";  // the phone's own spelling

// ---- Employee and settings records ----
inline constexpr char kIsClockedIn[] = "IsClockedIn";
inline constexpr char kTimeZoneOffset[] = "TimeZoneOffset";
inline constexpr char kCanActivateSegment[] = "CanActivateSegment";

// ---- Segment text record ----
inline constexpr char kComplaintText[] = "ComplaintText";
inline constexpr char kCauseText[] = "CauseText";
inline constexpr char kCorrectionText[] = "CorrectionText";
inline constexpr char kCoverageText[] = "CoverageText";
inline constexpr char kGeneralText[] = "GeneralText";
// The editor's context: {"data": the segment text record, "Key": the text to edit}.
inline constexpr char kKey[] = "Key";

// ---- Push allocation record (also "EmployeeNo" and the order keys above) ----
inline constexpr char kEmployeeNo[] = "EmployeeNo";
inline constexpr char kCompany[] = "Company";
inline constexpr char kServiceCenter[] = "ServiceCenter";

// ---- Push notification payload ----
inline constexpr char kAps[] = "aps";
inline constexpr char kAlert[] = "alert";  // the text inside "aps"
inline constexpr char kACT[] = "ACT";      // 0 allocates the segment, otherwise deallocates it
inline constexpr char kPD[] = "PD";        // the segment, under the short keys below
inline constexpr char kEID[] = "EID";      // "EmployeeNo"
inline constexpr char kCOM[] = "COM";      // "Company"
inline constexpr char kSC[] = "SC";        // "ServiceCenter"
inline constexpr char kSO[] = "SO";        // "ServiceOrderNo"
inline constexpr char kSN[] = "SN";        // "ServiceOrderSegmentNo"
inline constexpr char kST[] = "ST";        // "EstimatedStartTime"
inline constexpr char kET[] = "ET";        // "EstimatedEndTime"

// ---- App group settings ----
inline constexpr char kLanguageCode[] = "languageCode";  // the language the watch shows

// ---- Alert description ----
inline constexpr char kTitle[] = "Title";
inline constexpr char kMessage[] = "Message";
inline constexpr char kButtons[] = "Buttons";
inline constexpr char kPushDict[] = "PushDict";
inline constexpr char kStr[] = "str";
inline constexpr char kSODict[] = "SODict";
inline constexpr char kSuccessMessage[] = "SuccessMessage";
inline constexpr char kIsSegmentRunning[] = "isSegmentRunning";
inline constexpr char kSegmentTaskAction[] = "SegmentTaskAction";

}  // namespace kestrava::names
