// Compact texts of the item model, which a large vault holds many of.
//
// CompactText: a constant text held inside its owner when it is short, as an item's identifiers are (36 characters, 38
// for a login a browser extension captured), and on the heap only when it is longer. It reads as a std::string_view,
// and converts to a std::string where one is asked for.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace hearthcore {

class CompactText {
public:
    // The longest text held inline.
    static constexpr std::size_t kInline = 38;

    CompactText() noexcept { setInline({}); }
    explicit CompactText(std::string_view text) { set(text); }
    CompactText(const CompactText &other) {
        set(other.view());
        if (other.isAbsent()) state_ = kAbsent;  // an absent text copies as absent, not as empty
    }
    CompactText(CompactText &&other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        state_ = other.state_;
        other.setInline({});
    }
    CompactText &operator=(const CompactText &other) {
        if (this != &other) {
            CompactText copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    CompactText &operator=(CompactText &&other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            state_ = other.state_;
            other.setInline({});
        }
        return *this;
    }
    ~CompactText() { release(); }

    // An optional text kept in the same room: nothing is a state of its own, apart from the empty text.
    static CompactText fromOptional(const std::optional<std::string> &text) {
        if (text) return CompactText(*text);
        CompactText none;
        none.state_ = kAbsent;
        return none;
    }
    bool isAbsent() const noexcept { return state_ == kAbsent; }
    std::optional<std::string> optional() const {
        return isAbsent() ? std::nullopt : std::optional<std::string>(std::string(view()));
    }

    std::string_view view() const noexcept {
        if (state_ == kHeap) return {heapText(), heapSize()};
        return {bytes_, isAbsent() ? std::size_t{0} : std::size_t{state_}};
    }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }
    std::string str() const { return std::string(view()); }

    const char *data() const noexcept { return state_ == kHeap ? heapText() : bytes_; }
    const char *c_str() const noexcept { return data(); }
    std::size_t size() const noexcept { return view().size(); }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }

    friend bool operator==(const CompactText &a, const CompactText &b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const CompactText &a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const CompactText &a, const std::string &b) noexcept { return a.view() == b; }
    friend bool operator==(const CompactText &a, const char *b) noexcept { return a.view() == b; }
    friend auto operator<=>(const CompactText &a, const CompactText &b) noexcept { return a.view() <=> b.view(); }
    friend auto operator<=>(const CompactText &a, std::string_view b) noexcept { return a.view() <=> b; }
    friend std::string operator+(const CompactText &a, std::string_view b) {
        std::string out(a.view());
        return out.append(b);
    }
    friend std::string operator+(std::string_view a, const CompactText &b) {
        std::string out(a);
        return out.append(b.view());
    }
    friend std::ostream &operator<<(std::ostream &out, const CompactText &text) { return out << text.view(); }

private:
    static constexpr std::uint8_t kHeap = 254;
    static constexpr std::uint8_t kAbsent = 255;
    static_assert(kInline < kHeap);

    // The heap's copy: one block of the length followed by the text and its terminating zero.
    char *heap() const noexcept {
        char *p = nullptr;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    std::size_t heapSize() const noexcept {
        std::size_t size = 0;
        std::memcpy(&size, heap(), sizeof size);
        return size;
    }
    const char *heapText() const noexcept { return heap() + sizeof(std::size_t); }
    void setInline(std::string_view text) noexcept {
        if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
        bytes_[text.size()] = '\0';
        state_ = static_cast<std::uint8_t>(text.size());
    }
    void set(std::string_view text) {
        if (text.size() <= kInline) {
            setInline(text);
            return;
        }
        const std::size_t size = text.size();
        char *p = new char[sizeof size + size + 1];
        std::memcpy(p, &size, sizeof size);
        std::memcpy(p + sizeof size, text.data(), size);
        p[sizeof size + size] = '\0';
        std::memcpy(bytes_, &p, sizeof p);
        state_ = kHeap;
    }
    void release() noexcept {
        if (state_ == kHeap) delete[] heap();
        state_ = 0;
    }

    // The inline text and its terminating zero, or the address of the heap's copy.
    char bytes_[kInline + 1];
    // The inline text's length, kHeap or kAbsent.
    std::uint8_t state_;
};

static_assert(sizeof(CompactText) == CompactText::kInline + 2);

// An optional text that is nearly always absent or empty, in a pointer's room while it is.
class SparseText {
public:
    SparseText() noexcept = default;
    explicit SparseText(std::optional<std::string> text) {
        if (!text) return;
        text_ = text->empty() ? &empty() : new const std::string(std::move(*text));
    }
    SparseText(SparseText &&other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    SparseText &operator=(SparseText &&other) noexcept {
        if (this != &other) {
            release();
            text_ = other.text_;
            other.text_ = nullptr;
        }
        return *this;
    }
    SparseText(const SparseText &) = delete;
    SparseText &operator=(const SparseText &) = delete;
    ~SparseText() { release(); }

    explicit operator bool() const noexcept { return text_ != nullptr; }
    const std::string &operator*() const noexcept { return *text_; }
    std::optional<std::string> optional() const { return text_ ? std::optional<std::string>(*text_) : std::nullopt; }

private:
    // Each module that inlines this class has its own copy of the shared empty text (the class is not exported),
    // so a text is told apart by its content, never by this address: every text on the heap is non-empty.
    static const std::string &empty() noexcept {
        static const std::string none;
        return none;
    }
    void release() noexcept {
        if (text_ != nullptr && !text_->empty()) delete text_;
        text_ = nullptr;
    }

    const std::string *text_ = nullptr;  // a shared empty text for the empty text
};

}  // namespace hearthcore
