// The styled texts of a list row and of the order detail screen, run by run.
#include "screens/common/order_row_text.h"

#include <gtest/gtest.h>

#include "core/watch_environment.h"

namespace kestrava {
namespace {

// Compares the styled texts built from an order record run by run, with the wording, size and
// colour of each. record supplies a complete order and each test passes only the fields that
// differ. The row text needs just the record and a row number, while the detail text also takes a
// label from the text lookup of a WatchEnvironment.
constexpr Color kWhite = palette::kWhite;
constexpr Color kRed = palette::kEndTimeRed;

// The blanks around 4711 and the double blank in the job description let the tests see that values
// are trimmed and inner blanks reduced to one.
PlistDictionaryPtr record(PlistDictionary::Entries changes = {}) {
  PlistDictionary::Entries entries{
      {"ServiceOrderNo", " 4711 "},
      {"ServiceOrderSegmentNo", "2"},
      {"EstimatedStartTimeString", "03/15/2024 02:05:59 PM"},
      {"EstimatedEndTimeString", "03/15/2024 04:30:00 PM"},
      {"Action", "Accepted"},
      {"PromiseDate", "03/20/2024"},
      {"JobDescription", "Pump  overhaul"},
      {"ModelDescription", "XR-200"},
      {"Customer", "Acme Mills"},
      {"DisplayWorksiteAddress", "1 Main St, Tulsa, OK"},
      {"WorksiteAddress", PlistDictionary::make({{"City", "Tulsa"}, {"State", "OK"}})}};
  for (auto& [key, value] : changes) {
    // An absent value removes the key, so {"Action", PlistValue()} gives a record without an
    // action.
    if (value.isAbsent()) {
      entries.erase(key);
    } else {
      entries[key] = value;
    }
  }
  return PlistDictionary::fromEntries(std::move(entries));
}

TEST(AssignedOrderRowText, NumberLineThenTimesThenJobModelAndPlace) {
  // Times lose their seconds and change to 24 hours: 02:05:59 PM shows as 14:05.
  EXPECT_EQ(assignedOrderRowText(record(), 0),
            (StyledText{{"4711-2\n", 12, kWhite},
                        {"15-Mar-2024 | 14:05", 13, kWhite},
                        {" To ", 13, std::nullopt},
                        {"15-Mar-2024 | 16:30", 13, kRed},
                        {"\nPump overhaul\nXR-200\nTulsa, OK", 12, kWhite}}));
}

TEST(AssignedOrderRowText, MissingOrUnreadableValuesShowAsNotAvailableInTheirPlace) {
  const StyledText text =
      assignedOrderRowText(record({{"ServiceOrderNo", PlistValue()},
                                   {"EstimatedEndTimeString", "tomorrow"},
                                   {"JobDescription", "   "},
                                   {"WorksiteAddress", PlistDictionary::make({{"State", "OK"}})}}),
                           3);
  // The run count stays at five, so index 3 is still the end time and index 4 the job, model and
  // place.
  ASSERT_EQ(text.size(), 5u);
  EXPECT_EQ(text[0].text, "N/A-2\n");
  EXPECT_EQ(text[3].text, "N/A");
  EXPECT_EQ(text[4].text, "\nN/A\nXR-200\nN/A, OK");
  // A record that is not there at all still gives a whole row.
  EXPECT_EQ(plainText(assignedOrderRowText(nullptr, 0)), "N/A-N/A\nN/A To N/A\nN/A\nN/A\nN/A, N/A");
}

TEST(OrderDetailText, ActionPromiseJobModelCustomerAndAddressOneToALine) {
  // The lookup returns the key in angle brackets, so <PromisedDate> in the result proves that the
  // label was looked up, and under which key.
  WatchEnvironment environment(
      {.textLookup = [](std::string_view key) { return "<" + std::string(key) + ">"; }});
  EXPECT_EQ(orderDetailText(record()),
            (StyledText{{"4711-2\n", 12, kWhite},
                        {"15-Mar-2024 | 14:05", 13, kWhite},
                        {" To ", 13, std::nullopt},
                        {"15-Mar-2024 | 16:30", 13, kRed},
                        {"\nAccepted\n<PromisedDate>20-Mar-2024\nPump overhaul\nXR-200\nAcme "
                         "Mills\n1 Main St, Tulsa, OK",
                         12, kWhite}}));
  // No promise ("1/1/1970") and no action still keep their lines.
  EXPECT_EQ(
      orderDetailText(record({{"PromiseDate", "1/1/1970"}, {"Action", PlistValue()}})).back().text,
      "\nN/A\n<PromisedDate>N/A\nPump overhaul\nXR-200\nAcme Mills\n1 Main St, Tulsa, OK");
}

}  // namespace
}  // namespace kestrava
