// Requests of the watch routed to the phone's rules by their keys.
#include "sim/stand_ins/phone_request_routing.h"

#include "core/log.h"
#include "core/protocol_names.h"
#include "core/readings.h"

namespace kestrava::sim {

// Picks the one rule of PhoneRules that answers a request and lets it fill out. The first matching
// test returns, so the order of the tests decides for a request that carries several of the keys.
// Dictionaries are handed on as read; the rules deal with a null one.
void routeRequest(PhoneRules& rules, const PlistDictionaryPtr& given, PhoneAnswer& out) {
  const PlistDictionaryPtr request = given ? given : PlistDictionary::make();
  const PlistValue menuAction = request->get(names::kMenuAction);
  const PlistValue serviceCall = request->get(names::kServiceCall);
  const PlistValue action = request->get(names::kAction);

  if (hasKey(request, names::kGetConfig)) return rules.config(out);
  // Any string is taken, known or not: menu itself logs and answers an action it does not know.
  if (menuAction.isString()) return rules.menu(*menuAction.string(), out);
  // This form passes confirmed as true, which lets startSegment stop another running segment
  // without asking.
  if (isText(request->get(names::kSegmentTaskAction), names::kStartSegment)) {
    return rules.startSegment(request->get(names::kSODict).dictionary(), /*confirmed=*/true, out);
  }
  if (hasKey(request, names::kStartSegment)) {
    return rules.startSegment(request->get(names::kStartSegment).dictionary(), false, out);
  }
  if (hasKey(request, names::kEndSegment))
    return rules.endSegment(request->get(names::kEndSegment).dictionary(), out);
  if (isText(serviceCall, names::kGetServiceOrders))
    return rules.page(request->get(names::kPageIndex), out);
  if (isText(serviceCall, names::kGetSegmentText)) {
    return rules.segmentTexts(request->get(names::kData).dictionary(), out);
  }
  if (isText(serviceCall, names::kSetSegmentText)) {
    return rules.saveSegmentTexts(request->get(names::kData).dictionary(), out);
  }
  if (isText(action, names::kAccepted) || isText(action, names::kRejected) ||
      isText(action, names::kCompleted) || isText(action, names::kReleased)) {
    return rules.segmentAction(*action.string(), request, out);
  }
  if (hasKey(request, names::kGetServiceOrder)) {
    return rules.fetchOrder(request->get(names::kGetServiceOrder).dictionary(), out);
  }
  logf("Phone stand-in: no answer for request {}", describe(PlistValue(request)));
  // The empty reply still ends the request for the watch.
  out.reply = PlistDictionary::make();
}

}  // namespace kestrava::sim
