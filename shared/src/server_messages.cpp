#include "server_messages.hpp"

std::string_view ServerMessage::name() const {
    return std::visit([](const auto& v) -> std::string_view { return std::remove_cvref_t<decltype(v)>::variant_name; },
                      value);
}

std::string_view DeltaKind::name() const {
    return std::visit([](const auto& v) -> std::string_view { return std::remove_cvref_t<decltype(v)>::variant_name; },
                      value);
}
