// localizedText: the one hook through which the core looks up a text of the technician's
// language. The localisation layer installs the real lookup at start-up.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrava {

using TextLookup = std::function<std::string(std::string_view key)>;

// localizedText returns the text for key, or key itself when no lookup is installed or the key
// has no text. Safe from any thread.
std::string localizedText(std::string_view key);

// setTextLookup installs lookup (an empty function restores the default) and returns the one it
// replaced (empty for the default). Safe from any thread.
TextLookup setTextLookup(TextLookup lookup);

}  // namespace kestrava
