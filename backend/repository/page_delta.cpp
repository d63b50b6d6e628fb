// Encoding a page as its difference from a base page, line by line.
#include "repository/page_delta.h"

#include <charconv>
#include <unordered_map>
#include <vector>

namespace quorvel::page_delta {
namespace {

// Lines shorter than this are cheaper as text than as a reference.
constexpr std::size_t MIN_LINE = 8;

// Each view keeps its line feed, so joining the views gives back the text byte for byte: "a\n\nb"
// becomes "a\n", "\n" and "b", and an empty text has no lines. The views point into `text`, which
// must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        out.push_back(text.substr(at, next - at));
        at = next;
    }
    return out;
}

// Takes the digits and the stop character off the front of `in`: "12 3\n" read up to a space gives
// 12 and leaves "3\n". On failure `in` is left as it was.
bool read_number(std::string_view& in, char stop, std::size_t& value) {
    const auto [end, error] = std::from_chars(in.data(), in.data() + in.size(), value);
    if (error != std::errc() || end == in.data() + in.size() || *end != stop) return false;
    in.remove_prefix(static_cast<std::size_t>(end - in.data()) + 1);
    return true;
}

}  // namespace

std::string encode(std::string_view page, std::string_view base) {
    const auto base_lines = lines_of(base);
    // The keys are views into `base`, so nothing is copied. A line that occurs several times keeps
    // its first position.
    std::unordered_map<std::string_view, std::size_t> first_at;
    for (std::size_t i = 0; i < base_lines.size(); ++i)
        if (base_lines[i].size() >= MIN_LINE) first_at.try_emplace(base_lines[i], i);
    std::string out;
    // At most one of the pending run and the pending text is non-empty, because starting either
    // flushes the other. That keeps the output in page order.
    std::size_t run_first = 0, run_count = 0;  // the copy being extended
    std::string own;                           // the text being gathered
    auto flush_run = [&] {
        if (run_count) out += "C" + std::to_string(run_first) + " " + std::to_string(run_count) + "\n";
        run_count = 0;
    };
    auto flush_own = [&] {
        if (!own.empty()) out += "L" + std::to_string(own.size()) + "\n" + own;
        own.clear();
    };
    for (const auto line : lines_of(page)) {
        if (line.size() >= MIN_LINE) {
            // The base's next line continues the run (blank rows repeat one line many times).
            if (run_count && run_first + run_count < base_lines.size() && base_lines[run_first + run_count] == line) {
                ++run_count;
                continue;
            }
            if (const auto found = first_at.find(line); found != first_at.end()) {
                flush_own();
                flush_run();
                run_first = found->second;
                run_count = 1;
                continue;
            }
        }
        // A short line outside the reference rule ends the run even when the base has it at that
        // place, and joins the neighbouring text of the page's own.
        flush_run();
        own += line;
    }
    flush_own();
    flush_run();
    return out;
}

std::optional<std::string> decode(std::string_view delta, std::string_view base) {
    const auto base_lines = lines_of(base);
    std::string out;
    while (!delta.empty()) {
        const char op = delta.front();
        delta.remove_prefix(1);
        std::size_t a = 0, b = 0;
        if (op == 'C') {
            // The count is compared with what remains after `a`, because a + b could overflow on a
            // huge count and slip past the check.
            if (!read_number(delta, ' ', a) || !read_number(delta, '\n', b) || a > base_lines.size() ||
                b > base_lines.size() - a)
                return std::nullopt;
            for (std::size_t i = a; i < a + b; ++i) out += base_lines[i];
        } else if (op == 'L') {
            // The length alone delimits the text, so it may hold line feeds or lines that look
            // like instructions.
            if (!read_number(delta, '\n', a) || a > delta.size()) return std::nullopt;
            out += delta.substr(0, a);
            delta.remove_prefix(a);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace quorvel::page_delta
