#pragma once
// An open-addressed array of (hash, value) pairs for a map whose keys live elsewhere: the caller hands
// over each key's hash and a test that tells whether a value's key is the one looked for (reading it
// from wherever the values' keys are kept). Linear probing, at most half full, removal without markers.
// A look-up reads its probe line and, on a hash match, the one key the test reads, where a node map
// reads its bucket, the node before the chain, the node and the key.
//
//   HashProbes<std::uint32_t> probes;
//   probes.insert(hash_of("a"), 0);
//   probes.find(hash_of("a"), [&](std::uint32_t n) { return names[n] == "a"; });   // &0
//   probes.erase(probes.position(hash_of("a"), same));

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <functional>
#include <utility>
#include <vector>

template <class Value>
class HashProbes {
public:
    static constexpr std::size_t kNowhere = SIZE_MAX;

    // A string key's hash as the table keeps it (never 0).
    static std::uint64_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key) | kUsed; }

    // Where the value whose key `same` accepts lies, kNowhere when none; `hash` is that key's hash_of.
    template <class Same>
    std::size_t position(std::uint64_t hash, Same&& same) const {
        if (probes_.empty()) return kNowhere;
        const std::size_t mask = probes_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Probe& p = probes_[i];
            if (p.hash == 0) return kNowhere;
            if (p.hash == hash && same(p.value)) return i;
        }
    }
    template <class Same>
    const Value* find(std::uint64_t hash, Same&& same) const {
        const std::size_t at = position(hash, same);
        return at == kNowhere ? nullptr : &probes_[at].value;
    }
    const Value& at(std::size_t position) const { return probes_[position].value; }

    // Adds the pair; the caller makes sure its key is not in the table yet.
    void insert(std::uint64_t hash, Value value) {
        if ((count_ + 1) * 2 > probes_.size()) grow();
        place(hash, std::move(value));
        ++count_;
    }

    // Removes the pair at `position` and closes the gap: each later probe of the run that may sit
    // earlier moves up, so that every probe stays reachable from its home.
    void erase(std::size_t hole) {
        const std::size_t mask = probes_.size() - 1;
        for (std::size_t j = (hole + 1) & mask; probes_[j].hash != 0; j = (j + 1) & mask) {
            const std::size_t home = probes_[j].hash & mask;
            if (((j - home) & mask) >= ((j - hole) & mask)) {
                probes_[hole] = std::move(probes_[j]);
                hole = j;
            }
        }
        probes_[hole] = Probe{};
        --count_;
    }

    // Calls f(value) for every pair, in no particular order.
    template <class F>
    void each(F&& f) const {
        for (const Probe& p : probes_) {
            if (p.hash != 0) f(p.value);
        }
    }

    std::size_t size() const { return count_; }
    void clear() {
        probes_.clear();
        count_ = 0;
    }

private:
    static constexpr std::uint64_t kUsed = std::uint64_t{1} << 63;

    struct Probe {
        std::uint64_t hash = 0;  // 0: empty
        Value value{};
    };

    void place(std::uint64_t hash, Value value) {
        const std::size_t mask = probes_.size() - 1;
        std::size_t i = hash & mask;
        while (probes_[i].hash != 0) i = (i + 1) & mask;
        probes_[i] = Probe{hash, std::move(value)};
    }

    void grow() {
        std::vector<Probe> old = std::move(probes_);
        probes_.assign(old.empty() ? 64 : old.size() * 2, Probe{});
        for (Probe& p : old) {
            if (p.hash != 0) place(p.hash, std::move(p.value));
        }
    }

    std::vector<Probe> probes_;
    std::size_t count_ = 0;
};
