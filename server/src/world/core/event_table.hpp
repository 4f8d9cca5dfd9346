#pragma once
// Event kinds and the handler table; the payload records are in world/event_payloads.hpp.
//
// A handler is a plain function of (world, entity, payload). Payloads are plain structs, each with its
// own `kind` tag; a handler asks `payload.get<T>()` and returns at once on nullptr (a payload of another
// type). The table is filled once, at start-up, by the behaviour modules (events::register_all), each
// through its own registration function:
//
//   void on_create(GameWorld& w, EntityHandle e, Payload p) { ... }
//   events.add_handler(Event::OnCreate, "Blocking", &on_create);
//
// and dispatch goes through the world:
//
//   SenseCaps caps;
//   world.emit(Event::GatherSenseCaps, pawn, caps);
//
// The table and the payloads live with the world, below every module that emits or handles an event;
// the world core needs only the table.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/mp11/list.hpp>
#include <fmt/format.h>

#include "entity_handle.hpp"

struct GameWorld;

// Defined with its description, so that the handler table's size comes from the list itself.
BOOST_DEFINE_FIXED_ENUM_CLASS(Event, std::uint8_t, OnCreate, OnDestroy, NeedsTick, GetJobOffers, GatherSenseCaps,
                              GetSkillWorkModifier, GetNearestAttackablePawn, WorkTaskCompleted, ActiveTaskStarted,
                              ActiveTaskEnded, Damage, Death, ConsumeEnergy, RechargeEnergy, ValidateInteriorLayout)
inline constexpr std::size_t kEventCount = boost::mp11::mp_size<boost::describe::describe_enumerators<Event>>::value;

// "on_create", "get_job_offers", ...
std::string_view event_name(Event e);

template <>
struct fmt::formatter<Event> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(Event e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(event_name(e), ctx);
    }
};

enum class PayloadKind : std::uint8_t {
    NoData,
    GetJobOffersData,
    SenseCaps,
    GetSkillWorkModifierData,
    FindAttackableResult,
    WorkTaskCompletedData,
    ActiveTaskStartedData,
    ActiveTaskEndedData,
    DamageData,
    DeathData,
    ConsumeEnergyData,
    RechargeEnergyData,
    ValidateInteriorLayoutData,
};

template <class T>
concept EventPayload = requires {
    { T::kind } -> std::convertible_to<PayloadKind>;
};

// A payload whose type the handler cannot see statically, with its type tag.
class Payload {
public:
    template <EventPayload T>
    explicit Payload(T& data) : kind_(T::kind), data_(&data) {}

    PayloadKind kind() const { return kind_; }

    // The payload when it is a T; nullptr otherwise.
    template <EventPayload T>
    T* get() const {
        return kind_ == T::kind ? static_cast<T*>(data_) : nullptr;
    }

private:
    PayloadKind kind_;
    void* data_;
};

using EventHandler = void (*)(GameWorld& world, EntityHandle entity, Payload payload);

struct HandlerEntry {
    // Names the component or role that registered the handler; for diagnostics only.
    std::string_view label;
    EventHandler handler = nullptr;
};

// One handler list per event kind, in registration order. Filled at start-up, fixed afterwards.
struct Events {
    std::array<std::vector<HandlerEntry>, kEventCount> handlers;

    void add_handler(Event event, std::string_view label, EventHandler handler) {
        handlers[std::size_t(event)].push_back(HandlerEntry{label, handler});
    }
    const std::vector<HandlerEntry>& list(Event event) const { return handlers[std::size_t(event)]; }
};

// At most this many dispatches may be nested.
inline constexpr std::uint32_t kMaxEventDepth = 32;
