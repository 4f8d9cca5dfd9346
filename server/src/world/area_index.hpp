#pragma once
// The world's area and tile index: the entities standing in each area, the members of each area that
// carry one of the components walks over an area look for again and again, each tile's count with
// the entities it counts, and the areas' numbers. GameWorld keeps it with every spawn, move, removal
// and write of an area-indexed component, and answers from it; nothing else writes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/mp11/algorithm.hpp>

#include "components/list.hpp"
#include "entity_handle.hpp"
#include "world/area_numbers.hpp"
#include "utils/area_set.hpp"
#include "utils/string_map.hpp"
#include "world/tile_key.hpp"
#include "world/world_store.hpp"

// The components the world also indexes by area: what a walk over an area looks for again and again
// (designations, workshops, building and planting sites) while most members of the area carry none.
using AreaIndexedComponents = boost::mp11::mp_list<Designated, Workshop, UnderConstruction, BeingPlanted>;
template <class C>
inline constexpr bool is_area_indexed = boost::mp11::mp_contains<AreaIndexedComponents, C>::value;
template <class C>
using area_indexed = boost::mp11::mp_bool<is_area_indexed<C>>;
template <class C>
inline constexpr std::size_t area_index_of = boost::mp11::mp_find<AreaIndexedComponents, C>::value;

class AreaIndex {
public:
    // How many placed entities the tile counts; the counted entities in ascending slot order (null when
    // none); both, found once (null when the tile has no entry, valid until a placement changes).
    std::uint32_t tile_count(std::string_view area, std::int32_t x, std::int32_t y) const {
        return tiles_.count(area, x, y);
    }
    const AreaSet* counted_on_tile(std::string_view area, std::int32_t x, std::int32_t y) const {
        return tiles_.counted(area, x, y);
    }
    const TileTable::Cell* tile_entry(std::string_view area, std::int32_t x, std::int32_t y) const {
        return tiles_.find(area, x, y);
    }
    // The entries of one area's tiles, for a walk over many of them; valid until a placement changes.
    TileTable::AreaTiles tile_entries(std::string_view area) const { return tiles_.area_tiles(area); }

    // The area's members in ascending slot order, null when nothing stands there.
    const AreaSet* members(std::string_view area) const;
    // The same for the area `entity` stands in, `area` being its Position's area: found through the
    // entity's area number, without hashing the area's id (which an entity not in the index needs).
    const AreaSet* members_around(EntityHandle entity, std::string_view area) const {
        const std::uint32_t number = numbers_.of(entity);
        if (number < sets_by_number_.size() && sets_by_number_[number]) return sets_by_number_[number];
        return members(area);
    }
    // The members of members(area) that carry C (one of AreaIndexedComponents), in the same order;
    // null when none.
    template <class C>
        requires is_area_indexed<C>
    const AreaSet* members_with(std::string_view area) const {
        const StringMap<AreaSet>& sets = members_with_[area_index_of<C>];
        auto it = sets.find(area);
        return it == sets.end() ? nullptr : &it->second;
    }
    // A small number per area something stands in, and each placed entity's.
    const AreaNumbers& numbers() const { return numbers_; }
    // Calls f(handle, const Position&, const Cs&...) for every member of `area` that has all of Cs, in
    // the store's query order. As inside a query over the store, f must not change the index (no
    // spawn, despawn or move into or out of the area, no insert or removal of an area-indexed
    // component among Cs): collect first, then act. An f that returns bool ends the walk by returning
    // true.
    template <class... Cs, class F>
    void each_in_area(const WorldStore& store, std::string_view area, F&& f) const {
        // The members that carry the first of Cs kept per area, when there is one: the same entities
        // in the same order, without a look at every other member.
        using Indexed = boost::mp11::mp_copy_if<boost::mp11::mp_list<Cs...>, area_indexed>;
        const AreaSet* set;
        if constexpr (boost::mp11::mp_empty<Indexed>::value) {
            set = members(area);
        } else {
            set = members_with<boost::mp11::mp_front<Indexed>>(area);
        }
        if (!set) return;
        for (EntityHandle e : *set) {
            if (!(store.has<Cs>(e) && ...)) continue;
            const Position* pos = store.get<Position>(e);
            if (!pos) continue;
            if constexpr (std::is_same_v<std::invoke_result_t<F&, EntityHandle, const Position&, const Cs&...>, bool>) {
                if (f(e, *pos, *store.get<Cs>(e)...)) return;  // f has what it looked for
            } else {
                f(e, *pos, *store.get<Cs>(e)...);
            }
        }
    }

    // One count more (or less) on the tile, with the entity among its counted ones.
    void count_on_tile(EntityHandle entity, std::string_view area, std::int32_t x, std::int32_t y) {
        tiles_.add(entity, area, x, y);
    }
    void uncount_on_tile(EntityHandle entity, std::string_view area, std::int32_t x, std::int32_t y) {
        tiles_.remove(entity, area, x, y);
    }
    // Adds the entity to the area's members, making the area's entry when it has none, and to the
    // lists of the area-indexed components it carries (`held`: bit i for the i-th of them).
    void track(EntityHandle entity, std::string_view area, std::uint32_t held);
    // Removes the entity from the area's members and lists, and the area's entry once it is empty.
    void untrack(EntityHandle entity, std::string_view area, std::uint32_t held);
    // Puts the entity, standing in `area`, into the list of the `index`-th area-indexed component, or
    // takes it out, as it now carries that component and is a member of the area.
    void sync(EntityHandle entity, std::string_view area, std::size_t index, bool carries);
    // Forgets the areas, keeping the tile counts; clear forgets both.
    void clear_areas();
    void clear() {
        tiles_.clear();
        clear_areas();
    }

private:
    friend struct WorldInternals;  // tests' look at the tables (tests/common/world_internals.hpp)

    TileTable tiles_;
    StringMap<AreaSet> by_area_;
    // The members of each area's set that carry each of AreaIndexedComponents, by the component's
    // place in the list; an area without any has no entry.
    std::array<StringMap<AreaSet>, boost::mp11::mp_size<AreaIndexedComponents>::value> members_with_;
    // The numbers of the areas in by_area_ and of each entity's, kept with it.
    AreaNumbers numbers_;
    // Each area number's set in by_area_ (whose nodes stay put); null once the set is gone.
    std::vector<AreaSet*> sets_by_number_;
};
