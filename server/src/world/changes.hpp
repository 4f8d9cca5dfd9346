#pragma once
// Which components of an entity changed since the last broadcast.
//
// Every component clients are shown has one bit, in the order of AllComponents; the components no
// client sees (HiddenComponents) have none: they are the server's own bookkeeping, free to write. The
// world sets the bits as it writes (GameWorld::patch, set, insert, remove, move_to_area) and the
// broadcast clears them, so whatever keeps a copy of an entity's view can tell which parts are stale.
//
//   ComponentMask m = ComponentMask::of<Needs>() | ComponentMask::of<Position>();
//   if (m.has<Position>()) ...

#include <bit>
#include <cstddef>
#include <cstdint>

#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>

#include "components/all.hpp"

// Components no client sees: server-side bookkeeping, jobs and factions.
using HiddenComponents = boost::mp11::mp_list<MovementCost, Eyes, Reserved, Job, ActiveTask, EatNeedCooldown, Faction,
                                              FactionGoals, FactionWorkOrders, PlannerState, FactionMember>;

template <class C>
inline constexpr bool is_hidden_component = boost::mp11::mp_contains<HiddenComponents, C>::value;

// A component of AllComponents that some client sees (as a copy, a flag or the owner id).
template <class C>
inline constexpr bool is_shown_component = is_component<C> && !is_hidden_component<C>;

namespace changes_detail {
template <class C>
using is_shown = boost::mp11::mp_bool<is_shown_component<C>>;
}  // namespace changes_detail

// The shown components, in the order of AllComponents: the bit order of ComponentMask.
using ShownComponents = boost::mp11::mp_copy_if<AllComponents, changes_detail::is_shown>;

static_assert(boost::mp11::mp_all_of<HiddenComponents, boost::mp11::mp_bind_front<boost::mp11::mp_contains, AllComponents>::fn>::value,
              "every hidden component is a component of AllComponents");
static_assert(boost::mp11::mp_size<ShownComponents>::value <= 64, "one bit per shown component fits a 64-bit mask");

class ComponentMask {
public:
    constexpr ComponentMask() = default;

    // The bit of one shown component.
    template <class C>
    static constexpr ComponentMask of() {
        static_assert(is_shown_component<C>, "only shown components have a bit");
        return ComponentMask(std::uint64_t(1) << boost::mp11::mp_find<ShownComponents, C>::value);
    }
    // Every shown component (an entity seen for the first time, or everything after a load).
    static constexpr ComponentMask all() {
        constexpr std::size_t n = boost::mp11::mp_size<ShownComponents>::value;
        return ComponentMask(n == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1);
    }

    template <class C>
    constexpr bool has() const {
        return (bits_ & of<C>().bits_) != 0;
    }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr std::size_t size() const { return std::size_t(std::popcount(bits_)); }
    constexpr std::uint64_t bits() const { return bits_; }

    constexpr ComponentMask& operator|=(ComponentMask o) {
        bits_ |= o.bits_;
        return *this;
    }
    friend constexpr ComponentMask operator|(ComponentMask a, ComponentMask b) { return a |= b; }
    friend constexpr ComponentMask operator&(ComponentMask a, ComponentMask b) { return ComponentMask(a.bits_ & b.bits_); }
    friend constexpr bool operator==(ComponentMask, ComponentMask) = default;

private:
    constexpr explicit ComponentMask(std::uint64_t bits) : bits_(bits) {}
    std::uint64_t bits_ = 0;
};
