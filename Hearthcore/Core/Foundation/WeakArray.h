// Containers that refer to objects without owning them.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace hearthcore {

template <class T>
class WeakRef {
public:
    WeakRef() = default;
    explicit WeakRef(const std::shared_ptr<T> &object) : object_(object) {}
    // The object, or nothing once it is gone.
    std::shared_ptr<T> value() const { return object_.lock(); }

private:
    std::weak_ptr<T> object_;
};

// An ordered list of weak references. Entries whose object is gone keep their position (and read as nothing)
// until clearFreedElements(). Safe to use from several threads.
template <class T>
class WeakArray {
public:
    WeakArray() = default;
    WeakArray(std::initializer_list<std::shared_ptr<T>> objects)
        : WeakArray(std::vector<std::shared_ptr<T>>(objects)) {}
    explicit WeakArray(const std::vector<std::shared_ptr<T>> &objects) {
        items_.reserve(objects.size());
        for (const auto &o : objects) items_.emplace_back(o);
    }
    WeakArray(const WeakArray &other) : items_(other.copyItems()) {}
    WeakArray &operator=(const WeakArray &other) {
        if (this != &other) {
            auto items = other.copyItems();
            std::lock_guard lock(mutex_);
            items_ = std::move(items);
        }
        return *this;
    }

    // Adds one entry at the end; an empty pointer gives an entry that reads as nothing.
    void append(const std::shared_ptr<T> &object) {
        std::lock_guard lock(mutex_);
        items_.emplace_back(object);
    }

    // Removes the first entry whose live object is `object` (the same object, not an equal one).
    void removeFirst(const std::shared_ptr<T> &object) {
        if (!object) return;
        std::lock_guard lock(mutex_);
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->value() == object) {
                items_.erase(it);
                return;
            }
        }
    }

    // Keeps, in order, exactly the entries whose object is still alive.
    void clearFreedElements() {
        std::lock_guard lock(mutex_);
        std::vector<WeakRef<T>> alive;
        alive.reserve(items_.size());
        for (auto &item : items_) {
            if (item.value()) alive.push_back(std::move(item));
        }
        items_ = std::move(alive);
    }

    std::size_t startIndex() const { return 0; }
    std::size_t endIndex() const { return size(); }
    std::size_t indexAfter(std::size_t i) const { return i + 1; }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    // The object at position i; nothing when it is gone (or i lies past the end).
    std::shared_ptr<T> operator[](std::size_t i) const {
        std::lock_guard lock(mutex_);
        return i < items_.size() ? items_[i].value() : nullptr;
    }

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::shared_ptr<T>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::shared_ptr<T>;
        Iterator() = default;
        Iterator(const WeakArray *array, std::size_t index) : array_(array), index_(index) {}
        std::shared_ptr<T> operator*() const { return (*array_)[index_]; }
        Iterator &operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator copy = *this;
            ++index_;
            return copy;
        }
        bool operator==(const Iterator &other) const { return index_ == other.index_; }

    private:
        const WeakArray *array_ = nullptr;
        std::size_t index_ = 0;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }

private:
    std::vector<WeakRef<T>> copyItems() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    mutable std::mutex mutex_;
    std::vector<WeakRef<T>> items_;
};

}  // namespace hearthcore
