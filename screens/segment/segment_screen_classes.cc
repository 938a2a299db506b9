// Registers the segment text chooser and editor.
#include "screens/segment/segment_screen_classes.h"

#include <string>

#include "screens/segment/segment_details_screen.h"
#include "screens/segment/segment_text_screen.h"

namespace kestrava {

// Makes the two segment text screens known to the registry, each with its class name, its C++ type
// and a table from action name to member function. The explicit std::string is needed because a
// string_view does not convert to one implicitly.
void registerSegmentScreenClasses(ScreenClassRegistry& registry) {
  registry.registerClass<WK_SegmentText>(std::string(WK_SegmentText::kClassName),
                                         {{"ComplaintClicked", &WK_SegmentText::ComplaintClicked},
                                          {"CauseClicked", &WK_SegmentText::CauseClicked},
                                          {"CorrectionClicked", &WK_SegmentText::CorrectionClicked},
                                          {"CoverageClicked", &WK_SegmentText::CoverageClicked},
                                          {"GeneralClicked", &WK_SegmentText::GeneralClicked}});
  // The chooser opens the editor by its identifier "SegmentDetails", which differs from the class
  // name registered here, so the two names are not interchangeable.
  registry.registerClass<WK_SegmentDetails>(
      std::string(WK_SegmentDetails::kClassName),
      {{"AppendClicked", &WK_SegmentDetails::AppendClicked},
       {"ReplaceClicked", &WK_SegmentDetails::ReplaceClicked},
       {"ClearClicked", &WK_SegmentDetails::ClearClicked},
       {"SaveButtonClicked", &WK_SegmentDetails::SaveButtonClicked},
       {"ResetClicked", &WK_SegmentDetails::ResetClicked}});
}

}  // namespace kestrava
