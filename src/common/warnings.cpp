/*
 * Keeps a total per kind of warning and the list of shown lines, under one mutex. add and
 * addCounted raise the same totals, and finish turns them into closing lines, so it belongs after
 * the last of both.
 */
#include "common/warnings.h"

#include <charconv>
#include <ostream>

namespace mv4 {

std::string numberText(float v) {
    // The longest fixed form of a finite float, a tiny negative one, stays under 64 characters, so
    // r.ec goes unchecked.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string shownText(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char ch : text) {
        // Unsigned, so that bytes from 0x80 up pass through instead of comparing as negative.
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7f) {
            static constexpr char kHex[] = "0123456789abcdef";
            s += "\\x";
            s += kHex[u >> 4];
            s += kHex[u & 15];
        } else {
            s += ch;
        }
    }
    return s;
}

// The caller holds m_, which is not recursive; without a stream the line is still kept.
void Warnings::show(const std::string& text) {
    shown_.push_back(text);
    if (err_ != nullptr) {
        *err_ << program_ << ": warning: " << text << '\n';
        err_->flush();
    }
}

void Warnings::add(std::string_view kind, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = counts_.find(kind);
    if (it == counts_.end()) {
        it = counts_.emplace(std::string(kind), 0).first;
        kinds_.emplace_back(kind);
    }
    if (++it->second <= kShownPerKind) show(text);
}

void Warnings::addCounted(std::string_view kind, long n) {
    if (n <= 0) return;
    std::lock_guard<std::mutex> lock(m_);
    auto it = counts_.find(kind);
    if (it == counts_.end()) {
        it = counts_.emplace(std::string(kind), 0).first;
        kinds_.emplace_back(kind);
    }
    it->second += n;
}

void Warnings::finish() {
    std::lock_guard<std::mutex> lock(m_);
    if (finished_) return;
    finished_ = true;
    for (const std::string& kind : kinds_) {
        const long n = counts_.find(kind)->second;
        // Five added and three counted give 8, shown as "3 more".
        if (n > kShownPerKind) show(std::to_string(n - kShownPerKind) + " more of the kind: " + kind);
    }
}

std::vector<std::string> Warnings::lines() const {
    std::lock_guard<std::mutex> lock(m_);
    return shown_;
}

long Warnings::count(std::string_view kind) const {
    std::lock_guard<std::mutex> lock(m_);
    const auto it = counts_.find(kind);
    return it == counts_.end() ? 0 : it->second;
}

}  // namespace mv4
