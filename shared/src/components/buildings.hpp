/*
 * Holds the state of building, planting, crafting, portals and factions as plain records that
 * compare field by field and describe their fields for generic code. What a job requires and how
 * far it has come sit in separate records: Buildable beside UnderConstruction, Plantable beside
 * BeingPlanted. Records refer to one another by string id, except FactionMember, which uses an
 * entity handle. The faction part nests: FactionWorkOrders holds WorkOrder records, each with a
 * WorkOrderStatus variant, and PlannerState holds the farm plots.
 */
#pragma once
// Components of blueprints, planting sites, workshops, plants, portals and factions; with the
// zone's (components/zone.hpp).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "entity_handle.hpp"
#include "entity_types.hpp"
#include "interior_layout.hpp"

struct Buildable {
    std::vector<ItemCountPair> requirements;
    double work_required = 0.0;
    bool creates_interior = false;
    // The offsets are signed and can be negative, while interior_size is unsigned. An empty
    // optional means no value was given, which an offset of (0, 0) could not express.
    std::optional<std::pair<std::int32_t, std::int32_t>> door_offset;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> interior_size;
    std::optional<std::pair<std::int32_t, std::int32_t>> portal_offset;
    bool drag_to_build = false;

    friend bool operator==(const Buildable&, const Buildable&) = default;
};
BOOST_DESCRIBE_STRUCT(Buildable, (),
                      (requirements, work_required, creates_interior, door_offset, interior_size, portal_offset,
                       drag_to_build))

struct UnderConstruction {
    // No target is stored beside the progress; work_required is a field of Buildable.
    double work_done = 0.0;
    std::vector<ItemCountPair> needed;

    friend bool operator==(const UnderConstruction&, const UnderConstruction&) = default;
};
BOOST_DESCRIBE_STRUCT(UnderConstruction, (), (work_done, needed))

struct Plantable {
    std::vector<ItemCountPair> requirements;
    double work_required = 0.0;

    friend bool operator==(const Plantable&, const Plantable&) = default;
};
BOOST_DESCRIBE_STRUCT(Plantable, (), (requirements, work_required))

struct BeingPlanted {
    double work_done = 0.0;
    std::vector<ItemCountPair> needed;

    friend bool operator==(const BeingPlanted&, const BeingPlanted&) = default;
};
BOOST_DESCRIBE_STRUCT(BeingPlanted, (), (work_done, needed))

// Work that cannot go on, and why.
struct SuspendedWorkOrder {
    std::uint64_t paused_at_tick = 0;
    std::string reason;

    friend bool operator==(const SuspendedWorkOrder&, const SuspendedWorkOrder&) = default;
};
BOOST_DESCRIBE_STRUCT(SuspendedWorkOrder, (), (paused_at_tick, reason))

struct Workshop {
    std::string workshop_type;
    // A stored number of its own, not computed from WorkshopState::queue, so code that changes the
    // queue has to keep the two in agreement.
    std::uint32_t queue_count = 0;
    std::uint32_t pickup_radius = 0;

    friend bool operator==(const Workshop&, const Workshop&) = default;
};
BOOST_DESCRIBE_STRUCT(Workshop, (), (workshop_type, queue_count, pickup_radius))

struct WorkshopState {
    std::vector<std::string> queue;
    double work_done = 0.0;
    double work_required = 0.0;
    // Keyed by entity type, so each type has one running count; a type with no entry is absent
    // rather than zero, and operator[] would insert it.
    std::map<EntityType, std::uint32_t> craft_inputs_delivered;

    friend bool operator==(const WorkshopState&, const WorkshopState&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkshopState, (), (queue, work_done, work_required, craft_inputs_delivered))

struct Growable {
    double current = 0.0;
    double max = 0.0;
    std::uint32_t stage = 0;
    std::uint32_t stages = 0;

    friend bool operator==(const Growable&, const Growable&) = default;
};
BOOST_DESCRIBE_STRUCT(Growable, (), (current, max, stage, stages))

// Sprite-sheet cell (column, row) of each growth stage.
struct GrowthSprites {
    // Shares its name with Growable::stages, but that one is a number and this one is the list of
    // cells.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stages;

    friend bool operator==(const GrowthSprites&, const GrowthSprites&) = default;
};
BOOST_DESCRIBE_STRUCT(GrowthSprites, (), (stages))

// An empty to_area leads nowhere.
struct Teleporter {
    std::string to_area;
    std::int32_t to_x = 0;
    std::int32_t to_y = 0;
    std::string label;

    friend bool operator==(const Teleporter&, const Teleporter&) = default;
};
BOOST_DESCRIBE_STRUCT(Teleporter, (), (to_area, to_x, to_y, label))

// Marks a player portal; a link works only while both ends are open.
struct PortalLink {
    // A new portal starts closed, so linking alone does not make it usable.
    bool is_open = false;

    friend bool operator==(const PortalLink&, const PortalLink&) = default;
};
BOOST_DESCRIBE_STRUCT(PortalLink, (), (is_open))

struct PortalOfferRef {
    std::string portal_id;
    std::string player_id;

    friend bool operator==(const PortalOfferRef&, const PortalOfferRef&) = default;
};
BOOST_DESCRIBE_STRUCT(PortalOfferRef, (), (portal_id, player_id))

struct PendingPortalOffers {
    std::vector<PortalOfferRef> incoming;
    // At most one offer can be outgoing, so a new one replaces the old, whereas incoming offers
    // can pile up.
    std::optional<PortalOfferRef> outgoing;

    friend bool operator==(const PendingPortalOffers&, const PendingPortalOffers&) = default;
};
BOOST_DESCRIBE_STRUCT(PendingPortalOffers, (), (incoming, outgoing))

struct Faction {
    std::string id;
    std::string display_name;

    friend bool operator==(const Faction&, const Faction&) = default;
};
BOOST_DESCRIBE_STRUCT(Faction, (), (id, display_name))

// Component: the faction entity (the one carrying Faction) an entity belongs to.
struct FactionMember {
    EntityHandle faction;

    friend bool operator==(const FactionMember&, const FactionMember&) = default;
};
BOOST_DESCRIBE_STRUCT(FactionMember, (), (faction))

struct FactionGoal {
    std::string def_id;
    std::string area_id;

    // Copies both views into owned strings, so the caller's text may go away afterwards. Both
    // parameters have the same type, and swapping them would compile.
    static FactionGoal make(std::string_view def_id, std::string_view area_id) {
        return FactionGoal{std::string(def_id), std::string(area_id)};
    }

    friend bool operator==(const FactionGoal&, const FactionGoal&) = default;
};
BOOST_DESCRIBE_STRUCT(FactionGoal, (), (def_id, area_id))

struct FactionGoals {
    std::vector<FactionGoal> goals;

    friend bool operator==(const FactionGoals&, const FactionGoals&) = default;
};
BOOST_DESCRIBE_STRUCT(FactionGoals, (), (goals))

namespace work_order_status {
struct Pending {
    static constexpr std::string_view variant_name = "Pending";
    friend bool operator==(const Pending&, const Pending&) = default;
};
BOOST_DESCRIBE_STRUCT(Pending, (), ())
struct Active {
    static constexpr std::string_view variant_name = "Active";
    friend bool operator==(const Active&, const Active&) = default;
};
BOOST_DESCRIBE_STRUCT(Active, (), ())
struct Done {
    static constexpr std::string_view variant_name = "Done";
    friend bool operator==(const Done&, const Done&) = default;
};
BOOST_DESCRIBE_STRUCT(Done, (), ())
// Blocked wraps its reason: saved as {"Blocked": reason}.
struct Blocked {
    static constexpr std::string_view variant_name = "Blocked";
    // Tells generic code to write the single field bare: Blocked with reason "no wood" becomes
    // {"Blocked": "no wood"}, without an inner object keyed by "reason". That works for one field
    // only, so a second one would need a different form.
    static constexpr bool newtype = true;
    std::string reason;
    friend bool operator==(const Blocked&, const Blocked&) = default;
};
BOOST_DESCRIBE_STRUCT(Blocked, (), (reason))
}  // namespace work_order_status

using WorkOrderStatus = std::variant<work_order_status::Pending, work_order_status::Active,
                                     work_order_status::Done, work_order_status::Blocked>;

struct WorkOrder {
    std::string directive;
    // Starts as Pending, because a variant default-constructs its first alternative; reordering
    // WorkOrderStatus would change that.
    WorkOrderStatus status;
    // An absent detail and an empty string are different values and compare unequal.
    std::optional<std::string> detail;

    friend bool operator==(const WorkOrder&, const WorkOrder&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkOrder, (), (directive, status, detail))

// The planner's results of its last run, one per directive run.
struct FactionWorkOrders {
    std::vector<WorkOrder> orders;

    friend bool operator==(const FactionWorkOrders&, const FactionWorkOrders&) = default;
};
BOOST_DESCRIBE_STRUCT(FactionWorkOrders, (), (orders))

struct FarmPlot {
    std::string area_id;
    std::string plant;
    // x, y, width, height
    std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t> rect{0, 0, 0, 0};

    friend bool operator==(const FarmPlot&, const FarmPlot&) = default;
};
// The rectangle is described as one field, not four, and its parts have no names:
// std::get<2>(rect) is the width and std::get<3>(rect) the height.
BOOST_DESCRIBE_STRUCT(FarmPlot, (), (area_id, plant, rect))

struct PlannerState {
    // Zero is also the starting value, so it does not by itself show that a run took place.
    std::uint64_t last_run_tick = 0;
    std::vector<FarmPlot> farm_plots;

    friend bool operator==(const PlannerState&, const PlannerState&) = default;
};
BOOST_DESCRIBE_STRUCT(PlannerState, (), (last_run_tick, farm_plots))
