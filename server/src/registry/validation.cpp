/*
 * Checks finished definitions against rules that reach across fields or across definitions, and
 * against fixed word lists. validate walks the entities, then the recipes, then the goals, and
 * passes each to one Validator that returns the first broken rule as a message naming the
 * definition. Because references are looked up in the registry itself, it must be completely
 * filled before this runs. Nothing is modified; the order of the checks matters only for which
 * message appears when several rules are broken.
 */
#include "registry/validation.hpp"

#include "registry/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace registry {
namespace {

// Each word here has its own branch in kind_rules. A word added without one would be accepted with
// no checks specific to its kind.
constexpr std::array<std::string_view, 5> kDirectiveKinds = {"ensure_zone", "ensure_crop", "ensure_build",
                                                             "ensure_craft", "ensure_designation"};
constexpr std::array<std::string_view, 2> kGates = {"always", "until_satisfied"};
constexpr std::array<std::string_view, 2> kGateModes = {"all", "any"};
constexpr std::array<std::string_view, 5> kPlacements = {"map_wide", "near_camp", "farm_plot", "in_harvest_zone",
                                                         "in_forestry_zone"};
// A subset of kPlacements. A crop directive's placement passes through both lists, so "near_camp"
// is a known placement and still refused for ensure_crop. The message in kind_rules spells these
// words out by hand and must be changed along with them.
constexpr std::array<std::string_view, 3> kCropPlacements = {"farm_plot", "in_harvest_zone", "in_forestry_zone"};
constexpr std::array<std::string_view, 4> kZoneTypes = {"Haul", "Harvest", "Forestry", "Stockpile"};
constexpr std::array<std::string_view, 2> kDesignations = {"Chop", "Mine"};
// The sensor check treats whatever is not "built_count" as an item sensor, so a further kind added
// here would fall under the item rules.
constexpr std::array<std::string_view, 2> kSensorKinds = {"built_count", "stockpile_count"};

// Compares exactly, including case: "haul" does not match "Haul".
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view value) {
    return std::find(words.begin(), words.end(), value) != words.end();
}

// Groups the checks around one registry reference. The methods are const and independent of each
// other's results, except that kind_rules counts on directive having checked the kind.
class Validator {
public:
    explicit Validator(const Registry& registry) : registry_(registry) {}

    bool known(std::string_view id) const { return registry_.entities.find(id) != registry_.entities.end(); }

    // The first entry of `list` whose type is not a known entity.
    const ItemCount* first_unknown(const std::vector<ItemCount>& list) const {
        // The pointer refers into `list`, so that the caller can name the entry in its message. An
        // empty list gives null and so passes.
        for (const auto& entry : list) {
            if (!known(entry.type)) return &entry;
        }
        return nullptr;
    }

    // Checks one resolved definition, stopping at the first broken rule. Sections that are absent
    // are skipped, so an entity with none of them is valid.
    Status<> entity(const std::string& id, const EntityDef& def) const {
        if (def.item_stack && def.item_stack->max == 0) {
            return Err{fmt::format("entity '{}': item_stack.max must be >= 1", id)};
        }
        if (def.buildable && def.plantable) {
            return Err{fmt::format("entity '{}': cannot have both buildable and plantable", id)};
        }
        // The else-if misses nothing, since a definition with both sections has been refused just
        // above.
        if (def.buildable) {
            if (const auto* bad = first_unknown(def.buildable->requirements)) {
                return Err{fmt::format("entity '{}': buildable requirement '{}' is not a known entity", id, bad->type)};
            }
        } else if (def.plantable) {
            if (const auto* bad = first_unknown(def.plantable->requirements)) {
                return Err{fmt::format("entity '{}': plantable requirement '{}' is not a known entity", id, bad->type)};
            }
        }
        if (def.growable) {
            const std::size_t stages = def.growable->growth_sprites.size();
            // Must come before the stage check: with no sprites there is no valid stage, and the
            // author of the file would be told about the stage number instead of the empty list.
            if (stages == 0) return Err{fmt::format("entity '{}': growable.growth_sprites must not be empty", id)};
            // Stages count from 0. Three sprites give stages 0 to 2, so a post_harvest_stage of 2
            // passes and 3 is refused.
            if (def.growable->post_harvest_stage && *def.growable->post_harvest_stage >= stages) {
                return Err{fmt::format("entity '{}': growable.post_harvest_stage ({}) must be < stage_count ({})", id,
                                       *def.growable->post_harvest_stage, stages)};
            }
        }
        if (const auto* bad = first_unknown(def.harvest_yields)) {
            return Err{fmt::format("entity '{}': harvest_yield '{}' is not a known entity", id, bad->type)};
        }
        // The rule runs one way: yields need the section that says how much work they take, but
        // the section may stand without yields.
        if (!def.harvest_yields.empty() && !def.harvestable) {
            return Err{fmt::format("entity '{}': harvest_yields require [harvestable] with work_required", id)};
        }
        if (!def.chop_yields.empty() && !def.choppable) {
            return Err{fmt::format("entity '{}': chop_yields require [choppable] with work_required", id)};
        }
        if (!def.mine_yields.empty() && !def.mineable) {
            return Err{fmt::format("entity '{}': mine_yields require [mineable] with work_required", id)};
        }
        // Chop and mine yields have their sections checked before their ids, the opposite of
        // harvest yields. An unknown chop yield on an entity without [choppable] is thus reported
        // as the missing section.
        if (const auto* bad = first_unknown(def.chop_yields)) {
            return Err{fmt::format("entity '{}': chop_yield '{}' is not a known entity", id, bad->type)};
        }
        if (const auto* bad = first_unknown(def.mine_yields)) {
            return Err{fmt::format("entity '{}': mine_yield '{}' is not a known entity", id, bad->type)};
        }
        return ok_status();
    }

    // Inputs are checked before outputs, and empty lists pass. Errors name the recipe by its own
    // id, which several recipes may share.
    Status<> recipe(const RecipeDef& recipe) const {
        if (const auto* bad = first_unknown(recipe.inputs)) {
            return Err{fmt::format("recipe '{}': input '{}' is not a known entity", recipe.id, bad->type)};
        }
        if (const auto* bad = first_unknown(recipe.outputs)) {
            return Err{fmt::format("recipe '{}': output '{}' is not a known entity", recipe.id, bad->type)};
        }
        return ok_status();
    }

    // The kind decides which optional field counts: `building` for built_count, `item` for the
    // other. A field belonging to the other kind is not looked at.
    Status<> sensor(const std::string& goal, const SensorDef& sensor) const {
        if (!one_of(kSensorKinds, sensor.kind)) {
            return Err{fmt::format("faction goal '{}': unknown sensor kind '{}'", goal, sensor.kind)};
        }
        if (sensor.kind == "built_count") {
            if (!sensor.building) return Err{fmt::format("faction goal '{}': built_count requires building", goal)};
            // The definition itself is needed here, not just its existence, because a known entity
            // without a buildable section is refused too.
            const EntityDef* building = registry_.get(*sensor.building);
            if (building == nullptr) {
                return Err{fmt::format("faction goal '{}': built_count building '{}' is not a known entity", goal,
                                       *sensor.building)};
            }
            if (!building->buildable) {
                return Err{fmt::format("faction goal '{}': built_count building '{}' is not buildable", goal,
                                       *sensor.building)};
            }
        } else {
            // A missing item means the "Edible" tag, which skips the entity look-up because it is
            // a tag and not an id. The view points at the sensor's string or at the literal, so
            // nothing is copied.
            const std::string_view item = sensor.item ? std::string_view(*sensor.item) : std::string_view("Edible");
            if (item != "Edible" && !known(item)) {
                return Err{fmt::format(
                    "faction goal '{}': sensor item '{}' is neither the 'Edible' tag nor a known entity", goal, item)};
            }
        }
        return ok_status();
    }

    // Expects a kind already found in kDirectiveKinds; any other would match no branch and come
    // out as ok. In each branch an optional is tested before it is dereferenced, so those pairs of
    // checks must keep their order.
    Status<> kind_rules(const std::string& goal, const DirectiveDef& d) const {
        if (d.kind == "ensure_zone") {
            if (!d.zone_type) return Err{fmt::format("faction goal '{}': ensure_zone requires zone_type", goal)};
            if (!one_of(kZoneTypes, *d.zone_type)) {
                return Err{fmt::format("faction goal '{}': unknown zone_type '{}'", goal, *d.zone_type)};
            }
        } else if (d.kind == "ensure_crop") {
            if (!d.plant) return Err{fmt::format("faction goal '{}': ensure_crop requires plant", goal)};
            const EntityDef* plant = registry_.get(*d.plant);
            if (plant == nullptr) {
                return Err{fmt::format("faction goal '{}': ensure_crop plant '{}' is not a known entity", goal, *d.plant)};
            }
            if (!plant->plantable) {
                return Err{fmt::format("faction goal '{}': ensure_crop plant '{}' is not plantable", goal, *d.plant)};
            }
            if (!d.placement) return Err{fmt::format("faction goal '{}': ensure_crop requires placement", goal)};
            // Narrower than the placement check in directive, which has already run: "map_wide"
            // gets past that one and stops here.
            if (!one_of(kCropPlacements, *d.placement)) {
                return Err{fmt::format(
                    "faction goal '{}': ensure_crop placement '{}' must be farm_plot, in_harvest_zone, or "
                    "in_forestry_zone",
                    goal, *d.placement)};
            }
        } else if (d.kind == "ensure_build") {
            if (!d.building) return Err{fmt::format("faction goal '{}': ensure_build requires building", goal)};
            const EntityDef* building = registry_.get(*d.building);
            if (building == nullptr) {
                return Err{fmt::format("faction goal '{}': ensure_build building '{}' is not a known entity", goal,
                                       *d.building)};
            }
            if (!building->buildable) {
                return Err{
                    fmt::format("faction goal '{}': ensure_build building '{}' is not buildable", goal, *d.building)};
            }
        } else if (d.kind == "ensure_craft") {
            if (!d.recipe) return Err{fmt::format("faction goal '{}': ensure_craft requires recipe", goal)};
            bool recipe_known = false;
            // Recipes are kept in a vector that allows equal ids, so there is no keyed look-up and
            // the whole list is scanned.
            for (const auto& r : registry_.recipes) recipe_known = recipe_known || r.id == *d.recipe;
            if (!recipe_known) {
                return Err{fmt::format("faction goal '{}': ensure_craft recipe '{}' is not known", goal, *d.recipe)};
            }
            if (!d.workshop) return Err{fmt::format("faction goal '{}': ensure_craft requires workshop", goal)};
            // Several recipes may share the id: any one of them listing the workshop will do.
            bool listed = false;
            for (const auto& r : registry_.recipes) {
                if (r.id != *d.recipe) continue;
                listed = listed || std::find(r.workshops.begin(), r.workshops.end(), *d.workshop) != r.workshops.end();
            }
            if (!listed) {
                return Err{fmt::format("faction goal '{}': recipe '{}' does not list workshop '{}'", goal, *d.recipe,
                                       *d.workshop)};
            }
        } else if (d.kind == "ensure_designation") {
            if (!d.designation) {
                return Err{fmt::format("faction goal '{}': ensure_designation requires designation", goal)};
            }
            if (!one_of(kDesignations, *d.designation)) {
                return Err{fmt::format("faction goal '{}': unknown designation '{}'", goal, *d.designation)};
            }
            if (!d.radius) return Err{fmt::format("faction goal '{}': ensure_designation requires radius", goal)};
        }
        return ok_status();
    }

    // Runs the checks common to all kinds around those of the one kind. The kind comes first,
    // because both kind_rules and the later messages build on it.
    Status<> directive(const std::string& goal, const DirectiveDef& d) const {
        if (!one_of(kDirectiveKinds, d.kind)) {
            return Err{fmt::format("faction goal '{}': unknown directive kind '{}'", goal, d.kind)};
        }
        // A gate needs sensors to act on. Sensors without a gate are accepted, and are still
        // checked below.
        if (d.gate && d.sensors.empty()) {
            return Err{fmt::format("faction goal '{}': directive '{}' has gate but no sensors", goal, d.kind)};
        }
        if (d.gate_mode && !one_of(kGateModes, *d.gate_mode)) {
            return Err{fmt::format("faction goal '{}': unknown gate_mode '{}'", goal, *d.gate_mode)};
        }
        for (const auto& s : d.sensors) {
            if (auto status = sensor(goal, s); !status) return status;
        }
        // Applies to every kind of directive that gives a placement, including kinds that do not
        // require one.
        if (d.placement && !one_of(kPlacements, *d.placement)) {
            return Err{fmt::format("faction goal '{}': unknown placement '{}'", goal, *d.placement)};
        }
        if (auto status = kind_rules(goal, d); !status) return status;
        // The gate's word is checked last, so a directive with both an unknown gate and an unknown
        // recipe reports the recipe.
        if (d.gate && !one_of(kGates, *d.gate)) {
            return Err{fmt::format("faction goal '{}': unknown gate '{}'", goal, *d.gate)};
        }
        return ok_status();
    }

private:
    // Not owned: the registry must outlive the validator, which holds in validate, where the
    // validator is a local.
    const Registry& registry_;
};

}  // namespace

// Entities and goals are visited in id order, recipes and directives in the order they are stored,
// so the same data gives the same first error on each run. An empty registry passes.
Status<> validate(const Registry& registry) {
    const Validator v(registry);
    for (const auto& [id, def] : registry.entities) {
        if (auto status = v.entity(id, def); !status) return status;
    }
    for (const auto& recipe : registry.recipes) {
        if (auto status = v.recipe(recipe); !status) return status;
    }
    for (const auto& [id, goal] : registry.faction_goals) {
        for (const auto& directive : goal.directives) {
            if (auto status = v.directive(id, directive); !status) return status;
        }
    }
    return ok_status();
}

}  // namespace registry
