#pragma once
// The world's area and tile index: the entities standing in each area, the members of each area that
// carry one of the components walks over an area look for again and again, each tile's count with
// the entities it counts, all keyed by the areas' one AreaId (area_ids.hpp), and each placed entity's
// area id. GameWorld keeps it with every spawn, move, removal and write of an area-indexed component;
// callers read it through world.areas(); nothing else writes it. The table of ids is the world's,
// shared with the cartographer, so that an area has the same id in both; an index made on its own
// has a table of its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/mp11/algorithm.hpp>

#include "components/list.hpp"
#include "entity_handle.hpp"
#include "utils/area_set.hpp"
#include "world/core/area_ids.hpp"
#include "world/core/tile_key.hpp"

class AreaIndex {
public:
    // An index with a table of ids of its own.
    AreaIndex() : AreaIndex(std::make_shared<AreaIds>()) {}
    // An index numbering its areas by `ids`, a table it shares (the world's).
    explicit AreaIndex(std::shared_ptr<AreaIds> ids) : ids_(std::move(ids)) {}

    // ---- Ids ----

    // The id of an area the world has placed something in (AreaIds); none for any other name. A client
    // that names an area is answered through this: a name with no id has nothing in it.
    std::optional<AreaId> id_of(std::string_view area) const { return ids_->find(area); }
    const std::string& name_of(AreaId area) const { return ids_->name(area); }
    // Every id given so far is below this.
    std::size_t id_bound() const { return ids_->size(); }
    // The table the ids come from.
    const AreaIds& area_ids() const { return *ids_; }
    // The id of the area the entity stands in, kept with every placement; none when it stands
    // nowhere (or the handle is stale). No look at the entity's Position.
    std::optional<AreaId> area_of(EntityHandle entity) const {
        if (entity.index >= by_slot_.size()) return std::nullopt;
        const Placement& p = by_slot_[entity.index];
        if (p.generation != entity.generation || p.area == kNowhere) return std::nullopt;
        return AreaId{p.area};
    }
    // A hint for a walk that asks area_of() the entity a few entities later.
    void prefetch_area_of(EntityHandle entity) const {
        if (entity.index < by_slot_.size()) __builtin_prefetch(&by_slot_[entity.index]);
    }

    // ---- Tiles ----
    // Pawns and zones are in the area index but counted on no tile. How many placed entities the tile
    // counts; the counted entities in ascending slot order (null when none); both, found once (null
    // when the tile has no entry, valid until a placement changes). An area without an id has none.

    bool tile_occupied(std::string_view area, std::int32_t x, std::int32_t y) const {
        return tile_count(area, x, y) != 0;
    }
    std::uint32_t tile_count(std::string_view area, std::int32_t x, std::int32_t y) const {
        const std::optional<AreaId> id = ids_->find(area);
        return id ? tiles_.count(*id, x, y) : 0;
    }
    const AreaSet* counted_on_tile(std::string_view area, std::int32_t x, std::int32_t y) const {
        const std::optional<AreaId> id = ids_->find(area);
        return id ? tiles_.counted(*id, x, y) : nullptr;
    }
    const TileTable::Cell* tile_entry(std::string_view area, std::int32_t x, std::int32_t y) const {
        const std::optional<AreaId> id = ids_->find(area);
        return id ? tiles_.find(*id, x, y) : nullptr;
    }
    // The entries of one area's tiles, for a walk over many of them; valid until a placement changes.
    TileTable::AreaTiles tile_entries(std::string_view area) const {
        const std::optional<AreaId> id = ids_->find(area);
        return id ? tiles_.area_tiles(*id) : TileTable::no_tiles();
    }

    // ---- Members ----

    // The area's members in ascending slot order, null when nothing stands there.
    const AreaSet* members(AreaId area) const {
        return area.value < areas_.size() && !areas_[area.value].members.empty() ? &areas_[area.value].members
                                                                                 : nullptr;
    }
    const AreaSet* members(std::string_view area) const {
        const std::optional<AreaId> id = ids_->find(area);
        return id ? members(*id) : nullptr;
    }
    // The same for the area `entity` stands in, `area` being its Position's area: found through the
    // entity's kept id, without hashing the area's name (which an entity not in the index needs).
    const AreaSet* members_around(EntityHandle entity, std::string_view area) const {
        if (const std::optional<AreaId> id = area_of(entity)) {
            if (const AreaSet* set = members(*id)) return set;
        }
        return members(area);
    }
    // The members of members(area) that carry C (one of AreaIndexedComponents), in the same order;
    // null when none.
    template <class C>
        requires is_area_indexed<C>
    const AreaSet* members_with(AreaId area) const {
        if (area.value >= areas_.size()) return nullptr;
        const AreaSet& set = areas_[area.value].with[area_index_of<C>];
        return set.empty() ? nullptr : &set;
    }
    template <class C>
        requires is_area_indexed<C>
    const AreaSet* members_with(std::string_view area) const {
        const std::optional<AreaId> id = ids_->find(area);
        return id ? members_with<C>(*id) : nullptr;
    }
    // The members of `area` that carry the first of Cs kept per area (AreaIndexedComponents), when there
    // is one, else all its members: what a walk over the area for Cs looks at (area_walks).
    template <class... Cs>
    const AreaSet* candidates(std::string_view area) const {
        using Indexed = boost::mp11::mp_copy_if<boost::mp11::mp_list<Cs...>, area_indexed>;
        if constexpr (boost::mp11::mp_empty<Indexed>::value) {
            return members(area);
        } else {
            return members_with<boost::mp11::mp_front<Indexed>>(area);
        }
    }

    // ---- Writes (GameWorld's placements alone) ----

    // The name's id, given to it now when it has none: for the world's own names only (a placement,
    // an area something left or was destroyed in), never for one a client sent.
    AreaId intern(std::string_view area) { return ids_->intern(area); }

    // One count more (or less) on the tile, with the entity among its counted ones. Counting interns
    // the area's name.
    void count_on_tile(EntityHandle entity, std::string_view area, std::int32_t x, std::int32_t y) {
        tiles_.add(entity, ids_->intern(area), x, y);
    }
    void uncount_on_tile(EntityHandle entity, std::string_view area, std::int32_t x, std::int32_t y) {
        if (const std::optional<AreaId> id = ids_->find(area)) tiles_.remove(entity, *id, x, y);
    }
    // The count alone, without an entity behind it (a bare setup of the tests).
    void count_bare(std::string_view area, std::int32_t x, std::int32_t y) { tiles_.inc(ids_->intern(area), x, y); }
    void uncount_bare(std::string_view area, std::int32_t x, std::int32_t y) {
        if (const std::optional<AreaId> id = ids_->find(area)) tiles_.dec(*id, x, y);
    }
    // Adds the entity to the area's members (interning the area's name) and to the lists of the
    // area-indexed components it carries (`held`: bit i for the i-th of them).
    void track(EntityHandle entity, std::string_view area, std::uint32_t held);
    // Removes the entity from the area's members and lists.
    void untrack(EntityHandle entity, std::string_view area, std::uint32_t held);
    // Puts the entity, standing in `area`, into the list of the `index`-th area-indexed component, or
    // takes it out, as it now carries that component and is a member of the area.
    void sync(EntityHandle entity, std::string_view area, std::size_t index, bool carries);
    // Forgets what stands in every area, keeping the tile counts; clear forgets both. Neither forgets
    // an id: a name keeps the id it was given.
    void clear_areas();
    void clear() {
        tiles_.clear();
        clear_areas();
    }

private:
    friend struct WorldInternals;  // tests' look at the tables (tests/common/world_internals.hpp)

    static constexpr std::uint32_t kNowhere = UINT32_MAX;
    // What the index keeps of one area.
    struct Area {
        AreaSet members;
        // The members that carry each of AreaIndexedComponents, by the component's place in the list.
        std::array<AreaSet, boost::mp11::mp_size<AreaIndexedComponents>::value> with;
    };
    // The id of each placed entity's area, by slot.
    struct Placement {
        std::uint32_t generation = 0;
        std::uint32_t area = kNowhere;
    };

    // The area's entry, made when it has none.
    Area& area_entry(AreaId area) {
        if (area.value >= areas_.size()) areas_.resize(std::size_t(area.value) + 1);
        return areas_[area.value];
    }

    std::shared_ptr<AreaIds> ids_;
    TileTable tiles_;
    std::vector<Area> areas_;  // by AreaId
    std::vector<Placement> by_slot_;
};
