// Builds the styled text of a started-task row.
#include "screens/home/started_task_row.h"
#include "core/protocol_names.h"

#include <optional>
#include <string>
#include <string_view>

#include "text/new_common.h"

namespace kestrava {
namespace {

constexpr double kTimeFontSize = 13;
constexpr double kDetailFontSize = 12;

// lineBreak puts the newline in front of the value, and the fallback follows suit, so a missing
// value still keeps its own line.
std::string valueText(std::string_view key, std::size_t index, bool lineBreak,
                      const PlistDictionaryPtr& record) {
  std::optional<std::string> text = NewCommon::getValueFromDictionaryforKey(
      key, static_cast<std::int64_t>(index), false, lineBreak, record);
  // A planned time the phone sent in another form has no display text; show it as missing.
  if (!text) return lineBreak ? "\nN/A" : "N/A";
  return std::move(*text);
}

}  // namespace

StyledText startedTaskRowText(const PlistDictionaryPtr& record, std::size_t index) {
  // A null record becomes an empty dictionary, so the lookups below need no null checks.
  const PlistDictionaryPtr r = record ? record : PlistDictionary::make();
  // City and state sit in a nested dictionary; an entry of another kind is replaced by an empty
  // one as well.
  PlistDictionaryPtr address = r->get(names::kWorksiteAddress).dictionary();
  if (!address) address = PlistDictionary::make();

  // The first detail opens with a newline to end the time line. With no value readable, the row is
  // "N/A To N/A\nN/A\nN/A\nN/A, N/A".
  std::string details = valueText(names::kJobDescription, index, true, r);
  details += valueText(names::kModelDescription, index, true, r);
  details += valueText(names::kCity, index, true, address);
  details += ", ";
  details += valueText(names::kState, index, false, address);

  return StyledText{
      {valueText(names::kEstimatedStartTimeString, index, false, r), kTimeFontSize,
       palette::kWhite},
      {" To ", kTimeFontSize, std::nullopt},
      {valueText(names::kEstimatedEndTimeString, index, false, r), kTimeFontSize,
       palette::kEndTimeRed},
      {std::move(details), kDetailFontSize, palette::kWhite},
  };
}

}  // namespace kestrava
