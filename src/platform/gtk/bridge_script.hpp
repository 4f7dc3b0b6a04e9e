// The scripts of the command bridge, which runs in a script world of its own
// that page scripts cannot reach.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::gtk {

// The script world of the bridge and the name of its message handler.
inline constexpr const char* BRIDGE_WORLD = "kelvara-bridge";
inline constexpr const char* BRIDGE_HANDLER = "kelvara";

// Injected at document start into the top frame, in the bridge world.
extern const std::string_view BRIDGE_SCRIPT;

// Run in the bridge world of a document: from then on its calls go to the
// native side (accept) or are refused at once (refuse). Until one of them
// arrives the bridge holds the document's calls back. Accepting also gives
// the document its number among the documents the view has shown.
std::string bridge_accept_script(std::uint64_t document);
std::string bridge_refuse_script();

// Run in the bridge world: dispatches one event record to the page, only if
// the page is still the document of that number (a script sent while the
// view was committing another document never reaches the newcomer).
std::string event_delivery_script(std::string_view record_json, std::uint64_t document);

}  // namespace platform::gtk
