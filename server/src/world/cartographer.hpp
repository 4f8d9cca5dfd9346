#pragma once
// The world's store of maps: every map (`Carte`) by area id, the tiles blocked by blocking entities,
// the extra path cost of tiles covered by movement-cost entities, and the portal links (`PortalEdge`)
// joining a tile of one area to a tile of another.
//
// Area ids are strings everywhere outside; inside, an area's tiles are kept under its `AreaId`, from
// the table of ids the store is given (the world gives its own, so that an area has one number in the
// store, the area index and everything else keyed by area; a store made on its own has a table of its
// own). Writing a tile of an area interns the area's name; a query by a name the table does not hold
// adds nothing to it. The blocked tiles and movement costs of an area that has a map live in dense
// arrays over that map's rectangle. Tiles outside the rectangle (or of an area without a map) are kept
// in small hash tables, so every tile ever written is remembered exactly as a string-keyed set would
// remember it. The string tile keys ("area|x|y") are only a view for tests and logs (`tile_key`,
// `blocked_keys`, `movement_cost_entries`).

#include <algorithm>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/describe.hpp>

#include "components/place.hpp"
#include "world/core/area_ids.hpp"

// A tile of a map: (x, y).
using TilePos = std::pair<std::int32_t, std::int32_t>;

// Only water stops a walker; every other kind of terrain (stone included) can be entered.
constexpr bool tile_kind_blocks_movement(TileKind kind) { return kind == TileKind::Water; }

// One map. `grid[y][x]`; a map made by `Cartographer::create_map` holds `height` rows of `width` cells.
struct Carte {
    std::string id;
    std::vector<std::vector<TileKind>> grid;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string display_name;
    std::optional<std::string> owner_id;

    friend bool operator==(const Carte&, const Carte&) = default;
};
BOOST_DESCRIBE_STRUCT(Carte, (), (id, grid, width, height, display_name, owner_id))

// An undirected link between two tiles; the same two ends in either order are the same link.
struct PortalEdge {
    std::string area_a;
    TilePos pos_a;
    std::string area_b;
    TilePos pos_b;

    // True when this edge joins (a, pa) and (b, pb), stored in that order or swapped.
    bool joins(std::string_view a, TilePos pa, std::string_view b, TilePos pb) const;

    friend bool operator==(const PortalEdge&, const PortalEdge&) = default;
};
BOOST_DESCRIBE_STRUCT(PortalEdge, (), (area_a, pos_a, area_b, pos_b))

// Calls f(x, y) for every footprint tile of an entity standing on (x, y) with the given size (1 x 1
// without one), row by row from the top, left to right within a row. Width and height are read as
// signed 32-bit counts: a side below 1 covers no tile. Tiles beyond the 32-bit coordinate range are
// skipped (no map can hold them).
template <class F>
void for_each_footprint_tile(std::int32_t x, std::int32_t y, const Size* size, F&& f) {
    const std::int64_t w = size ? std::int64_t{static_cast<std::int32_t>(size->width)} : 1;
    const std::int64_t h = size ? std::int64_t{static_cast<std::int32_t>(size->height)} : 1;
    if (w < 1 || h < 1) return;
    constexpr std::int64_t kMax = INT32_MAX;
    const std::int64_t y_end = std::min<std::int64_t>(std::int64_t{y} + h - 1, kMax);
    const std::int64_t x_end = std::min<std::int64_t>(std::int64_t{x} + w - 1, kMax);
    for (std::int64_t ty = y; ty <= y_end; ++ty)
        for (std::int64_t tx = x; tx <= x_end; ++tx) f(static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty));
}

// "area|x|y", the numbers in plain decimal.
std::string tile_key(std::string_view area, std::int32_t x, std::int32_t y);

// Transparent string hashing, so that look-ups by string_view do not allocate.
struct AreaIdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

class Cartographer {
public:
    // Portal links in the order they were added; duplicates are not prevented. Written whole into saves
    // and replaced whole by the loader.
    std::vector<PortalEdge> portals;

    // A store with a table of ids of its own.
    Cartographer();
    // A store keeping its areas under the ids of `ids`, a table it shares (the world's).
    explicit Cartographer(std::shared_ptr<AreaIds> ids);
    // A copy shares the table of ids, so that its areas keep their numbers; an assignment takes the
    // other store's table with its contents.
    Cartographer(const Cartographer& other);
    Cartographer& operator=(const Cartographer& other);
    Cartographer(Cartographer&&) noexcept;
    Cartographer& operator=(Cartographer&&) noexcept;
    ~Cartographer();

    // The table the store's areas are numbered by.
    const AreaIds& area_ids() const { return *ids_; }
    // Forgets every map, tile and portal link (the loader refills them), keeping the table of ids:
    // a name keeps the id it was given.
    void clear();

    // ---- Maps ----

    // Stores a new map of `height` rows of `width` cells, all Grass, display name = id, no owner,
    // replacing any map stored under the id. The caller fills terrain, display name and owner through
    // the returned reference (it must not change the map's width, height or row count).
    Carte& create_map(std::string_view id, std::uint32_t width, std::uint32_t height);
    // Stores a map as read (a save file), under its own id, replacing any map stored under it.
    void insert_map(Carte map);
    const Carte* get_map(std::string_view id) const;
    // Replaces the display name of a map; an unknown id is ignored.
    void set_display_name(std::string_view id, std::string_view name);
    // Every map by area id (ascending byte order of the ids).
    const std::map<std::string, Carte, std::less<>>& maps() const { return maps_; }
    // Forgets every map (the loader refills them); blocked tiles and costs are kept.
    void clear_maps();

    // ---- Blocked tiles ----

    // True for an area without a map, a tile outside the map (or outside its grid), a blocked tile or
    // a Water cell.
    bool is_blocking(std::string_view area, std::int32_t x, std::int32_t y) const;
    // Adds the tile to the blocked set (any area, any tile, map or not).
    void insert_blocked(std::string_view area, std::int32_t x, std::int32_t y);
    // Takes the tile OUT of the blocked set: despite its name it unblocks, and other modules call it
    // by this name. A tile that is not there is ignored.
    void set_blocking(std::string_view area, std::int32_t x, std::int32_t y);
    // Membership in the blocked set itself (terrain and map bounds play no part).
    bool is_blocked_tile(std::string_view area, std::int32_t x, std::int32_t y) const;
    std::size_t blocked_count() const;
    // The blocked set as sorted tile keys.
    std::vector<std::string> blocked_keys() const;
    void clear_blocked();

    // ---- Movement costs ----

    std::optional<std::uint32_t> movement_cost(std::string_view area, std::int32_t x, std::int32_t y) const;
    // Stores the cost, replacing any earlier entry.
    void set_movement_cost(std::string_view area, std::int32_t x, std::int32_t y, std::uint32_t cost);
    // Stores the larger of the current entry (0 when there is none) and the cost.
    void raise_movement_cost(std::string_view area, std::int32_t x, std::int32_t y, std::uint32_t cost);
    // Removes the entry; a missing entry is ignored.
    void clear_movement_cost(std::string_view area, std::int32_t x, std::int32_t y);
    std::size_t movement_cost_count() const;
    // Every entry as (tile key, cost), sorted by key.
    std::vector<std::pair<std::string, std::uint32_t>> movement_cost_entries() const;
    void clear_movement_costs();

    // ---- Portal links ----

    void add_portal(std::string_view area_a, TilePos pos_a, std::string_view area_b, TilePos pos_b);
    // Removes every edge joining the two ends in either order; the other edges keep their order.
    void remove_portal_link(std::string_view area_a, TilePos pos_a, std::string_view area_b, TilePos pos_b);
    bool has_portal_link(std::string_view area_a, TilePos pos_a, std::string_view area_b, TilePos pos_b) const;
    // Every area reachable from `area` through the portal edges, `area` itself included.
    std::set<std::string, std::less<>> reachable_areas(std::string_view area) const;
    // Whether some portal edge has `area` at one of its ends.
    bool has_portal_in(std::string_view area) const;
    // Calls f(areas) with the areas of reachable_areas(area), in the same order, as a range of strings
    // or string views, and gives back what f gives. An area no portal edge touches reaches only itself:
    // it is handed over alone, without building the set (most areas, and every search asks).
    template <class F>
    decltype(auto) with_reachable_areas(std::string_view area, F&& f) const {
        if (!has_portal_in(area)) {
            const std::string_view only[1] = {area};
            return std::forward<F>(f)(only);
        }
        const std::set<std::string, std::less<>> reachable = reachable_areas(area);
        return std::forward<F>(f)(reachable);
    }

    // ---- Dense view of one map, for the path search ----

    // Read access to one map's terrain and its dense blocked/cost arrays. Tiles outside
    // [0, cols) x [0, rows) block; inside, `index(x, y)` addresses `flags` and `costs`.
    struct MapView {
        static constexpr std::uint8_t kBlocked = 1;  // in the blocked set
        static constexpr std::uint8_t kHasCost = 2;  // has a movement-cost entry

        const Carte* map = nullptr;
        std::int32_t cols = 0;
        std::int32_t rows = 0;
        const std::uint8_t* flags = nullptr;
        const std::uint32_t* costs = nullptr;

        bool inside(std::int64_t x, std::int64_t y) const { return x >= 0 && y >= 0 && x < cols && y < rows; }
        std::size_t index(std::int32_t x, std::int32_t y) const {
            return static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(x);
        }
        // Same answer as `Cartographer::is_blocking` for this map.
        bool blocks(std::int64_t x, std::int64_t y) const {
            if (!inside(x, y)) return true;
            const auto xi = static_cast<std::int32_t>(x);
            const auto yi = static_cast<std::int32_t>(y);
            if (flags[index(xi, yi)] & kBlocked) return true;
            return tile_kind_blocks_movement(map->grid[static_cast<std::size_t>(yi)][static_cast<std::size_t>(xi)]);
        }
        // The movement-cost entry of an inside tile, 0 when there is none.
        std::uint32_t cost_at(std::int32_t x, std::int32_t y) const {
            const std::size_t i = index(x, y);
            return (flags[i] & kHasCost) ? costs[i] : 0;
        }
    };
    // None when no map is stored under the id. The view stays valid until the cartographer changes.
    std::optional<MapView> map_view(std::string_view area) const;
    // The tiles of one map grouped by which can be walked between: per tile of the view's rectangle
    // (same `index`), 0 for a blocking tile, else the number of its group; two tiles share a number
    // exactly when a walker can get from one to the other (eight directions, a diagonal step needing
    // one free side cell). Worked out again when blocked tiles or terrain have changed since the last
    // call (so, like every other use of the store, from one thread at a time); nullptr when no map is
    // stored under the id. Valid until the cartographer changes.
    const std::uint32_t* walk_components(std::string_view area) const;
    // The groups as walk_components last worked them out for this map, without asking whether tiles
    // changed since: they may be out of date, so they only ever suggest an answer that the caller
    // checks (a path search that finds the goal in the start's group still searches; one that does
    // not asks walk_components). Sized to the view's rectangle; nullptr when none were worked out for
    // a rectangle of this size, or when no map is stored under the id.
    const std::uint32_t* kept_walk_components(std::string_view area) const;

private:
    struct AreaTiles;

    // The area's tiles, null when the table has no id for the name or the store holds nothing under
    // it; intern makes them, interning the name.
    AreaTiles* find_area(std::string_view area);
    const AreaTiles* find_area(std::string_view area) const;
    AreaTiles& intern(std::string_view area);
    void relayout(AreaTiles& tiles, const Carte* map);
    // The name of an area the store holds tiles of.
    std::string_view name_of(const AreaTiles& tiles) const;

    std::shared_ptr<AreaIds> ids_;
    std::map<std::string, Carte, std::less<>> maps_;
    // The areas' tiles by AreaId; null for an id the store holds nothing under.
    std::vector<std::unique_ptr<AreaTiles>> areas_;
    // The tiles of the area last found by find_area, null after a copy or a move: they are this store's
    // own.
    mutable const AreaTiles* last_ = nullptr;
};
