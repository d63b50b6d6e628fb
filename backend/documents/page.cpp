// The page skeleton of the printed documents, the two sheet styles and the
// autofit script.
#include "documents/page.h"

#include "documents/formats.h"

#include <fmt/format.h>

namespace quorvel::documents {
namespace {

// The Japanese type of Windows first, then the fonts Debian installs, so the
// page prints in Japanese type on both.
constexpr std::string_view COMMON_STYLE = R"(
body { font-family: 'MS Mincho', 'メイリオ', 'IPAexMincho', 'IPAexGothic', sans-serif; margin: 0; color: #000; }
table.detail { width: 100%; border-collapse: collapse; table-layout: fixed; }
table.detail th, table.detail td { border: 1px solid #000; }
table.detail th { font-weight: bold; text-align: center; }
.num { text-align: right; }
.center { text-align: center; }
.page-break { page-break-after: always; break-after: page; }
@media print { .no-print { display: none; } }
)";

constexpr std::string_view FULL_PAGE_STYLE = R"(
@page { size: A4; margin: 15mm; }
.page { padding: 20px 30px 15mm 30px; min-height: 267mm; position: relative; }
.page-footer { position: absolute; bottom: 5mm; left: 30px; right: 30px; font-size: 10px; color: #333;
  border-top: 1px solid #999; padding-top: 3px; display: flex; justify-content: space-between; }
.print-area { border-top: 1px dashed #999; padding: 20px; text-align: center; }
.print-button { background: #4CAF50; color: #fff; border: none; border-radius: 4px; padding: 10px 30px;
  font-size: 14px; cursor: pointer; }
@media print {
  @page { margin: 0; }
  .page { padding: 15mm; }
}
)";

constexpr std::string_view HALF_PAGE_STYLE = R"(
@page { size: A4; margin: 0; }
*, *::before, *::after { box-sizing: border-box; }
.sheet { width: 210mm; height: 297mm; overflow: hidden; }
.half { width: 210mm; height: 148.5mm; padding: 8mm 11mm 7mm 11mm; overflow: hidden; position: relative; }
.half.hikae { border-bottom: 2px dashed #555; }
.page-number { position: absolute; bottom: 2px; left: 0; right: 0; text-align: center; font-size: 9px; color: #666; }
.print-area { padding: 10px; text-align: center; }
)";

}  // namespace

const std::string_view TABLE_AUTOFIT_SCRIPT = R"(<script>
document.addEventListener('DOMContentLoaded', function () {
  // Rows keep the height of an empty row so that a page holds its fixed
  // number of rows: long texts shrink instead of growing their row.
  Array.prototype.forEach.call(document.querySelectorAll('table'), function (table) {
    var body = table.tBodies[0];
    if (!body || body.rows.length === 0) return;
    var n = body.rows[0].cells.length;
    var ref = document.createElement('tr');
    for (var i = 0; i < n; i++) {
      var td = document.createElement('td');
      td.innerHTML = '&nbsp;';
      ref.appendChild(td);
    }
    ref.style.visibility = 'hidden';
    body.appendChild(ref);
    var target = ref.getBoundingClientRect().height;
    body.removeChild(ref);
    if (!target) return;
    Array.prototype.forEach.call(body.rows, function (row) {
      var cells = row.querySelectorAll('.auto-shrink');
      if (cells.length === 0) return;
      for (var pass = 0; pass < 40; pass++) {
        var over = row.getBoundingClientRect().height > target;
        for (var j = 0; !over && j < cells.length; j++) {
          if (cells[j].scrollWidth > cells[j].clientWidth + 1) over = true;
        }
        if (!over) break;
        var floor = false;
        for (var k = 0; k < cells.length; k++) {
          var size = parseFloat(window.getComputedStyle(cells[k]).fontSize);
          if (size <= 6) { floor = true; continue; }
          cells[k].style.fontSize = (size - 0.5) + 'px';
        }
        if (floor) break;
      }
    });
  });
});
</script>
)";

std::vector<PageRange> page_ranges(std::size_t count, std::size_t per_page) {
    const std::size_t pages = page_count(count, per_page);
    std::vector<PageRange> out;
    out.reserve(pages);
    for (std::size_t p = 0; p < pages; ++p) {
        const std::size_t first = p * per_page;
        out.push_back({first, std::min(count, first + per_page), p, pages});
    }
    return out;
}

std::string blank_rows(std::size_t count, std::size_t cells) {
    std::string row = "<tr>";
    for (std::size_t i = 0; i < cells; ++i) row += "<td>&nbsp;</td>";
    row += "</tr>\n";
    std::string out;
    out.reserve(row.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += row;
    return out;
}

std::string render_document(std::string_view title, Sheet sheet, std::string_view style,
                            const std::vector<std::string>& pages, bool autofit) {
    const bool full = sheet == Sheet::full_page;
    std::size_t size = 8192;
    for (const auto& p : pages) size += p.size() + 64;
    std::string out;
    out.reserve(size);
    out += "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n<title>";
    out += title;
    out += "</title>\n<style>";
    out += COMMON_STYLE;
    out += full ? FULL_PAGE_STYLE : HALF_PAGE_STYLE;
    out += style;
    out += "</style>\n</head>\n<body>\n";
    const char* block = full ? "page" : "sheet";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        out += fmt::format("<div class=\"{}{}\">\n", block, i + 1 < pages.size() ? " page-break" : "");
        out += pages[i];
        out += "</div>\n";
    }
    out += full ? "<div class=\"no-print print-area\"><button class=\"print-button\" onclick=\"window.print()\">"
                  "印刷する</button></div>\n"
                : "<div class=\"no-print print-area\"><button onclick=\"window.print()\">印刷する</button></div>\n";
    if (autofit) out += TABLE_AUTOFIT_SCRIPT;
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace quorvel::documents
