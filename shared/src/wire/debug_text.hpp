#pragma once
// The text form of a decoded client message, as the connection's log line "[conn {}] {}" prints it:
//
//     Ping
//     CreatePlanting { area_id: "", plant_type: "berry_bush", x: 4, y: -2 }
//     TagLeisure { entity_id: "e1", quality: Some(0.75) }
//     InitializeNewPlayer { island_name: "Isle", colonists: [ColonistSetup { name_first: "A", ... }] }
//
// Texts are quoted and escaped (text_form::quoted), the one float prints in its debug form
// (text_form::debug_float), lists as [a, b], the preference map as {"Haul": 2}, the zone type by name.

#include <cstddef>
#include <string>

#include "client_messages.hpp"

std::string debug_text(const ClientMessage& message);

// The first `max_chars` characters of the text form, then "... ({} more bytes)" with the number of
// bytes left out (nothing when the whole form fits). The part left out is counted, never built.
std::string debug_text(const ClientMessage& message, std::size_t max_chars);
