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
/* The page has its printed width on screen too, so texts fitted on screen fit on paper. */
.page { width: 180mm; padding: 20px 30px 15mm 30px; min-height: 267mm; position: relative; }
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

// Two halves of 148.5mm fill the 297mm sheet exactly. That holds only with border-box sizing,
// which counts the padding and the dashed cutting line inside the height. Without it the padding
// alone would make each half 163.5mm tall, and the sheet's hidden overflow would cut the lower
// one.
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

// Works on cells with the auto-shrink class, once the DOM is complete. The wrapping mode is read
// from every cell before any is changed, because each cell's content then moves into a new inner
// box that does the clipping. A hidden row of blank cells is appended to each table, measured as
// the target height and removed. Sizes fall by half a pixel: 10.5px goes to 10, 9.5 and then 9.34,
// where shrink returns false and ends the loop.
const std::string_view TABLE_AUTOFIT_SCRIPT = R"(<script>
document.addEventListener('DOMContentLoaded', function () {
  // Rows keep the height of an empty row so that a page holds its fixed
  // number of rows whatever the texts. A long text first shrinks, within at
  // most two lines, but never below the smallest size still legible on
  // paper; what does not fit then is cut with an ellipsis, and the cell's
  // title keeps the whole text. The sheets have a fixed width, so what is
  // measured here is what prints.
  var FLOOR = 9.34;  // 7pt (9 1/3 CSS pixels), rounded up
  function overflows(box) {
    return box.scrollHeight > box.clientHeight + 1 || box.scrollWidth > box.clientWidth + 1;
  }
  function clamp(box, lines) {
    if (box.__wraps) box.style.webkitLineClamp = String(lines);
  }
  // All boxes first, so that the measuring below lays the page out once for
  // every row that already fits rather than once per row.
  var fitted = Array.prototype.slice.call(document.querySelectorAll('.auto-shrink'));
  var wraps = fitted.map(function (cell) { return window.getComputedStyle(cell).whiteSpace.indexOf('nowrap') < 0; });
  fitted.forEach(function (cell, at) {
    var full = cell.textContent.trim();
    var box = document.createElement('div');
    while (cell.firstChild) box.appendChild(cell.firstChild);
    cell.appendChild(box);
    box.__full = full;
    box.__wraps = wraps[at];
    box.style.overflow = 'hidden';
    if (box.__wraps) {
      box.style.display = '-webkit-box';
      box.style.webkitBoxOrient = 'vertical';
      box.style.lineHeight = '1.15';
      box.style.overflowWrap = 'anywhere';
      box.style.wordBreak = 'break-all';
      clamp(box, 2);
    } else {
      box.style.whiteSpace = 'nowrap';
      box.style.textOverflow = 'ellipsis';
    }
  });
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
      var cells = Array.prototype.slice.call(row.querySelectorAll('.auto-shrink'));
      if (cells.length === 0) return;
      var boxes = cells.map(function (cell) { return cell.firstChild; });
      function tall() { return row.getBoundingClientRect().height > target + 0.5; }
      function size(cell) { return parseFloat(window.getComputedStyle(cell).fontSize); }
      function shrink(cell) {
        var s = size(cell);
        if (s <= FLOOR) return false;
        cell.style.fontSize = Math.max(FLOOR, s - 0.5) + 'px';
        return true;
      }
      // Each text shrinks until it fits its cell...
      cells.forEach(function (cell, k) {
        while (overflows(boxes[k]) && shrink(cell)) {}
      });
      // ...and the texts on two lines shrink further while the row is too tall.
      for (var pass = 0; pass < 40 && tall(); pass++) {
        var moved = false;
        cells.forEach(function (cell, k) {
          if (boxes[k].__wraps && boxes[k].getBoundingClientRect().height > size(cell) * 1.5) moved = shrink(cell) || moved;
        });
        if (!moved) break;
      }
      // A row that two lines at the smallest size would still stretch keeps one line.
      if (tall()) boxes.forEach(function (box) { clamp(box, 1); });
      boxes.forEach(function (box) {
        if (overflows(box) && box.__full) box.parentNode.title = box.__full;
      });
    });
  });
});
</script>
)";

// Splits count items into half-open ranges, with last one past the final item. Fifty items at 22 a
// page give 0-22, 22-44 and 44-50, indexed 0 to 2, each carrying the total of 3. With no items,
// page_count's minimum of one page yields the single range 0-0, so callers still print a page.
// per_page must be above zero, as page_count requires.
std::vector<PageRange> page_ranges(std::size_t count, std::size_t per_page) {
    const std::size_t pages = page_count(count, per_page);
    std::vector<PageRange> out;
    out.reserve(pages);
    for (std::size_t p = 0; p < pages; ++p) {
        const std::size_t first = p * per_page;
        // The min cuts the last range down to the items that exist; callers index their lines up
        // to last without a check of their own.
        out.push_back({first, std::min(count, first + per_page), p, pages});
    }
    return out;
}

// Builds one row and repeats it, so a count of 0 gives an empty string. The non-breaking space
// gives each cell a line of text, and so the height of a line.
std::string blank_rows(std::size_t count, std::size_t cells) {
    std::string row = "<tr>";
    for (std::size_t i = 0; i < cells; ++i) row += "<td>&nbsp;</td>";
    row += "</tr>\n";
    std::string out;
    out.reserve(row.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += row;
    return out;
}

// The title, style and pages are written out unchanged, so callers must escape any stored value in
// them beforehand. The style follows the common and sheet rules and can therefore override them at
// equal specificity.
std::string render_document(std::string_view title, Sheet sheet, std::string_view style,
                            const std::vector<std::string>& pages, bool autofit) {
    const bool full = sheet == Sheet::full_page;
    // This is only an estimate to avoid repeated reallocation, with 64 bytes a page for the
    // wrapping div; a longer result still grows normally.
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
        // Every page except the last forces a break after it, so no blank sheet follows the
        // document. Comparing i + 1 with the size avoids subtracting from an unsigned value.
        out += fmt::format("<div class=\"{}{}\">\n", block, i + 1 < pages.size() ? " page-break" : "");
        out += pages[i];
        out += "</div>\n";
    }
    // The button comes after the last page, and the no-print rule in the common style removes it
    // from paper, where it could otherwise take up a further sheet.
    out += full ? "<div class=\"no-print print-area\"><button class=\"print-button\" onclick=\"window.print()\">"
                  "印刷する</button></div>\n"
                : "<div class=\"no-print print-area\"><button onclick=\"window.print()\">印刷する</button></div>\n";
    if (autofit) out += TABLE_AUTOFIT_SCRIPT;
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace quorvel::documents
