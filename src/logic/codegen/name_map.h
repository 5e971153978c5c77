// A string-keyed map that keeps its keys in insertion order, the shape of
// every name table the generators build (local names, known tags, array
// groups): a routine declares in that order, so the order is part of its text.
#pragma once

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

namespace hmi::logic::codegen {

template <typename V>
class NameMap {
public:
    using Entry = std::pair<QString, V>;

    // The value of a key, inserted (default-constructed) at the end when new.
    V& operator[](const QString& key)
    {
        const auto it = index_.constFind(key);
        if (it != index_.cend())
            return entries_[std::size_t(*it)].second;
        index_.insert(key, qsizetype(entries_.size()));
        entries_.emplace_back(key, V{});
        return entries_.back().second;
    }
    // The value of a key, or nullptr when it is not a key.
    const V* find(const QString& key) const
    {
        const auto it = index_.constFind(key);
        return it == index_.cend() ? nullptr : &entries_[std::size_t(*it)].second;
    }
    bool contains(const QString& key) const { return index_.contains(key); }
    // Room for n keys without growing.
    void reserve(qsizetype n)
    {
        entries_.reserve(std::size_t(n));
        index_.reserve(n);
    }
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>& entries() { return entries_; }
    qsizetype size() const { return qsizetype(entries_.size()); }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<Entry> entries_;
    QHash<QString, qsizetype> index_;
};

}  // namespace hmi::logic::codegen
