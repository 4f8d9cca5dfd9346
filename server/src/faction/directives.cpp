/*
 * Carries out one faction directive per call and reports it as a Done or Blocked WorkOrder.
 * run_directive bundles the context into a Run and picks the method by the directive's kind; each
 * method first looks for what already exists, so repeated runs top up instead of piling up. Zones,
 * blueprints and farm plots share find_clear_rect, which searches outward from the camp and tests
 * each spot with rect_fits_placement. State between runs lives in the world: zones, buildings,
 * workshop queues, designations and the farm plots remembered in the faction's PlannerState.
 */
#include "faction/directives.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "components/designation.hpp"
#include "components/enums.hpp"
#include "components/place.hpp"
#include "components/things.hpp"
#include "components/zone.hpp"
#include "log.hpp"
#include "registry/registry.hpp"
#include "text_escape.hpp"
#include "world/cartographer.hpp"
#include "world/forestry.hpp"
#include "world/core/game_world.hpp"
#include "world/spawn.hpp"
#include "world/area_walks.hpp"

namespace faction::directives {
namespace {

// Used when a directive leaves the value out: a 4 x 4 zone, a 5 x 5 farm plot and 6 new
// designations per run.
constexpr std::uint32_t kDefaultZoneSide = 4;
constexpr std::uint32_t kDefaultPlotSide = 5;
constexpr std::uint32_t kDefaultMaxTargets = 6;

WorkOrder done(std::string label, std::string detail) {
    return WorkOrder{std::move(label), work_order_status::Done{}, std::move(detail)};
}
// The reason travels inside the status, so a blocked order has no detail text.
WorkOrder blocked(std::string label, std::string reason) {
    return WorkOrder{std::move(label), work_order_status::Blocked{std::move(reason)}, std::nullopt};
}

// The directive acts only while its gate does not hold: a gate holds when the directive waits
// "until_satisfied" (the default), has sensors, and they passed.
bool gate_holds(const DirectiveDef& d, const std::optional<goals::GateEvaluation>& gate) {
    // With any other gate mode the directive acts even when its sensors passed.
    return d.gate.value_or("until_satisfied") == "until_satisfied" && gate && gate->passed;
}

// Log lines print a rectangle as "(x, y, width, height)".
std::string rect_text(const TileRect& r) { return fmt::format("({}, {}, {}, {})", r.x, r.y, r.width, r.height); }

// The forestry module's rectangles, whose sides it reads as signed 32-bit counts.
world::forestry::Rect forestry_rect(const TileRect& r) { return world::forestry::Rect{r.x, r.y, r.width, r.height}; }
std::vector<world::forestry::Rect> forestry_rects(const std::vector<TileRect>& rects) {
    std::vector<world::forestry::Rect> out;
    out.reserve(rects.size());
    for (const TileRect& r : rects) out.push_back(forestry_rect(r));
    return out;
}

// A farm plot's stored rectangle.
TileRect plot_rect(const FarmPlot& plot) {
    // The order x, y, width, height must match the one in which ensure_crop stores a new plot.
    const auto& [x, y, w, h] = plot.rect;
    return TileRect{x, y, w, h};
}

// Plot cells of a width x height rectangle: the cells whose row and column offsets both leave a
// remainder other than 2 when divided by 3. Held at the largest 32-bit value.
std::uint32_t plot_cell_count(std::uint32_t width, std::uint32_t height) {
    // Each full group of three offsets loses one: a side of 5 keeps offsets 0, 1, 3 and 4, so a 5
    // x 5 plot has 4 * 4 = 16 cells. The product is taken in 64 bits so that it can be held at the
    // limit instead of wrapping.
    const auto cells = [](std::uint64_t side) { return side - side / 3; };
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(cells(width) * cells(height), UINT32_MAX));
}

// Distance in king's moves, the larger of the two axis distances: from (13, 8) to (10, 10) it is
// max(3, 2) = 3. The 64-bit parameters keep the differences of 32-bit coordinates from
// overflowing.
std::int64_t chebyshev(std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy) {
    const std::int64_t dx = x > cx ? x - cx : cx - x;
    const std::int64_t dy = y > cy ? y - cy : cy - y;
    return std::max(dx, dy);
}

// The rest of this file carries the context of one directive run.
struct Run {
    // Several members are references or views into the caller's arguments, so a Run must not
    // outlive the run_directive call that builds it.
    GameWorld& world;
    EntityHandle faction;
    std::string_view faction_id;
    const std::string& area;
    const std::optional<goals::GateEvaluation>& gate;
    std::int32_t camp_x;
    std::int32_t camp_y;
    const DirectiveDef& d;

    WorkOrder ensure_zone() const;
    WorkOrder ensure_build() const;
    WorkOrder ensure_craft() const;
    WorkOrder ensure_designation() const;
    WorkOrder ensure_crop() const;
};

WorkOrder Run::ensure_zone() const {
    const std::string type_name = d.zone_type.value_or("");
    std::string label = fmt::format("ensure_zone:{}", type_name);
    // The name is checked before anything is searched or spawned, so an unknown type leaves the
    // world untouched.
    const auto zone_type = enum_from_name<ZoneType>(type_name);
    if (!zone_type) return blocked(std::move(label), fmt::format("Unknown zone type '{}'", type_name));

    // One zone of the type in the area is enough; its id is reported, and its size and place are
    // not compared with the directive.
    if (auto existing = faction_owned_zone(world, faction_id, area, *zone_type)) {
        return done(std::move(label), std::move(existing->first));
    }
    TileRect rect;
    // A map-wide zone starts at the origin and skips the search, so it may cover the faction's
    // other zones.
    if (d.placement && *d.placement == "map_wide") {
        const auto [w, h] = map_bounds(world, area);
        rect = TileRect{0, 0, w, h};
    } else {
        const auto [w, h] = d.size.value_or(U32Pair{kDefaultZoneSide, kDefaultZoneSide});
        // New zones keep clear of the faction's own zones in this area, whatever their type.
        const auto excluded = goals::faction_owned_zone_rects(world, faction_id, area);
        rect = find_clear_rect(world, area, camp_x, camp_y, w, h, excluded, std::nullopt);
    }
    // The owner written here has to equal faction_id, because faction_owned_zone compares against
    // it on the next run; otherwise each run would add another zone.
    std::string id = world
                         .spawn_raw(Position{rect.x, rect.y, area}, Zone{*zone_type, rect.width, rect.height, false},
                                    Render{0, 0, 1, 1, 0}, Owner{world::spawn::faction_owner_id(world, faction)},
                                    FactionMember{faction})
                         .second;
    logging::log("[faction] '{}' established {} zone in '{}' at {}\n", escape_control(faction_id), *zone_type,
                 escape_control(area), rect_text(rect));
    return done(std::move(label), std::move(id));
}

WorkOrder Run::ensure_build() const {
    const std::string building = d.building.value_or("");
    std::string label = fmt::format("ensure_build:{}", building);
    // Asked before the registry, so a building that already stands counts as done without its
    // definition being looked up.
    if (goals::count_faction_buildings(world, faction_id, area, building) != 0) {
        return done(std::move(label), "already exists");
    }
    // A loaded registry names only buildable definitions here.
    const EntityDef* def = world.registry().get(building);
    if (!def || !def->buildable) return blocked(std::move(label), fmt::format("Unknown buildable: {}", building));
    // A definition can be both buildable and plantable; those are refused here, since a
    // construction blueprint is the wrong kind of site for them.
    if (def->plantable) {
        return blocked(std::move(label), fmt::format("'{}' is planted via the plant menu, not construction", building));
    }
    // The size on the map comes from the definition's render width and height, and the faction's
    // zones are kept free of buildings.
    const TileRect rect = find_clear_rect(world, area, camp_x, camp_y, def->render.width, def->render.height,
                                          goals::faction_owned_zone_rects(world, faction_id, area), std::nullopt);
    const EntityHandle blueprint =
        world::spawn::spawn_site(world, *def, area, rect.x, rect.y, faction, world::spawn::SiteKind::Blueprint);
    // Starts with no work done and the full requirements as the rows still to deliver.
    world.insert(blueprint, UnderConstruction{0.0, requirement_pairs(def->buildable->requirements)});
    logging::log("[faction] '{}' placed {} blueprint at ({},{}) in '{}'\n", escape_control(faction_id),
                 escape_control(building), rect.x, rect.y, escape_control(area));
    // The id may be absent, in which case the order is still done, with an empty detail.
    const std::string* id = world.id_of(blueprint);
    return done(std::move(label), id ? *id : std::string());
}

WorkOrder Run::ensure_craft() const {
    const std::string recipe = d.recipe.value_or("");
    const std::string workshop_type = d.workshop.value_or("");
    std::string label = fmt::format("ensure_craft:{}", recipe);
    // Comes before the workshop search, so a satisfied gate reports done even in an area without a
    // workshop.
    if (gate_holds(d, gate)) return done(std::move(label), "satisfied");

    std::optional<EntityHandle> workshop;
    world::area_walks::each_in_area<Workshop>(world, area, [&](EntityHandle e, const Position&, const Workshop& w) {
        // The walk cannot be stopped from here, so later workshops are passed over once one is
        // found.
        if (workshop || w.workshop_type != workshop_type) return;
        const Owner* owner = world.store.get<Owner>(e);
        // Ownership must be explicit: a workshop without Owner is not used.
        if (owner && owner->id == faction_id) workshop = e;
    });
    if (!workshop) {
        return blocked(std::move(label), fmt::format("no faction-owned {} in '{}'", workshop_type, area));
    }
    const WorkshopState* state = world.store.get<WorkshopState>(*workshop);
    if (!state) return blocked(std::move(label), "Entity has no workshop state");
    // Decided before the patch, because afterwards the recipe is in the queue in either case. A
    // queue holds the recipe at most once through this directive, and a later run adds it again
    // only after it has left the queue.
    const bool queued = std::find(state->queue.begin(), state->queue.end(), recipe) != state->queue.end();
    world.patch<WorkshopState>(*workshop, [&](WorkshopState& s) {
        if (!queued) s.queue.push_back(recipe);
        // Reports a change only when a recipe was added.
        return !queued;
    });
    // Measured after the patch, so the new entry counts: two other recipes plus this one give 3.
    // Workshop.queue_count repeats the queue's length and is refreshed even when nothing was
    // added.
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(state->queue.size(), UINT32_MAX));
    world.patch<Workshop>(*workshop, [&](Workshop& ws) { ws.queue_count = length; });
    return done(std::move(label), queued ? "already queued" : "queued");
}

WorkOrder Run::ensure_designation() const {
    const std::string kind_name = d.designation.value_or("");
    std::string label = fmt::format("ensure_designation:{}", kind_name);
    if (gate_holds(d, gate)) return done(std::move(label), "satisfied");
    const std::uint32_t cap = d.max_targets.value_or(kDefaultMaxTargets);
    // Without a radius only things on the camp tile itself qualify, since the distance must be 0.
    const std::int64_t radius = d.radius.value_or(0);
    // Only Chop and Mine match anything below; any other name finds no candidates and ends as done
    // with +0.
    const auto kind = enum_from_name<DesignationKind>(kind_name);

    struct Candidate {
        EntityHandle entity;
        std::int64_t distance;
    };
    // Collected in full before anything is designated, because the cap must go to the nearest
    // things and the walk does not come in order of distance.
    std::vector<Candidate> candidates;
    world::area_walks::each_in_area(world, area, [&](EntityHandle e, const Position& p) {
        // Skips things designated by anyone, so an existing designation is never replaced and each
        // run moves on to new targets.
        if (world.store.has<Designated>(e)) return;
        const bool fits = (kind == DesignationKind::Chop && world.store.has<Choppable>(e)) ||
                          (kind == DesignationKind::Mine && world.store.has<Mineable>(e));
        if (!fits) return;
        const std::int64_t distance = chebyshev(p.x, p.y, camp_x, camp_y);
        if (distance <= radius) candidates.push_back(Candidate{e, distance});
    });
    // Stable, so things equally far from the camp keep the order of the walk and the choice stays
    // repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });

    // The cap covers this run alone, not designations still open from earlier ones: with 10 trees
    // in range and a cap of 6, one run marks 6 and the next the other 4.
    std::uint32_t designated = 0;
    for (const Candidate& c : candidates) {
        if (designated >= cap) break;
        // The kind is known to hold a value here, because only a match with Chop or Mine produces
        // a candidate.
        world.insert(c.entity, Designated{*kind, std::string(faction_id)});
        ++designated;
    }
    if (designated != 0) {
        logging::log("[faction] '{}' designated {} {} targets near camp in '{}'\n", escape_control(faction_id),
                     designated, *kind, escape_control(area));
    }
    return done(std::move(label), fmt::format("+{} this pass (cap {})", designated, cap));
}

WorkOrder Run::ensure_crop() const {
    const std::string plant = d.plant.value_or("");
    std::string label = fmt::format("ensure_crop:{}", plant);
    const auto [plot_w, plot_h] = d.plot_size.value_or(U32Pair{kDefaultPlotSide, kDefaultPlotSide});
    // An explicit max_plants wins; otherwise the limit is the number of pattern cells, 16 for the
    // default 5 x 5 plot.
    const std::uint32_t limit = d.max_plants.value_or(plot_cell_count(plot_w, plot_h));
    // Two placements are treated specially below; any other text behaves like farm_plot.
    const std::string_view placement = d.placement ? std::string_view(*d.placement) : std::string_view("farm_plot");
    // Not returned at once as in the other gated directives: a satisfied gate only stops the
    // sowing, and the live count is still reported.
    const bool holds = gate_holds(d, gate);
    // Moves the label out, so it may be called once per run; each call below sits in a return
    // statement.
    const auto live_detail = [&](std::uint32_t live, std::uint32_t sown) {
        return done(std::move(label), fmt::format("{}/{} live (+{})", live, limit, sown));
    };

    if (placement == "in_forestry_zone") {
        const auto zone = faction_owned_zone(world, faction_id, area, ZoneType::Forestry);
        if (!zone) return blocked(std::move(label), "no faction-owned Forestry zone (create it before ensure_crop)");
        // The whole zone serves as the plot here. The directive's plot_size then matters only
        // through the default limit.
        const TileRect& rect = zone->second;
        // Forestry zones are left out of the list, otherwise the zone being sown would rule out
        // its own cells.
        const auto keep_free = goals::faction_owned_zone_rects_filtered(
            world, faction_id, area, goals::ZoneTypeFilter::every_type_but(ZoneType::Forestry));
        if (holds) {
            const auto occupied = world::forestry::forestry_plot_occupancy(world, faction_id, area, forestry_rect(rect));
            return live_detail(occupied.count, 0);
        }
        const auto sown = world::forestry::sow_forestry_trees(world, faction, faction_id, area, forestry_rect(rect), plant,
                                                       limit, forestry_rects(keep_free));
        if (sown.sown != 0) {
            logging::log("[faction] '{}' sowed {} {} in forestry zone {} ({}/{})\n", escape_control(faction_id),
                         sown.sown, escape_control(plant), rect_text(rect), sown.total, limit);
        }
        return live_detail(sown.total, sown.sown);
    }

    // Stays empty outside the harvest placement, which leaves the plot free to lie anywhere on the
    // map.
    std::optional<TileRect> bounding;
    std::vector<TileRect> excluded;
    if (placement == "in_harvest_zone") {
        const auto zone = faction_owned_zone(world, faction_id, area, ZoneType::Harvest);
        if (!zone) return blocked(std::move(label), "no faction-owned Harvest zone (create it before ensure_crop)");
        bounding = zone->second;
        // Harvest zones must not be excluded, because the plot has to lie inside one: a tile both
        // required and forbidden would never fit.
        excluded = goals::faction_owned_zone_rects_filtered(world, faction_id, area,
                                                            goals::ZoneTypeFilter::every_type_but(ZoneType::Harvest));
    } else {
        excluded = goals::faction_owned_zone_rects(world, faction_id, area);
    }

    // The plot is chosen once per (area, plant) and kept, even when the zones around it change.
    auto* planner = world.store.get<PlannerState>(faction);
    std::optional<TileRect> plot;
    // Without PlannerState there is nowhere to remember a plot, so it is searched again on each
    // run.
    if (planner) {
        for (const FarmPlot& p : planner->farm_plots) {
            // The remembered rectangle also wins over a changed plot_size, whereas the default
            // limit above follows the new size.
            if (p.area_id == area && p.plant == plant) {
                plot = plot_rect(p);
                break;
            }
        }
    }
    if (!plot) {
        plot = find_clear_rect(world, area, camp_x, camp_y, plot_w, plot_h, excluded, bounding);
        if (planner) {
            // Stored before sowing, so the place is kept even if nothing can be sown on this run.
            planner->farm_plots.push_back(FarmPlot{area, plant, {plot->x, plot->y, plot->width, plot->height}});
        }
    }

    // Counted and sown by the forestry walk: the same owned plants and sites, the same pattern, clipped
    // to the map.
    const world::forestry::Rect cells = forestry_rect(*plot);
    world::forestry::PlotOccupancy occupied = world::forestry::forestry_plot_occupancy(world, faction_id, area, cells);
    if (holds) return live_detail(occupied.count, 0);
    // A remembered plot can be older than the present zones, so sowing is given the current
    // harvest rectangle and exclusions as well as the plot.
    const std::optional<world::forestry::Rect> within =
        bounding ? std::optional<world::forestry::Rect>(forestry_rect(*bounding)) : std::nullopt;
    // Takes the count made above, which must therefore describe the plot as it was before any
    // sowing.
    const auto sown = world::forestry::sow_pattern(world, faction, area, cells, plant, limit, forestry_rects(excluded), within,
                                            occupied);
    if (sown.sown != 0) {
        logging::log("[faction] '{}' sowed {} {} in farm plot {} ({}/{})\n", escape_control(faction_id), sown.sown,
                     escape_control(plant), rect_text(*plot), sown.total, limit);
    }
    return live_detail(sown.total, sown.sown);
}

}  // namespace

WorkOrder run_directive(GameWorld& world, EntityHandle faction, std::string_view faction_id, const FactionGoal& goal,
                        const std::optional<goals::GateEvaluation>& gate, std::int32_t camp_x, std::int32_t camp_y,
                        const DirectiveDef& directive) {
    // The area comes from the goal, not the directive, so all directives of a goal work in the
    // same area.
    const Run run{world, faction, faction_id, goal.area_id, gate, camp_x, camp_y, directive};
    if (directive.kind == "ensure_zone") return run.ensure_zone();
    if (directive.kind == "ensure_build") return run.ensure_build();
    if (directive.kind == "ensure_craft") return run.ensure_craft();
    if (directive.kind == "ensure_designation") return run.ensure_designation();
    if (directive.kind == "ensure_crop") return run.ensure_crop();
    // A loaded registry admits only the kinds above.
    return blocked(directive.kind, fmt::format("Unknown directive kind '{}'", directive.kind));
}

// Falls back to the default map size when the cartographer has no map for the area.
std::pair<std::uint32_t, std::uint32_t> map_bounds(const GameWorld& world, std::string_view area) {
    if (const Carte* map = world.cartographer().get_map(area)) return {map->width, map->height};
    return {kDefaultMapWidth, kDefaultMapHeight};
}

// Whether the rectangle lies wholly on the map, inside the bounding rectangle if there is one, and
// on tiles that are neither excluded nor blocked. A single failing tile rejects it.
bool rect_fits_placement(const GameWorld& world, std::string_view area, std::int32_t x, std::int32_t y,
                         std::uint32_t width, std::uint32_t height, const std::vector<TileRect>& excluded,
                         const std::optional<TileRect>& bounding) {
    const auto [map_w, map_h] = map_bounds(world, area);
    // The ends are exclusive and computed in 64 bits: on a map 100 wide, x = 96 with width 4 ends
    // at 100 and still fits, while x = 97 does not.
    const std::int64_t x_end = std::int64_t{x} + width, y_end = std::int64_t{y} + height;
    if (x < 0 || y < 0 || x_end > map_w || y_end > map_h) return false;
    // A rectangle without tiles fits wherever its corner passes the map check; bounding and
    // exclusions are not consulted.
    if (width < 1 || height < 1) return true;
    // On the map, so the walk is at most the map's size and every tile is a 32-bit coordinate.
    for (std::int64_t y64 = y; y64 < y_end; ++y64) {
        for (std::int64_t x64 = x; x64 < x_end; ++x64) {
            const auto tx = static_cast<std::int32_t>(x64), ty = static_cast<std::int32_t>(y64);
            if (bounding && !rect_contains(*bounding, tx, ty)) return false;
            const auto inside = [&](const TileRect& r) { return rect_contains(r, tx, ty); };
            if (std::any_of(excluded.begin(), excluded.end(), inside)) return false;
            if (world.cartographer().is_blocking(area, tx, ty)) return false;
        }
    }
    return true;
}

// Finds the place whose top-left corner is nearest the centre, in king's moves. It tries growing
// rings first, then a plain scan of the map, and finally returns a corner held to the map without
// testing it, so a result alone does not prove that the spot is clear.
TileRect find_clear_rect(const GameWorld& world, std::string_view area, std::int32_t centre_x, std::int32_t centre_y,
                         std::uint32_t width, std::uint32_t height, const std::vector<TileRect>& excluded,
                         const std::optional<TileRect>& bounding) {
    const auto [map_w, map_h] = map_bounds(world, area);
    // Corners at which the rectangle lies on the map; no other corner can fit, so the walks below
    // skip them (in 64 bits: neither a far centre nor a huge side wraps around).
    const std::int64_t last_x = std::int64_t{map_w} - width;
    // The last corner row that keeps the rectangle on the map: height 4 on a map 100 high gives
    // 96. It is negative when the rectangle is higher than the map, and the ring search is then
    // skipped.
    const std::int64_t last_y = std::int64_t{map_h} - height;
    const auto fits = [&](std::int64_t x, std::int64_t y) {
        return rect_fits_placement(world, area, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), width,
                                   height, excluded, bounding);
    };
    const auto found = [&](std::int64_t x, std::int64_t y) {
        return TileRect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), width, height};
    };

    if (last_x >= 0 && last_y >= 0) {
        const std::int64_t cx = centre_x, cy = centre_y;
        // From a centre on the map this many rings reach every corner; a centre far outside may
        // leave some to the scan below.
        const std::int64_t rings = std::max(map_w, map_h);
        for (std::int64_t r = 0; r <= rings; ++r) {
            // Rows off the map are cut away here, while the edge test below compares with the
            // uncut ring, so a cut row is not mistaken for the top or bottom edge.
            const std::int64_t y_lo = std::max<std::int64_t>(cy - r, 0), y_hi = std::min(cy + r, last_y);
            for (std::int64_t y = y_lo; y <= y_hi; ++y) {
                // For centre (10, 10) and r = 1, row 9 tries x 9 to 11, row 10 only x 9 and 11,
                // and row 11 again 9 to 11. Ring 0 is a single tile and is handled here too.
                if (y == cy - r || y == cy + r) {
                    // A top or bottom row of the ring: every x of it.
                    const std::int64_t x_lo = std::max<std::int64_t>(cx - r, 0), x_hi = std::min(cx + r, last_x);
                    for (std::int64_t x = x_lo; x <= x_hi; ++x) {
                        if (fits(x, y)) return found(x, y);
                    }
                    continue;
                }
                // A side row: its two ends.
                if (cx - r >= 0 && cx - r <= last_x && fits(cx - r, y)) return found(cx - r, y);
                // Ring 0 never gets this far, so the two ends are always different tiles.
                if (cx + r >= 0 && cx + r <= last_x && fits(cx + r, y)) return found(cx + r, y);
            }
        }
    }
    // A rectangle as wide or as high as the map is left to the ring search.
    if (map_w > width && map_h > height) {
        // Goes row by row from the origin and ignores the distance to the centre, so the first fit
        // wins.
        for (std::int64_t y = 0; y <= last_y; ++y) {
            for (std::int64_t x = 0; x <= last_x; ++x) {
                if (fits(x, y)) return found(x, y);
            }
        }
    }
    // Brings a coordinate into the range from 0 to last: with last 96, a centre of 120 becomes 96
    // and -3 becomes 0. A negative last, from a rectangle larger than the map, gives 0.
    const auto hold = [](std::int64_t v, std::int64_t last) {
        return std::clamp<std::int64_t>(v, 0, std::min<std::int64_t>(std::max<std::int64_t>(last, 0), INT32_MAX));
    };
    return found(hold(centre_x, last_x), hold(centre_y, last_y));
}

// The id and rectangle of the first matching zone in the order of the walk, or nothing. Unowned
// zones never match.
std::optional<std::pair<std::string, TileRect>> faction_owned_zone(const GameWorld& world, std::string_view owner,
                                                                   std::string_view area, ZoneType zone_type) {
    std::optional<std::pair<std::string, TileRect>> out;
    world::area_walks::each_in_area<Zone>(world, area, [&](EntityHandle e, const Position& p, const Zone& z) {
        if (out || z.zone_type != zone_type) return;
        const Owner* o = world.store.get<Owner>(e);
        if (!o || o->id != owner) return;
        // A matching zone without an id is passed over, and the walk may still find another.
        if (const std::string* id = world.id_of(e)) out.emplace(*id, zone_rect(p, z));
    });
    return out;
}

}  // namespace faction::directives
