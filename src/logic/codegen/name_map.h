// A string-keyed map that keeps its keys in insertion order, the shape of
// every name table the generators build (local names, known tags, array
// groups): a routine declares in that order, so the order is part of its text.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace hmi::logic::codegen {

// Where each key of an ordered table sits, by the key's hash: one flat array
// of slots, each the key's 32-bit hash beside its position in the table.
// A generator looks a name up for nearly every field of a large routine, so
// the index is kept small and in one piece: a probe reads one slot, and a
// stored key's text is read only when its hash matches, which a different
// key's does about once in four billion times.
class NameIndex {
public:
    static std::uint32_t hash_of(QStringView key) { return std::uint32_t(qHash(key, 0)); }

    // The position of the key whose hash is `h` and for which `same(pos)`
    // holds, or -1.
    template <typename Same>
    std::int64_t find(std::uint32_t h, const Same& same) const
    {
        if (slots_.empty())
            return -1;
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot s = slots_[i];
            if (s.pos == kEmpty)
                return -1;
            if (s.hash == h && same(s.pos))
                return s.pos;
        }
    }
    // Enters a key not in the index, at position `pos`.
    void insert(std::uint32_t h, std::uint32_t pos)
    {
        if ((size_ + 1) * 2 > slots_.size())
            grow(std::max<std::size_t>(16, slots_.size() * 2));
        place(h, pos);
        ++size_;
    }
    // Room for n keys without growing.
    void reserve(std::size_t n)
    {
        std::size_t want = 16;
        while (want < n * 2)
            want *= 2;
        if (want > slots_.size())
            grow(want);
    }

private:
    static constexpr std::uint32_t kEmpty = ~std::uint32_t(0);
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t pos = kEmpty;
    };
    void place(std::uint32_t h, std::uint32_t pos)
    {
        std::size_t i = h & mask_;
        while (slots_[i].pos != kEmpty)
            i = (i + 1) & mask_;
        slots_[i] = Slot{h, pos};
    }
    void grow(std::size_t count)
    {
        std::vector<Slot> old(count);
        old.swap(slots_);
        mask_ = count - 1;
        for (const Slot& s : old)
            if (s.pos != kEmpty)
                place(s.hash, s.pos);
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

template <typename V>
class NameMap {
public:
    using Entry = std::pair<QString, V>;

    // The value of a key, inserted (default-constructed) at the end when new.
    V& operator[](const QString& key) { return *try_emplace(key).first; }
    // The value of a key, and whether it went in now (at the end,
    // default-constructed).
    std::pair<V*, bool> try_emplace(const QString& key)
    {
        const std::uint32_t h = NameIndex::hash_of(key);
        const std::int64_t at = position(key, h);
        if (at >= 0)
            return {&entries_[std::size_t(at)].second, false};
        index_.insert(h, std::uint32_t(entries_.size()));
        entries_.emplace_back(key, V{});
        return {&entries_.back().second, true};
    }
    // The value of a key, or nullptr when it is not a key.
    const V* find(QStringView key) const
    {
        const std::int64_t at = position(key);
        return at < 0 ? nullptr : &entries_[std::size_t(at)].second;
    }
    V* find(QStringView key)
    {
        const std::int64_t at = position(key);
        return at < 0 ? nullptr : &entries_[std::size_t(at)].second;
    }
    bool contains(QStringView key) const { return position(key) >= 0; }
    // Room for n keys without growing.
    void reserve(qsizetype n)
    {
        entries_.reserve(std::size_t(n));
        index_.reserve(std::size_t(n));
    }
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>& entries() { return entries_; }
    qsizetype size() const { return qsizetype(entries_.size()); }
    bool empty() const { return entries_.empty(); }

private:
    std::int64_t position(QStringView key, std::uint32_t h) const
    {
        return index_.find(h, [&](std::uint32_t pos) { return QStringView(entries_[pos].first) == key; });
    }
    // The position of a key looked up, with no hash made for an empty map
    // (a routine with no known tags asks one for each of its tags).
    std::int64_t position(QStringView key) const { return empty() ? -1 : position(key, NameIndex::hash_of(key)); }

    std::vector<Entry> entries_;
    NameIndex index_;
};

}  // namespace hmi::logic::codegen
