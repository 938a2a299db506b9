// Builds the styled texts of order rows and of the order detail text.
#include "screens/common/order_row_text.h"

#include <optional>
#include <utility>

#include "core/localized_text.h"
#include "core/protocol_names.h"
#include "text/new_common.h"

namespace kestrava {
namespace {

// Turns an order record into styled runs for list rows and for the detail text. orderValueText
// fetches each value and the builders stack the results: orderRowText puts a details run after the
// time runs, assignedOrderRowText sets the order number in front of that, and orderDetailText
// combines the same number and time runs with a longer details run. A null record is read as an
// empty one throughout. No separator is added between runs, so line breaks have to come from the
// texts themselves.
constexpr double kTimeFontSize = 13;
constexpr double kDetailFontSize = 12;

PlistDictionaryPtr orEmpty(const PlistDictionaryPtr& record) {
  return record ? record : PlistDictionary::make();
}

// timeRuns: "<start> To <end>" with the end time in end-time red.
StyledText timeRuns(const PlistDictionaryPtr& r, std::size_t index) {
  return StyledText{
      {orderValueText(names::kEstimatedStartTimeString, index, false, r), kTimeFontSize,
       palette::kWhite},
      {" To ", kTimeFontSize, std::nullopt},
      {orderValueText(names::kEstimatedEndTimeString, index, false, r), kTimeFontSize,
       palette::kEndTimeRed},
  };
}

}  // namespace

std::string orderValueText(std::string_view key, std::size_t index, bool lineBreak,
                           const PlistDictionaryPtr& record) {
  std::optional<std::string> text = NewCommon::getValueFromDictionaryforKey(
      key, static_cast<std::int64_t>(index), false, lineBreak, orEmpty(record));
  // A planned time the phone sent in another form has no display text; show it as missing.
  if (!text) return lineBreak ? "\nN/A" : "N/A";
  return std::move(*text);
}

StyledText orderRowText(const PlistDictionaryPtr& record, std::size_t index) {
  const PlistDictionaryPtr r = orEmpty(record);
  // An address that is absent or not a dictionary becomes an empty one, so city and state go
  // through the same missing-value handling as the other fields.
  PlistDictionaryPtr address = r->get(names::kWorksiteAddress).dictionary();
  if (!address) address = PlistDictionary::make();

  // The true argument asks for a leading line break, which sets the details off from the end time
  // before them. State passes false to stay on the city's line; if neither has a text, the two add
  // "\nN/A, N/A".
  std::string details = orderValueText(names::kJobDescription, index, true, r);
  details += orderValueText(names::kModelDescription, index, true, r);
  details += orderValueText(names::kCity, index, true, address);
  details += ", ";
  details += orderValueText(names::kState, index, false, address);

  StyledText text = timeRuns(r, index);
  text.push_back({std::move(details), kDetailFontSize, palette::kWhite});
  return text;
}

TextRun orderNumberRun(const PlistDictionaryPtr& record, std::size_t index) {
  const PlistDictionaryPtr r = orEmpty(record);
  // Values "1001" and "10" give "1001-10" and a line break, which puts the time runs that follow
  // on their own line.
  return {orderValueText(names::kServiceOrderNo, index, false, r) + "-" +
              orderValueText(names::kServiceOrderSegmentNo, index, false, r) + "\n",
          kDetailFontSize, palette::kWhite};
}

StyledText assignedOrderRowText(const PlistDictionaryPtr& record, std::size_t index) {
  StyledText text{orderNumberRun(record, index)};
  for (auto& run : orderRowText(record, index)) text.push_back(std::move(run));
  return text;
}

StyledText orderDetailText(const PlistDictionaryPtr& record) {
  const PlistDictionaryPtr r = orEmpty(record);
  std::string promise = orderValueText(names::kPromiseDate, 0, false, r);
  // The promise date is fetched without a line break because the break belongs before the label,
  // not between label and date. An empty date drops the label and its line as well.
  if (!promise.empty()) promise = "\n" + localizedText("PromisedDate") + promise;

  std::string details = orderValueText(names::kAction, 0, true, r);
  details += promise;
  details += orderValueText(names::kJobDescription, 0, true, r);
  details += orderValueText(names::kModelDescription, 0, true, r);
  details += orderValueText(names::kCustomer, 0, true, r);
  details += orderValueText(names::kDisplayWorksiteAddress, 0, true, r);

  StyledText text{orderNumberRun(r, 0)};
  for (auto& run : timeRuns(r, 0)) text.push_back(std::move(run));
  text.push_back({std::move(details), kDetailFontSize, palette::kWhite});
  return text;
}

}  // namespace kestrava
