// The operator's actions carried out on the phone stand-in.
#include "sim/stand_ins/phone_actions.h"

#include <fmt/format.h>

#include <variant>

namespace kestrava::sim {
namespace {

// Carries out a PhoneAction as calls on the PhoneStandIn. apply visits the action with Apply,
// whose matching overload makes the call and returns the action in the form a replay needs. A push
// is the one kind that can be refused and the one that fills notification; the others leave it
// null.
struct Apply {
  PhoneStandIn& phone;

  Result<AppliedAction> operator()(const PhoneLogin& a) const {
    phone.sendLogin();
    return AppliedAction{a, nullptr};
  }
  Result<AppliedAction> operator()(const PhoneLogout& a) const {
    phone.logOut();
    return AppliedAction{a, nullptr};
  }
  Result<AppliedAction> operator()(const PhoneReset& a) const {
    phone.resetWatch(a.message);
    return AppliedAction{a, nullptr};
  }
  Result<AppliedAction> operator()(const PhoneRestart& a) const {
    phone.restartWatch();
    return AppliedAction{a, nullptr};
  }
  Result<AppliedAction> operator()(const PhoneInternet& a) const {
    // toggleInternet already switches the state and returns the new one, so the setter below runs
    // just for an explicit value. The stored action holds that result: a toggle that led to off is
    // recorded as PhoneInternet{false}.
    const bool available = a.available ? *a.available : phone.toggleInternet();
    if (a.available) phone.setInternetAvailable(available);
    return AppliedAction{PhoneInternet{available}, nullptr};
  }
  Result<AppliedAction> operator()(const PhoneReachable& a) const {
    phone.setReachable(a.reachable);
    return AppliedAction{a, nullptr};
  }
  Result<AppliedAction> operator()(const PhoneConditions& a) const {
    phone.setLinkConditions(a.conditions);
    return AppliedAction{a, nullptr};
  }
  Result<AppliedAction> operator()(const PhonePush& a) const {
    // A payload given with the action is passed on as it is, without looking the segment up.
    if (a.payload) return AppliedAction{a, a.payload};
    auto built = a.kind == PushKind::kAllocation
                     ? phone.pushAllocationPayload(a.serviceOrderNo, a.segmentNo)
                     : phone.pushDeallocationPayload(a.serviceOrderNo, a.segmentNo);
    if (!built) {
      return Status::error(
          fmt::format("the phone has no segment {} of order {}", a.segmentNo, a.serviceOrderNo));
    }
    return AppliedAction{a, *built};
  }
  Result<AppliedAction> operator()(const PhoneRawMessage& a) const {
    phone.sendMessage(a.message);
    return AppliedAction{a, nullptr};
  }
};

}  // namespace

Result<AppliedAction> apply(PhoneStandIn& phone, const PhoneAction& action) {
  return std::visit(Apply{phone}, action);
}

}  // namespace kestrava::sim
