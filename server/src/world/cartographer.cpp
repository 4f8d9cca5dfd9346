/*
 * Holds, per area, the map, the blocked marks and the movement costs of its tiles, plus the portal
 * links that join areas. Each area's entries sit in a slot numbered by a shared id table. Tiles
 * inside the rectangle the map's grid really holds live in flat arrays, and tiles elsewhere go to
 * hash tables, so marks may come before a map or outlive it. Storing or clearing a map runs a
 * relayout that carries the recorded tiles between the two forms. Walking groups are worked out on
 * demand and kept until the blocked marks or the terrain they came from change.
 */
#include "components/place.hpp"
#include "world/cartographer.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include <fmt/format.h>

namespace {

// A tile packed into one 64-bit key for the tables that hold tiles outside a map's rectangle.
std::uint64_t pack(std::int32_t x, std::int32_t y) {
    // Both halves go through uint32 first, so a negative y cannot spread its sign bits over the x
    // half: (-1, 2) packs to 0xFFFFFFFF00000002.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y);
}
// The upper 32 bits turn back into a signed value, so 0xFFFFFFFF00000002 gives x = -1.
std::int32_t unpack_x(std::uint64_t k) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(k >> 32)); }
std::int32_t unpack_y(std::uint64_t k) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(k)); }

// A stated width or height read as a signed 32-bit count, never below 0.
std::int32_t signed_extent(std::uint32_t v) { return std::max<std::int32_t>(static_cast<std::int32_t>(v), 0); }

}  // namespace

// A link has no direction, so both orders of the ends match. Each tile stays tied to its own area:
// swapping the areas without swapping the tiles is no match.
bool PortalEdge::joins(std::string_view a, TilePos pa, std::string_view b, TilePos pb) const {
    return (area_a == a && pos_a == pa && area_b == b && pos_b == pb) ||
           (area_a == b && pos_a == pb && area_b == a && pos_b == pa);
}

// Tile (3, -1) of "map_a" becomes "map_a|3|-1". Lists of these keys sort as text, so x = 10 comes
// before x = 2.
std::string tile_key(std::string_view area, std::int32_t x, std::int32_t y) {
    return fmt::format("{}|{}|{}", area, x, y);
}

// Everything the store knows about the tiles of one area. `cols` x `rows` is the dense rectangle: the
// part of the map's stated size that its grid really holds (empty for an area without a map).
struct Cartographer::AreaTiles {
    AreaId id;
    std::string_view name;  // the table's name of the id, valid for the table's life
    // Points into maps_ of the same store and is null for an area without a map. Whatever
    // replaces, copies or drops maps_ entries has to keep this in step.
    const Carte* map = nullptr;
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    std::vector<std::uint8_t> flags;   // MapView::kBlocked | MapView::kHasCost per dense tile
    std::vector<std::uint32_t> costs;  // meaningful where kHasCost is set
    // The two counts follow the flags, so totals need no scan over the tiles. Whoever sets or
    // clears a flag must adjust its count in the same step.
    std::size_t dense_blocked = 0;
    std::size_t dense_costs = 0;
    std::unordered_set<std::uint64_t> blocked_extra;              // blocked tiles outside the rectangle
    std::unordered_map<std::uint64_t, std::uint32_t> cost_extra;  // costs outside the rectangle
    // Counts every change of the blocked marks inside the rectangle and of the rectangle itself.
    std::uint64_t blocked_version = 0;

    // Walking groups (`walk_components`), with what they were worked out from: the blocked marks'
    // version and a copy of the terrain (callers change terrain through the map itself, unseen here).
    struct Components {
        // The counter it is compared with starts at 0, so this start value makes the first request
        // work the groups out.
        std::uint64_t version = UINT64_MAX;
        // Row after row without gaps, in the same order as flags, so one index serves both.
        std::vector<TileKind> terrain;
        // 0 marks a tile that cannot be walked on; groups are numbered from 1.
        std::vector<std::uint32_t> label;
    };
    // Mutable because the const walk_components refreshes it, so a const call on the store may
    // still write here.
    mutable Components components;

    // Must hold before at() is used: at() does no range check, and a negative coordinate would
    // turn into a huge index.
    bool dense(std::int32_t x, std::int32_t y) const { return x >= 0 && y >= 0 && x < cols && y < rows; }
    // Row by row: with cols = 10, tile (3, 2) is at 2 * 10 + 3 = 23.
    std::size_t at(std::int32_t x, std::int32_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(x);
    }
};

Cartographer::Cartographer() : Cartographer(std::make_shared<AreaIds>()) {}
// Stores built on the same table agree on every area's number.
Cartographer::Cartographer(std::shared_ptr<AreaIds> ids) : ids_(std::move(ids)) {}
// The moved-from store keeps the table, so that it stays usable (empty).
Cartographer::Cartographer(Cartographer&& other) noexcept
    : portals(std::move(other.portals)),
      ids_(other.ids_),
      maps_(std::move(other.maps_)),
      areas_(std::move(other.areas_)),
      last_(std::exchange(other.last_, nullptr)) {}
// The tiles are held by pointer and do not move, so the taken last_ still points at tiles this
// store now owns. The other's last_ must be emptied, or its next look-up would answer from tiles
// it no longer has. The tiles' map pointers rely on the map nodes staying in place when maps_ is
// moved.
Cartographer& Cartographer::operator=(Cartographer&& other) noexcept {
    if (this != &other) {
        portals = std::move(other.portals);
        ids_ = other.ids_;
        maps_ = std::move(other.maps_);
        areas_ = std::move(other.areas_);
        last_ = std::exchange(other.last_, nullptr);
    }
    return *this;
}
// Defined here because destroying the area slots needs the complete AreaTiles, which only this
// source file has.
Cartographer::~Cartographer() = default;

// Makes an independent set of maps and tiles over the same id table. last_ is not taken over,
// since it would point into the other store's tiles.
Cartographer::Cartographer(const Cartographer& other)
    : portals(other.portals), ids_(other.ids_), maps_(other.maps_) {
    areas_.reserve(other.areas_.size());
    for (const auto& a : other.areas_) {
        // An empty slot is copied as an empty slot: the position in areas_ is the area's id, so
        // skipping one would shift every later area.
        if (!a) {
            areas_.emplace_back();
            continue;
        }
        auto copy = std::make_unique<AreaTiles>(*a);
        // The copied tiles still point at the other store's map; they are turned to this store's
        // own copy of it.
        if (copy->map) {
            auto it = maps_.find(name_of(*copy));
            copy->map = it == maps_.end() ? nullptr : &it->second;
        }
        areas_.push_back(std::move(copy));
    }
}

Cartographer& Cartographer::operator=(const Cartographer& other) {
    if (this != &other) {
        // The full copy is made before anything here is replaced, so an exception while copying
        // leaves this store as it was.
        Cartographer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Drops maps, tiles and portals but keeps the id table, so area ids held elsewhere still name the
// same areas.
void Cartographer::clear() { *this = Cartographer(ids_); }

std::string_view Cartographer::name_of(const AreaTiles& tiles) const { return tiles.name; }

// Runs the const look-up and casts the result back, which is allowed because this store itself is
// not const here.
Cartographer::AreaTiles* Cartographer::find_area(std::string_view area) {
    return const_cast<AreaTiles*>(std::as_const(*this).find_area(area));
}

const Cartographer::AreaTiles* Cartographer::find_area(std::string_view area) const {
    // Look-ups come in runs over one area (a zone's tiles, a path's neighbours): the area last found
    // answers from its own tiles, without a look at the table.
    if (last_ != nullptr && last_->name == area) return last_;
    // The table may be shared, so a name can have an id while this store has no slot for it, or
    // only an empty one. Both count as not found.
    const std::optional<AreaId> id = ids_->find(area);
    const AreaTiles* found = id && id->value < areas_.size() ? areas_[id->value].get() : nullptr;
    if (found) last_ = found;
    return found;
}

// Gives the area's tiles, making them when missing. Growing areas_ moves only the pointers, so
// references to tiles and last_ stay valid. With id 5 in an empty store, six slots appear and only
// the last is filled.
Cartographer::AreaTiles& Cartographer::intern(std::string_view area) {
    const AreaId id = ids_->intern(area);
    if (id.value >= areas_.size()) areas_.resize(std::size_t(id.value) + 1);
    std::unique_ptr<AreaTiles>& tiles = areas_[id.value];
    if (!tiles) {
        tiles = std::make_unique<AreaTiles>();
        tiles->id = id;
        tiles->name = ids_->name(id);
    }
    return *tiles;
}

// Moves the area's entries onto the dense rectangle of `map` (or off every rectangle when there is no
// map), keeping every recorded tile.
void Cartographer::relayout(AreaTiles& t, const Carte* map) {
    // First every dense entry goes to the outside tables. This has to happen before cols changes,
    // because at() depends on the old width.
    for (std::int32_t y = 0; y < t.rows; ++y) {
        for (std::int32_t x = 0; x < t.cols; ++x) {
            const std::size_t i = t.at(x, y);
            if (t.flags[i] & MapView::kBlocked) t.blocked_extra.insert(pack(x, y));
            if (t.flags[i] & MapView::kHasCost) t.cost_extra[pack(x, y)] = t.costs[i];
        }
    }
    t.map = map;
    t.rows = 0;
    t.cols = 0;
    // Raised even when the same marks come back, because kept walking groups belong to the old
    // rectangle.
    ++t.blocked_version;
    if (map) {
        // The rectangle is as high as both the stated height and the grid allow, and as wide as
        // the narrowest of those rows. A map stating 10 x 8 whose grid has 6 rows, one of them 7
        // tiles long, gets 7 x 6. A stated size above the signed 32-bit range reads as 0.
        t.rows = static_cast<std::int32_t>(std::min<std::size_t>(signed_extent(map->height), map->grid.size()));
        std::size_t cols = signed_extent(map->width);
        for (std::int32_t y = 0; y < t.rows; ++y) cols = std::min(cols, map->grid[static_cast<std::size_t>(y)].size());
        t.cols = t.rows > 0 ? static_cast<std::int32_t>(cols) : 0;
        // A rectangle without columns has no rows either, so loops over rows never meet empty
        // ones.
        if (t.cols == 0) t.rows = 0;
    }
    const std::size_t n = static_cast<std::size_t>(t.cols) * static_cast<std::size_t>(t.rows);
    t.flags.assign(n, 0);
    t.costs.assign(n, 0);
    t.dense_blocked = 0;
    t.dense_costs = 0;
    // Entries that fall inside the new rectangle move into the arrays and are counted again from
    // 0; the others stay outside.
    for (auto it = t.blocked_extra.begin(); it != t.blocked_extra.end();) {
        const std::int32_t x = unpack_x(*it), y = unpack_y(*it);
        if (t.dense(x, y)) {
            t.flags[t.at(x, y)] |= MapView::kBlocked;
            ++t.dense_blocked;
            it = t.blocked_extra.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = t.cost_extra.begin(); it != t.cost_extra.end();) {
        const std::int32_t x = unpack_x(it->first), y = unpack_y(it->first);
        if (t.dense(x, y)) {
            const std::size_t i = t.at(x, y);
            t.flags[i] |= MapView::kHasCost;
            t.costs[i] = it->second;
            ++t.dense_costs;
            it = t.cost_extra.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- Maps ----

Carte& Cartographer::create_map(std::string_view id, std::uint32_t width, std::uint32_t height) {
    Carte fresh;
    fresh.id = std::string(id);
    // The grid is a list of rows, so a tile is read as grid[y][x].
    fresh.grid.assign(height, std::vector<TileKind>(width, TileKind::Grass));
    fresh.width = width;
    fresh.height = height;
    fresh.display_name = std::string(id);
    auto it = maps_.find(id);
    if (it == maps_.end()) {
        it = maps_.emplace(std::string(id), std::move(fresh)).first;
    } else {
        it->second = std::move(fresh);
    }
    // Has to follow the storing, since it measures the stored grid and keeps a pointer to it.
    // Blocked marks and costs recorded earlier for this area survive a replaced map.
    relayout(intern(id), &it->second);
    return it->second;
}

void Cartographer::insert_map(Carte map) {
    // Copied first: the map is moved from below, and its own id cannot be relied on afterwards.
    const std::string id = map.id;
    auto it = maps_.find(id);
    if (it == maps_.end()) {
        it = maps_.emplace(id, std::move(map)).first;
    } else {
        it->second = std::move(map);
    }
    relayout(intern(id), &it->second);
}

const Carte* Cartographer::get_map(std::string_view id) const {
    // Every stored map has its area's tiles, which point at it: found by the area's id (a run of
    // look-ups in one area without hashing), not by a walk down the tree of ids.
    const AreaTiles* t = find_area(id);
    return t ? t->map : nullptr;
}

void Cartographer::set_display_name(std::string_view id, std::string_view name) {
    auto it = maps_.find(id);
    if (it != maps_.end()) it->second.display_name = std::string(name);
}

void Cartographer::clear_maps() {
    // Runs while the maps still exist, so no area is left pointing at a destroyed one. The marks
    // and costs stay recorded in the outside tables.
    for (auto& a : areas_) {
        if (a && a->map) relayout(*a, nullptr);
    }
    maps_.clear();
}

// ---- Blocked tiles ----

bool Cartographer::is_blocking(std::string_view area, std::int32_t x, std::int32_t y) const {
    const AreaTiles* t = find_area(area);
    // Without a map nothing can be entered, whatever marks are recorded.
    if (!t || !t->map) return true;
    if (x < 0 || y < 0) return true;
    const Carte& m = *t->map;
    if (x >= static_cast<std::int32_t>(m.width) || y >= static_cast<std::int32_t>(m.height)) return true;
    // A map read from a save may state a size its grid does not hold: such tiles cannot be entered.
    if (!t->dense(x, y)) return true;
    const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
    // The rectangle was measured when the map was laid out, and create_map hands the map out for
    // changing, so the row is measured again before it is read.
    if (uy >= m.grid.size() || ux >= m.grid[uy].size()) return true;
    if (t->flags[t->at(x, y)] & MapView::kBlocked) return true;
    return tile_kind_blocks_movement(m.grid[uy][ux]);
}

void Cartographer::insert_blocked(std::string_view area, std::int32_t x, std::int32_t y) {
    // Interning lets a tile be marked before its area has a map; a later relayout picks the mark
    // up.
    AreaTiles& t = intern(area);
    if (t.dense(x, y)) {
        std::uint8_t& f = t.flags[t.at(x, y)];
        // Marking a tile twice changes nothing, which keeps the count right and spares the walking
        // groups a needless rebuild.
        if (!(f & MapView::kBlocked)) {
            f |= MapView::kBlocked;
            ++t.dense_blocked;
            ++t.blocked_version;
        }
    } else {
        // No version change here, because walking groups cover only the rectangle.
        t.blocked_extra.insert(pack(x, y));
    }
}

// Takes the blocked mark off the tile. Terrain that blocks movement goes on blocking in
// is_blocking, and an area without entries is left alone rather than created.
void Cartographer::set_blocking(std::string_view area, std::int32_t x, std::int32_t y) {
    AreaTiles* t = find_area(area);
    if (!t) return;
    if (t->dense(x, y)) {
        std::uint8_t& f = t->flags[t->at(x, y)];
        if (f & MapView::kBlocked) {
            f &= static_cast<std::uint8_t>(~MapView::kBlocked);
            --t->dense_blocked;
            ++t->blocked_version;
        }
    } else {
        t->blocked_extra.erase(pack(x, y));
    }
}

// Answers for the recorded mark alone: unlike is_blocking it ignores terrain and map bounds, and
// says false for an unknown area.
bool Cartographer::is_blocked_tile(std::string_view area, std::int32_t x, std::int32_t y) const {
    const AreaTiles* t = find_area(area);
    if (!t) return false;
    if (t->dense(x, y)) return (t->flags[t->at(x, y)] & MapView::kBlocked) != 0;
    return t->blocked_extra.count(pack(x, y)) != 0;
}

std::size_t Cartographer::blocked_count() const {
    std::size_t n = 0;
    for (const auto& a : areas_)
        if (a) n += a->dense_blocked + a->blocked_extra.size();
    return n;
}

std::vector<std::string> Cartographer::blocked_keys() const {
    std::vector<std::string> out;
    out.reserve(blocked_count());
    for (const auto& a : areas_) {
        if (!a) continue;
        const std::string_view area = name_of(*a);
        for (std::int32_t y = 0; y < a->rows; ++y)
            for (std::int32_t x = 0; x < a->cols; ++x)
                if (a->flags[a->at(x, y)] & MapView::kBlocked) out.push_back(tile_key(area, x, y));
        for (std::uint64_t k : a->blocked_extra) out.push_back(tile_key(area, unpack_x(k), unpack_y(k)));
    }
    // The hash sets have no fixed order, so sorting makes the result depend only on which tiles
    // are blocked.
    std::sort(out.begin(), out.end());
    return out;
}

void Cartographer::clear_blocked() {
    for (auto& a : areas_) {
        if (!a) continue;
        // Only the blocked bit goes; the cost bit shares the same byte and must stay.
        for (auto& f : a->flags) f &= static_cast<std::uint8_t>(~MapView::kBlocked);
        a->dense_blocked = 0;
        ++a->blocked_version;
        a->blocked_extra.clear();
    }
}

// ---- Movement costs ----

std::optional<std::uint32_t> Cartographer::movement_cost(std::string_view area, std::int32_t x, std::int32_t y) const {
    const AreaTiles* t = find_area(area);
    if (!t) return std::nullopt;
    if (t->dense(x, y)) {
        const std::size_t i = t->at(x, y);
        // The flag decides, not the number, so a recorded cost of 0 is told apart from no cost.
        if (t->flags[i] & MapView::kHasCost) return t->costs[i];
        return std::nullopt;
    }
    auto it = t->cost_extra.find(pack(x, y));
    if (it == t->cost_extra.end()) return std::nullopt;
    return it->second;
}

void Cartographer::set_movement_cost(std::string_view area, std::int32_t x, std::int32_t y, std::uint32_t cost) {
    AreaTiles& t = intern(area);
    if (t.dense(x, y)) {
        const std::size_t i = t.at(x, y);
        // Counted only when the tile had no cost; an overwritten cost leaves the count alone.
        if (!(t.flags[i] & MapView::kHasCost)) {
            t.flags[i] |= MapView::kHasCost;
            ++t.dense_costs;
        }
        t.costs[i] = cost;
    } else {
        t.cost_extra[pack(x, y)] = cost;
    }
}

void Cartographer::raise_movement_cost(std::string_view area, std::int32_t x, std::int32_t y, std::uint32_t cost) {
    // A tile without a cost counts as 0. With 3 recorded, raising to 2 keeps 3 and raising to 5
    // gives 5.
    const std::uint32_t current = movement_cost(area, x, y).value_or(0);
    set_movement_cost(area, x, y, std::max(current, cost));
}

void Cartographer::clear_movement_cost(std::string_view area, std::int32_t x, std::int32_t y) {
    AreaTiles* t = find_area(area);
    if (!t) return;
    if (t->dense(x, y)) {
        const std::size_t i = t->at(x, y);
        if (t->flags[i] & MapView::kHasCost) {
            t->flags[i] &= static_cast<std::uint8_t>(~MapView::kHasCost);
            t->costs[i] = 0;
            --t->dense_costs;
        }
    } else {
        t->cost_extra.erase(pack(x, y));
    }
}

std::size_t Cartographer::movement_cost_count() const {
    std::size_t n = 0;
    for (const auto& a : areas_)
        if (a) n += a->dense_costs + a->cost_extra.size();
    return n;
}

std::vector<std::pair<std::string, std::uint32_t>> Cartographer::movement_cost_entries() const {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    out.reserve(movement_cost_count());
    for (const auto& a : areas_) {
        if (!a) continue;
        const std::string_view area = name_of(*a);
        for (std::int32_t y = 0; y < a->rows; ++y)
            for (std::int32_t x = 0; x < a->cols; ++x) {
                const std::size_t i = a->at(x, y);
                if (a->flags[i] & MapView::kHasCost) out.emplace_back(tile_key(area, x, y), a->costs[i]);
            }
        for (const auto& [k, c] : a->cost_extra) out.emplace_back(tile_key(area, unpack_x(k), unpack_y(k)), c);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Leaves blocked_version alone, since walking groups do not depend on costs.
void Cartographer::clear_movement_costs() {
    for (auto& a : areas_) {
        if (!a) continue;
        for (auto& f : a->flags) f &= static_cast<std::uint8_t>(~MapView::kHasCost);
        std::fill(a->costs.begin(), a->costs.end(), 0);
        a->dense_costs = 0;
        a->cost_extra.clear();
    }
}

// ---- Portal links ----

void Cartographer::add_portal(std::string_view area_a, TilePos pos_a, std::string_view area_b, TilePos pos_b) {
    // Nothing checks for an equal link, so adding one twice stores it twice; remove_portal_link
    // takes out every match, in either direction.
    portals.push_back(PortalEdge{std::string(area_a), pos_a, std::string(area_b), pos_b});
}

void Cartographer::remove_portal_link(std::string_view area_a, TilePos pos_a, std::string_view area_b, TilePos pos_b) {
    std::erase_if(portals, [&](const PortalEdge& e) { return e.joins(area_a, pos_a, area_b, pos_b); });
}

bool Cartographer::has_portal_link(std::string_view area_a, TilePos pos_a, std::string_view area_b, TilePos pos_b) const {
    return std::any_of(portals.begin(), portals.end(),
                       [&](const PortalEdge& e) { return e.joins(area_a, pos_a, area_b, pos_b); });
}

bool Cartographer::has_portal_in(std::string_view area) const {
    return std::any_of(portals.begin(), portals.end(),
                       [&](const PortalEdge& e) { return e.area_a == area || e.area_b == area; });
}

// A breadth-first walk over the links, taken both ways. The starting area is always in the result,
// even without portals. With links a-b and b-c, starting from c gives a, b and c.
std::set<std::string, std::less<>> Cartographer::reachable_areas(std::string_view area) const {
    std::set<std::string, std::less<>> visited;
    visited.emplace(area);
    std::deque<std::string_view> queue;
    // The queue views the set's own copy of the name, not the caller's string.
    queue.push_back(*visited.begin());
    while (!queue.empty()) {
        const std::string_view current = queue.front();
        queue.pop_front();
        for (const PortalEdge& e : portals) {
            const std::string* next = nullptr;
            if (e.area_a == current) {
                next = &e.area_b;
            } else if (e.area_b == current) {
                next = &e.area_a;
            } else {
                continue;
            }
            auto [it, inserted] = visited.insert(*next);
            if (inserted) queue.push_back(*it);  // set nodes are stable: the view stays valid
        }
    }
    return visited;
}

// ---- Dense view ----

std::optional<Cartographer::MapView> Cartographer::map_view(std::string_view area) const {
    const AreaTiles* t = find_area(area);
    if (!t || !t->map) return std::nullopt;
    // The view holds plain pointers into this store, so a relayout of the area or its destruction
    // leaves it dangling.
    MapView v;
    v.map = t->map;
    v.cols = t->cols;
    v.rows = t->rows;
    v.flags = t->flags.data();
    v.costs = t->costs.data();
    return v;
}

// ---- Walking groups ----

const std::uint32_t* Cartographer::kept_walk_components(std::string_view area) const {
    const AreaTiles* t = find_area(area);
    if (!t || !t->map) return nullptr;
    const std::vector<std::uint32_t>& label = t->components.label;
    const std::size_t n = static_cast<std::size_t>(t->cols) * static_cast<std::size_t>(t->rows);
    // Only the size is checked: these are the labels walk_components last worked out, which may be
    // older than the current marks or terrain. Null when there are none for this number of tiles.
    return n != 0 && label.size() == n ? label.data() : nullptr;
}

const std::uint32_t* Cartographer::walk_components(std::string_view area) const {
    const AreaTiles* t = find_area(area);
    if (!t || !t->map) return nullptr;
    const std::size_t cols = static_cast<std::size_t>(t->cols), rows = static_cast<std::size_t>(t->rows);
    const auto& grid = t->map->grid;
    AreaTiles::Components& c = t->components;
    // The kept groups count only if the blocked marks are at the same version and the terrain is
    // the same tile for tile. The size is checked first, so the row comparison below stays inside
    // the copy.
    bool fresh = c.version == t->blocked_version && c.terrain.size() == cols * rows;
    // The rows are compared as raw bytes with cols as the length, which is right only while a kind
    // takes one byte.
    static_assert(sizeof(TileKind) == 1);
    for (std::size_t y = 0; fresh && y < rows; ++y)
        fresh = std::memcmp(grid[y].data(), c.terrain.data() + y * cols, cols) == 0;
    if (fresh) return c.label.data();

    c.terrain.resize(cols * rows);
    for (std::size_t y = 0; y < rows; ++y)
        std::copy_n(grid[y].begin(), cols, c.terrain.begin() + static_cast<std::ptrdiff_t>(y * cols));
    c.version = t->blocked_version;

    // Free tiles on a frame of blocking ones, so that neighbours need no bounds checks.
    const std::size_t pw = cols + 2;
    // For a 3 x 2 rectangle pw is 5 and the array has 5 * 4 = 20 cells; tile (0, 0) sits at index
    // 6. Frame cells stay 0, so they read as blocked and the fill never leaves the rectangle.
    std::vector<std::uint8_t> free_tile(pw * (rows + 2), 0);
    for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < cols; ++x) {
            const std::size_t i = y * cols + x;
            free_tile[(y + 1) * pw + x + 1] =
                !(t->flags[i] & MapView::kBlocked) && !tile_kind_blocks_movement(c.terrain[i]);
        }
    // Neighbour offsets in the framed array: left, right, up, down, then the four diagonals with the
    // two straight neighbours that are their side cells.
    const auto spw = static_cast<std::ptrdiff_t>(pw);
    const std::ptrdiff_t straight[4] = {-1, 1, -spw, spw};
    struct Diagonal { std::ptrdiff_t step, side_x, side_y; };
    // With pw = 5, the up-left step is -6 and its side cells are at -1 and -5, all counted from
    // the tile being left.
    const Diagonal diagonal[4] = {{-spw - 1, -1, -spw}, {-spw + 1, 1, -spw}, {spw - 1, -1, spw}, {spw + 1, 1, spw}};

    // Labels over the framed array while filling, copied to the rectangle at the end.
    std::vector<std::uint32_t> framed(free_tile.size(), 0);
    // An explicit stack, so a large open map cannot exhaust the call stack.
    std::vector<std::ptrdiff_t> stack;
    std::uint32_t groups = 0;
    for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < cols; ++x) {
            const auto first = static_cast<std::ptrdiff_t>((y + 1) * pw + x + 1);
            // Skips blocked tiles and those an earlier fill reached; any other tile starts a new
            // group.
            if (!free_tile[static_cast<std::size_t>(first)] || framed[static_cast<std::size_t>(first)] != 0) continue;
            framed[static_cast<std::size_t>(first)] = ++groups;
            stack.assign(1, first);
            while (!stack.empty()) {
                const std::ptrdiff_t i = stack.back();
                stack.pop_back();
                // The label is set when a tile is pushed, not when it is popped, so each tile
                // enters the stack at most once.
                auto visit = [&](std::ptrdiff_t n) {
                    const auto un = static_cast<std::size_t>(n);
                    if (free_tile[un] && framed[un] == 0) {
                        framed[un] = groups;
                        stack.push_back(n);
                    }
                };
                for (std::ptrdiff_t d : straight) visit(i + d);
                // A diagonal step needs at least one free side cell. If (0, 0) and (1, 1) are free
                // but (1, 0) and (0, 1) are blocked, the two are not joined here and get different
                // groups unless another way round connects them.
                for (const Diagonal& d : diagonal)
                    if (free_tile[static_cast<std::size_t>(i + d.side_x)] || free_tile[static_cast<std::size_t>(i + d.side_y)])
                        visit(i + d.step);
            }
        }
    // The frame is stripped: row y of the rectangle starts at (y + 1) * pw + 1 in the framed
    // array.
    c.label.resize(cols * rows);
    for (std::size_t y = 0; y < rows; ++y)
        std::copy_n(framed.begin() + static_cast<std::ptrdiff_t>((y + 1) * pw + 1), cols,
                    c.label.begin() + static_cast<std::ptrdiff_t>(y * cols));
    // Two tiles with the same label other than 0 can reach each other on foot. The pointer is good
    // until the groups are next worked out or the area's tiles go.
    return c.label.data();
}
