/*
 * Turns TOML tables into definition records by choosing, at compile time, how to read each field
 * from its C++ type. The root readers for full definitions go through read_root, whose lenient
 * Reader matches keys to described members and calls itself for nested values. The first failure
 * stops the walk and travels back as a Status, carrying a path that grew by one key or index per
 * level. The extends form uses a strict Reader instead and fills a patch, after taking out its two
 * header keys. A Reader holds nothing but its strictness, so no state passes from one read to the
 * next.
 */
#include "registry/toml_record_reader.hpp"

#include "type_shapes.hpp"

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace registry {
namespace {

namespace describe = boost::describe;
namespace mp11 = boost::mp11;

// The order of this list matters: a member's position in it is its bit in read_table and its array
// index in read_array, so reordering a record's described members changes what an array-form file
// means.
template <class T>
using Members = describe::describe_members<T, describe::mod_public>;

// True for types that have a Boost.Describe description; a field type without one, and without a
// branch of its own in Reader::read, stops the build there.
template <class T>
constexpr bool is_record_v = describe::has_describe_members<T>::value;

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// Matches std::array of two elements, not std::pair; an array of another size has no branch in
// Reader::read.
template <class T>
struct is_pair : std::false_type {};
template <class T>
struct is_pair<std::array<T, 2>> : std::true_type {};

// True when `word` is one of the space-separated names of `list`.
constexpr bool listed(std::string_view list, std::string_view word) {
    while (!list.empty()) {
        std::size_t end = list.find(' ');
        std::string_view item = list.substr(0, end);
        if (item == word) return true;
        // The last word has no space after it. Without this break, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would never end.
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return false;
}

// Calls visit(index) with the index, as a compile-time constant, of the member of the described list
// M named `key`; false when no member has that name.
template <class M, class Visit>
bool visit_member_named(std::string_view key, Visit&& visit) {
    bool matched = false;
    mp11::mp_for_each<mp11::mp_iota_c<mp11::mp_size<M>::value>>([&](auto index) {
        // mp_for_each cannot be left early, so after a match the remaining indices fall through
        // here without effect.
        if (matched || key != mp11::mp_at_c<M, decltype(index)::value>::name) return;
        matched = true;
        visit(index);
    });
    return matched;
}

// Names what the file holds, in TOML's words, while the expected side of a message uses names such
// as u32 or f64. A float given for an integer field thus reads "expected u32, found float".
std::string_view found_name(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "string";
        case toml::node_type::integer: return "integer";
        case toml::node_type::floating_point: return "float";
        case toml::node_type::boolean: return "boolean";
        case toml::node_type::table: return "table";
        case toml::node_type::array: return "array";
        case toml::node_type::date: return "date";
        case toml::node_type::time: return "time";
        case toml::node_type::date_time: return "date-time";
        case toml::node_type::none: break;
    }
    return "nothing";
}

std::string where(const toml::node& node, std::string_view path) {
    const auto& begin = node.source().begin;
    return fmt::format("for key `{}` at line {}, column {}", path, begin.line, begin.column);
}

// Takes the found text separately because nan and inf are floating-point nodes to toml++:
// found_name would call them "float", which hides the reason for refusing them.
Err<std::string> invalid_type(const toml::node& node, std::string_view path, std::string_view expected,
                              std::string_view found) {
    return Err{fmt::format("invalid type {}: expected {}, found {}", where(node, path), expected, found)};
}
Err<std::string> invalid_type(const toml::node& node, std::string_view path, std::string_view expected) {
    return invalid_type(node, path, expected, found_name(node));
}
Err<std::string> invalid_length(const toml::node& node, std::string_view path, std::string_view expected,
                                std::size_t found) {
    return Err{fmt::format("invalid length {}: expected {}, found {}", where(node, path), expected, found)};
}

// The root has an empty path, so its keys get no leading dot. Deeper keys build up step by step:
// "a", then "a.b", then "a.b[0]" through join_index, which counts from 0.
std::string join_key(std::string_view path, std::string_view key) {
    if (path.empty()) return std::string(key);
    return fmt::format("{}.{}", path, key);
}
std::string join_index(std::string_view path, std::size_t index) { return fmt::format("{}[{}]", path, index); }

// The entries of a table in the order in which they stand in the file. (toml++ keeps a table
// sorted by key; its nodes remember where they were defined.)
std::vector<std::pair<std::string_view, const toml::node*>> in_source_order(const toml::table& table) {
    // The views and pointers refer into `table`, which must outlive the returned list.
    std::vector<std::pair<std::string_view, const toml::node*>> entries;
    entries.reserve(table.size());
    for (const auto& [key, node] : table) entries.emplace_back(key.str(), &node);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto& pa = a.second->source().begin;
        const auto& pb = b.second->source().begin;
        // The column decides between values on one line, as in an inline table; the stable sort
        // keeps key order for nodes with equal positions.
        if (pa.line != pb.line) return pa.line < pb.line;
        return pa.column < pb.column;
    });
    return entries;
}

template <class T>
std::string record_name() {
    return fmt::format("struct {}", RecordSchema<T>::name);
}
template <class T>
std::string record_length_name() {
    constexpr std::size_t keys = mp11::mp_size<Members<T>>::value;
    return fmt::format("struct {} with {} element{}", RecordSchema<T>::name, keys, keys == 1 ? "" : "s");
}

// Fills an output object in place, recursing through read, read_table and read_array. On failure
// the output may be partly written, so callers here return the error and drop the object.
class Reader {
public:
    // `strict`: an array longer than the pair or record it stands for is an error (extends form).
    explicit Reader(bool strict) : strict_(strict) {}

    template <class T>
    Status<> read(const toml::node& node, const std::string& path, T& out) const {
        if constexpr (std::is_same_v<T, std::string>) {
            const auto* value = node.as_string();
            if (value == nullptr) return invalid_type(node, path, "string");
            out = value->get();
            return ok_status();
        } else if constexpr (std::is_same_v<T, bool>) {
            const auto* value = node.as_boolean();
            if (value == nullptr) return invalid_type(node, path, "bool");
            out = value->get();
            return ok_status();
        } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t>) {
            constexpr std::string_view name = std::is_same_v<T, std::uint32_t> ? "u32" : "i32";
            const auto* value = node.as_integer();
            if (value == nullptr) return invalid_type(node, path, name);
            const std::int64_t v = value->get();
            // The range is checked in 64 bits before narrowing, with both limits cast to signed so
            // that negatives compare correctly. For u32, -1 and 4294967296 are refused while
            // 4294967295 passes; a bare cast would wrap them silently.
            if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
                return Err{fmt::format("invalid value {}: expected {}, found {}", where(node, path), name, v)};
            }
            out = static_cast<T>(v);
            return ok_status();
        } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
            constexpr std::string_view name = std::is_same_v<T, double> ? "f64" : "f32";
            double v = 0.0;
            // Whole numbers are accepted for float fields, so 3 reads as 3.0. The reverse does not
            // hold: 3.0 in an integer field is a type error.
            if (const auto* integer = node.as_integer()) {
                v = static_cast<double>(integer->get());
            } else if (const auto* real = node.as_floating_point()) {
                v = real->get();
                // nan and inf cannot be saved later and poison every sum that reads them.
                if (std::isnan(v)) return invalid_type(node, path, name, "nan");
                if (std::isinf(v)) return invalid_type(node, path, name, v > 0 ? "inf" : "-inf");
            } else {
                return invalid_type(node, path, name);
            }
            if constexpr (std::is_same_v<T, float>) {
                // A literal is taken as its nearest f32; only those whose nearest f32 would be
                // infinite (at or beyond the midpoint between the largest f32 and 2^128) are refused.
                constexpr double f32_overflow = 0x1.ffffffp+127;
                if (std::fabs(v) >= f32_overflow) {
                    return Err{fmt::format("invalid value {}: expected {}, found {}", where(node, path), name, v)};
                }
            }
            out = static_cast<T>(v);
            return ok_status();
        } else if constexpr (shapes::is_optional<T>::value) {
            // Absence is expressed by the key not being there, in which case this branch is not
            // reached. Once the key is present the optional is engaged, even if its table is empty
            // and every value inside keeps its default.
            out.emplace();
            return read(node, path, *out);
        } else if constexpr (is_pair<T>::value) {
            const auto* array = node.as_array();
            if (array == nullptr) return invalid_type(node, path, "an array of 2 numbers");
            // Too few elements is an error in both modes. With three, as in [1, 2, 3], the strict
            // reader refuses while the lenient one takes 1 and 2 and ignores the 3.
            if (array->size() < 2 || (strict_ && array->size() > 2)) {
                return invalid_length(node, path, "2 elements", array->size());
            }
            for (std::size_t i = 0; i < 2; ++i) {
                if (auto status = read((*array)[i], join_index(path, i), out[i]); !status) return status;
            }
            return ok_status();
        } else if constexpr (is_vector<T>::value) {
            const auto* array = node.as_array();
            if (array == nullptr) return invalid_type(node, path, "array");
            // Clearing before resizing gives fresh elements. With resize alone, entries already in
            // the vector would survive and show through wherever a nested record leaves a key off.
            out.clear();
            out.resize(array->size());
            for (std::size_t i = 0; i < array->size(); ++i) {
                if (auto status = read((*array)[i], join_index(path, i), out[i]); !status) return status;
            }
            return ok_status();
        } else {
            // The condition depends on T, so it is evaluated only for types that matched none of
            // the branches above.
            static_assert(is_record_v<T>, "no reader for this field type");
            if (const auto* table = node.as_table()) return read_table(*table, path, out);
            if (const auto* array = node.as_array()) return read_array(*array, path, out);
            return invalid_type(node, path, record_name<T>());
        }
    }

    // The table form: keys in source order, then the first absent required key.
    template <class T>
    Status<> read_table(const toml::table& table, const std::string& path, T& out) const {
        using M = Members<T>;
        constexpr std::size_t count = mp11::mp_size<M>::value;
        // One bit per member, in declaration order, records which keys the table holds; the search
        // for missing keys below relies on it.
        std::bitset<count> present;
        for (const auto& entry : in_source_order(table)) {
            // Named references, not a structured binding: clang 14 cannot capture bindings in lambdas.
            const auto& key = std::get<0>(entry);
            const auto& node = std::get<1>(entry);
            Status<> status = ok_status();
            // The result is ignored on purpose: a key with no matching member leaves `status` at
            // ok and is skipped.
            visit_member_named<M>(key, [&](auto index) {
                present.set(decltype(index)::value);
                status = read(*node, join_key(path, key), out.*mp11::mp_at_c<M, decltype(index)::value>::pointer);
            });
            if (!status) return status;
        }
        std::optional<std::string> missing;
        mp11::mp_for_each<M>([&](auto d) {
            using D = decltype(d);
            if (missing) return;
            constexpr std::size_t index = mp11::mp_find<M, D>::value;
            // A key counts as missing only if its bit is clear and the schema lists it as
            // required; other absent keys keep the value `out` already had.
            if (!present.test(index) && listed(RecordSchema<T>::required, D::name)) missing = D::name;
        });
        if (missing) {
            // The root table has no path to name, so its message is just the field; nested tables
            // add their path and position.
            if (path.empty()) return Err{fmt::format("missing field `{}`", *missing)};
            const auto& begin = table.source().begin;
            return Err{fmt::format("missing field `{}` in `{}` at line {}, column {}", *missing, path, begin.line,
                                   begin.column)};
        }
        return ok_status();
    }

    // The array form: values in declaration order; left-off keys take their defaults.
    template <class T>
    Status<> read_array(const toml::array& array, const std::string& path, T& out) const {
        using M = Members<T>;
        constexpr std::size_t count = mp11::mp_size<M>::value;
        // Only the strict reader refuses surplus values; the lenient one never looks past the last
        // member.
        if (strict_ && array.size() > count) return invalid_length(array, path, record_length_name<T>(), array.size());
        Status<> status = ok_status();
        bool too_short = false;
        mp11::mp_for_each<mp11::mp_iota_c<count>>([&](auto index) {
            using D = mp11::mp_at_c<M, decltype(index)::value>;
            constexpr std::size_t i = decltype(index)::value;
            if (!status || too_short) return;
            if (i < array.size()) {
                status = read(array[i], join_index(path, i), out.*D::pointer);
            } else if (listed(RecordSchema<T>::required, D::name) ||
                       listed(RecordSchema<T>::no_array_default, D::name)) {
                too_short = true;
            }
        });
        // A bad value is reported ahead of a short array, since the values that exist are read
        // before the first absent position is reached.
        if (!status) return status;
        if (too_short) return invalid_length(array, path, record_length_name<T>(), array.size());
        return ok_status();
    }

private:
    bool strict_;
};

template <class T>
Result<T> read_root(const toml::table& root) {
    // Value-initialised, so that keys left out of the file end up with the record's own defaults
    // rather than indeterminate values.
    T record{};
    if (auto status = Reader(false).read_table(root, "", record); !status) return Err{status.error()};
    return record;
}

// The parsed document lives only for this call, so `read_fn` must return a result that owns its
// data. Parse errors and read errors leave through the same Err.
template <class T, class ReadFn>
Result<T> parse_then(std::string_view text, ReadFn read_fn) {
    auto document = parse_toml_document(text);
    if (!document) return Err{document.error()};
    return read_fn(*document);
}

}  // namespace

Result<toml::table> parse_toml_document(std::string_view text) {
    // toml++ reports syntax errors by throwing; they are turned into an Err here so that callers
    // handle a single kind of failure.
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        const auto& begin = error.source().begin;
        return Err{fmt::format("{} at line {}, column {}", error.description(), begin.line, begin.column)};
    }
}

Result<EntityDef> read_entity_def(const toml::table& root) { return read_root<EntityDef>(root); }
Result<RecipeDef> read_recipe_def(const toml::table& root) { return read_root<RecipeDef>(root); }
Result<GoalDef> read_goal_def(const toml::table& root) { return read_root<GoalDef>(root); }

Result<EntityExtendsFile> read_entity_extends_file(const toml::table& root) {
    const Reader reader(true);
    EntityExtendsFile file;
    bool has_id = false;
    bool has_extends = false;
    std::vector<std::pair<std::string_view, const toml::node*>> patch_entries;
    for (const auto& entry : in_source_order(root)) {
        const auto& [key, node] = entry;
        if (key == "id") {
            has_id = true;
            if (auto status = reader.read(*node, "id", file.id); !status) return Err{status.error()};
        } else if (key == "extends") {
            has_extends = true;
            if (auto status = reader.read(*node, "extends", file.extends); !status) return Err{status.error()};
        } else {
            // Patch keys wait until both header keys are known to be there. A file that lacks `id`
            // is therefore reported as such, even when a bad patch value stands on its first line.
            patch_entries.push_back(entry);
        }
    }
    if (!has_id) return make_err("missing field `id`");
    if (!has_extends) return make_err("missing field `extends`");

    for (const auto& entry : patch_entries) {
        const auto& key = std::get<0>(entry);
        const auto& node = std::get<1>(entry);
        Status<> status = ok_status();
        // The index found in EntityDefPatch::Members also selects the slot in the `values` tuple,
        // so the two must keep the same order. Keys that match nothing are ignored, and slots
        // without a key stay as they were constructed.
        visit_member_named<EntityDefPatch::Members>(key, [&](auto index) {
            status = reader.read(*node, std::string(key), std::get<decltype(index)::value>(file.patch.values));
        });
        if (!status) return Err{status.error()};
    }
    return file;
}

Result<EntityDef> read_entity_def_text(std::string_view text) {
    return parse_then<EntityDef>(text, [](const toml::table& t) { return read_entity_def(t); });
}
Result<RecipeDef> read_recipe_def_text(std::string_view text) {
    return parse_then<RecipeDef>(text, [](const toml::table& t) { return read_recipe_def(t); });
}
Result<GoalDef> read_goal_def_text(std::string_view text) {
    return parse_then<GoalDef>(text, [](const toml::table& t) { return read_goal_def(t); });
}
Result<EntityExtendsFile> read_entity_extends_file_text(std::string_view text) {
    return parse_then<EntityExtendsFile>(text, [](const toml::table& t) { return read_entity_extends_file(t); });
}

}  // namespace registry
