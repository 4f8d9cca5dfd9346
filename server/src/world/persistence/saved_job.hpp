#pragma once
// The saved forms of records that name entities by handle: a pawn's job (`SavedJob`), its running task
// (`SavedActiveTask`) and the sum types inside them (`SavedJobType`, `SavedJobData`, `SavedTask`).
//
// A handle means nothing outside the running world, so a save names an entity by its string id. The
// saved forms are not declared a second time: `id_form_t<T>` derives each from the live record, field
// for field and variant for variant, with every `EntityHandle` turned into an id string (a set of
// handles into a list of ids) and every record that names an entity into a `Mirror` of it, which keeps
// the live record's description for its field names and holds the saved fields in a tuple.
//
//   SavedJob saved = to_saved(job, id_of);                  // id_of(handle): const std::string* or null
//   JobType kind = saved.get<&Job::kind>();
//   std::optional<Job> back = from_saved<Job>(saved, resolve);   // resolve(id): optional<EntityHandle>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include "components/enums.hpp"
#include "components/jobs.hpp"
#include "json/codec.hpp"
#include "type_shapes.hpp"
#include "world/core/entity_store.hpp"

namespace world::persistence {

// ---- Which live types name entities ----------------------------------------------------------------

template <class T>
struct NamesEntities : std::false_type {};
template <class T>
inline constexpr bool names_entities = NamesEntities<T>::value;

template <>
struct NamesEntities<EntityHandle> : std::true_type {};
template <class T>
struct NamesEntities<std::optional<T>> : NamesEntities<T> {};
template <class T>
struct NamesEntities<std::vector<T>> : NamesEntities<T> {};
template <class T>
struct NamesEntities<std::unordered_set<T>> : NamesEntities<T> {};
template <class... A>
struct NamesEntities<std::variant<A...>> : std::bool_constant<(names_entities<A> || ...)> {};

namespace detail {
template <class Live>
struct FieldTypes {
    template <class D>
    using type_of = std::remove_cvref_t<decltype(std::declval<Live&>().*D::pointer)>;
    using list = boost::mp11::mp_transform<type_of, json::Members<Live>>;
};
}  // namespace detail

template <json::Record T>
    requires(!json::TupleRecord<T>)
struct NamesEntities<T>
    : std::bool_constant<boost::mp11::mp_any_of<typename detail::FieldTypes<T>::list, NamesEntities>::value> {};

// ---- The saved form of a live type -------------------------------------------------------------------

template <class Live>
struct Mirror;

// Unchanged for a type that names no entity.
template <class T>
struct IdFormOf {
    using type = T;
};
template <class T>
using id_form_t = typename IdFormOf<T>::type;

template <>
struct IdFormOf<EntityHandle> {
    using type = std::string;
};
template <>
struct IdFormOf<std::unordered_set<EntityHandle>> {
    using type = std::vector<std::string>;
};
template <class T>
    requires names_entities<T>
struct IdFormOf<std::optional<T>> {
    using type = std::optional<id_form_t<T>>;
};
template <class T>
    requires names_entities<T>
struct IdFormOf<std::vector<T>> {
    using type = std::vector<id_form_t<T>>;
};
template <class... A>
    requires names_entities<std::variant<A...>>
struct IdFormOf<std::variant<A...>> {
    using type = std::variant<id_form_t<A>...>;
};
template <json::Record T>
    requires(names_entities<T> && !json::TupleRecord<T>)
struct IdFormOf<T> {
    using type = Mirror<T>;
};

namespace detail {

// "Saved" followed by the live record's name: SavedJob, SavedActiveTask.
template <class Live>
struct SavedName {
    static constexpr std::string_view live = json::type_name<Live>();
    static constexpr auto chars = [] {
        std::array<char, 5 + live.size()> out{'S', 'a', 'v', 'e', 'd'};
        std::copy(live.begin(), live.end(), out.begin() + 5);
        return out;
    }();
    static constexpr std::string_view value{chars.data(), chars.size()};
};

// A mirror of a variant alternative is an alternative under the same name.
template <class Live>
struct VariantTag {
    friend bool operator==(const VariantTag&, const VariantTag&) = default;
};
template <NamedVariantAlternative Live>
struct VariantTag<Live> {
    static constexpr std::string_view variant_name = Live::variant_name;
    static constexpr bool newtype = is_newtype_variant<Live>();
    friend bool operator==(const VariantTag&, const VariantTag&) = default;
};

}  // namespace detail

// A live record that names entities, in its saved form: the live record's fields in order, each in its
// saved form. The JSON codec names the fields from the live record's description.
template <class Live>
struct Mirror : detail::VariantTag<Live> {
    using describe_as = Live;
    using Fields = boost::mp11::mp_rename<boost::mp11::mp_transform<id_form_t, typename detail::FieldTypes<Live>::list>,
                                          std::tuple>;
    static constexpr std::string_view record_name = detail::SavedName<Live>::value;

    Fields fields{};

    // The saved field that stands for the live member `M` (a pointer to a member of Live).
    template <auto M>
    static constexpr std::size_t index_of() {
        std::size_t index = json::field_count<Live>;
        std::size_t i = 0;
        boost::mp11::mp_for_each<json::Members<Live>>([&](auto d) {
            if constexpr (std::is_same_v<std::remove_cv_t<decltype(d.pointer)>, decltype(M)>) {
                if (d.pointer == M) index = i;
            }
            ++i;
        });
        return index;
    }
    template <auto M>
        requires(index_of<M>() < json::field_count<Live>)
    auto& get() {
        return std::get<index_of<M>()>(fields);
    }
    template <auto M>
        requires(index_of<M>() < json::field_count<Live>)
    const auto& get() const {
        return std::get<index_of<M>()>(fields);
    }

    friend bool operator==(const Mirror&, const Mirror&) = default;
};

// ---- The saved records ------------------------------------------------------------------------------

using SavedJobType = JobType;
using SavedJobData = id_form_t<JobData>;
using SavedTask = id_form_t<Task>;
using SavedJob = id_form_t<Job>;
using SavedActiveTask = id_form_t<ActiveTask>;

static_assert(std::is_same_v<SavedJob, Mirror<Job>> && std::is_same_v<SavedActiveTask, Mirror<ActiveTask>>);

// ---- Between the live and the saved forms ------------------------------------------------------------

// The saved form of a live value. `id_of(handle)` gives the entity's id (a pointer to it, or an
// optional view of it), or null (none) when it has none: a single reference to such an entity becomes
// the empty string (which names no entity), while a set of handles leaves it out. A set's ids are
// sorted, so that the same world always gives the same text.
template <class T, class IdOf>
id_form_t<T> to_saved(const T& live, const IdOf& id_of) {
    if constexpr (!names_entities<T>) {
        return live;
    } else if constexpr (std::is_same_v<T, EntityHandle>) {
        const auto id = id_of(live);
        return id ? std::string(*id) : std::string();
    } else if constexpr (std::is_same_v<T, std::unordered_set<EntityHandle>>) {
        std::vector<std::string> ids;
        ids.reserve(live.size());
        for (const EntityHandle h : live) {
            if (const auto id = id_of(h)) ids.emplace_back(*id);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    } else if constexpr (shapes::is_optional<T>::value) {
        if (!live) return std::nullopt;
        return to_saved(*live, id_of);
    } else if constexpr (shapes::is_variant<T>::value) {
        return std::visit([&](const auto& alt) -> id_form_t<T> { return to_saved(alt, id_of); }, live);
    } else if constexpr (json::Record<T>) {
        Mirror<T> saved;
        boost::mp11::mp_for_each<boost::mp11::mp_iota_c<json::field_count<T>>>(
            [&](auto I) { std::get<I>(saved.fields) = to_saved(json::field<I>(live), id_of); });
        return saved;
    } else {
        id_form_t<T> out;
        out.reserve(live.size());
        for (const auto& element : live) out.push_back(to_saved(element, id_of));
        return out;
    }
}

// The live value of a saved form. `resolve(id)` gives the handle of the entity with that id, if any. A
// single reference that does not resolve makes the whole value absent; an id of a set that does not
// resolve is left out of the set.
template <class T, class Resolve>
std::optional<T> from_saved(const id_form_t<T>& saved, const Resolve& resolve) {
    if constexpr (!names_entities<T>) {
        return saved;
    } else if constexpr (std::is_same_v<T, EntityHandle>) {
        return resolve(saved);
    } else if constexpr (std::is_same_v<T, std::unordered_set<EntityHandle>>) {
        T handles;
        for (const std::string& id : saved) {
            if (const std::optional<EntityHandle> h = resolve(id)) handles.insert(*h);
        }
        return handles;
    } else if constexpr (shapes::is_optional<T>::value) {
        if (!saved) return T{};
        auto value = from_saved<typename T::value_type>(*saved, resolve);
        if (!value) return std::nullopt;
        return T{std::move(*value)};
    } else if constexpr (shapes::is_variant<T>::value) {
        return std::visit(
            [&](const auto& alt) -> std::optional<T> {
                constexpr std::size_t I = boost::mp11::mp_find<id_form_t<T>, std::remove_cvref_t<decltype(alt)>>::value;
                auto value = from_saved<std::variant_alternative_t<I, T>>(alt, resolve);
                if (!value) return std::nullopt;
                return T{std::in_place_index<I>, std::move(*value)};
            },
            saved);
    } else if constexpr (json::Record<T>) {
        T live{};
        bool resolved = true;
        boost::mp11::mp_for_each<boost::mp11::mp_iota_c<json::field_count<T>>>([&](auto I) {
            if (!resolved) return;
            using F = json::field_type<T, I>;
            auto value = from_saved<F>(std::get<I>(saved.fields), resolve);
            if (value) {
                json::field<I>(live) = std::move(*value);
            } else {
                resolved = false;
            }
        });
        if (!resolved) return std::nullopt;
        return live;
    } else {
        T out;
        out.reserve(saved.size());
        for (const auto& element : saved) {
            auto value = from_saved<typename T::value_type>(element, resolve);
            if (!value) return std::nullopt;
            out.push_back(std::move(*value));
        }
        return out;
    }
}

// For saved values built without a world: every handle becomes the empty string.
inline const std::string* no_ids(EntityHandle) { return nullptr; }

}  // namespace world::persistence

template <>
inline constexpr std::string_view json::variant_family<world::persistence::SavedJobData> = "SavedJobData";
template <>
inline constexpr std::string_view json::variant_family<world::persistence::SavedTask> = "SavedTask";
