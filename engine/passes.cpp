#include "engine/passes.h"

#include <algorithm>
#include <bit>
#include <span>

namespace lathmark {
namespace {

// Rows lightened below the row where the scan meets a found line, and above its end.
constexpr int kMarginBelow = 9;
constexpr int kMarginAbove = 10;

// Smallest run of line rows that counts, wherever it lies; shorter runs count only when they
// start at row 0 or 1, or reach the band's top row.
constexpr int kShortestRun = 4;
constexpr int kLowestRemovedRun = 2;

}  // namespace

void flagRows(const PassRules& rules, const DarkPixels& rows, int height, PassRowFlags& flags) {
    flags.trims.reset(height);
    flags.lineRows.reset(height);
    for (int y = 0; y < height; ++y) {
        if (rules.trims(rows.fromColumn4[y])) flags.trims.insert(y);
        if (rules.isLineRow(rows.fromColumn8[y])) flags.lineRows.insert(y);
    }
    flags.blankTrims = rules.trims(0);
    flags.blankIsLine = rules.isLineRow(0);
}

void PassWork::reset(int height) {
    for (RowSet& rows : lineRows) rows.reset(height);
    lines = {};
    whitened.reset(height);
}

void lightenFoundLines(const PassWork& work, int pass, RowSet& whitened) {
    const int height = whitened.rows();
    whitened.clear();
    // Each earlier pass's first line row at or above the cursor, looked for again only once the
    // cursor has passed it: there is none between.
    std::array<int, kPassCount> nextOf{};
    nextOf.fill(-1);
    int y = 0;
    while (true) {
        // Rows where no earlier pass found a line only move the cursor on.
        int nextLine = height;
        for (int earlier = 0; earlier < pass; ++earlier) {
            int& next = nextOf[static_cast<std::size_t>(earlier)];
            if (next < y) next = work.lineRows[static_cast<std::size_t>(earlier)].nextMember(y);
            nextLine = std::min(nextLine, next);
        }
        y = nextLine;
        if (y >= height) return;
        for (int earlier = 0; earlier < pass; ++earlier) {
            const RowSet& found = work.lineRows[static_cast<std::size_t>(earlier)];
            if (!found.contains(y)) continue;
            const int end = found.nextNonMember(y);
            // The line's met rows, the margin below them and the margin from its end upwards.
            whitened.insert(y - kMarginBelow, end + kMarginAbove);
            // The later passes' rows are tested at this new row within the same step.
            y = end + kMarginAbove;
        }
        ++y;
    }
}

namespace {

// Where the run of members that reaches row `top` starts.
int runStartBelow(std::span<const std::uint64_t> words, int top) {
    std::size_t i = static_cast<std::size_t>(top >> 6);
    std::uint64_t gaps = ~words[i] & RowSet::wordBits(0, top + 1, i);
    while (gaps == 0 && i > 0) gaps = ~words[--i];
    if (gaps == 0) return 0;
    return static_cast<int>(i) * 64 + (63 - std::countl_zero(gaps)) + 1;
}

}  // namespace

// A word at a time, as the sweeps run this for every pass at every BDLINE. A run is long enough
// where it holds a row whose next kShortestRun - 1 rows are members too; those rows, each with
// the kShortestRun - 1 rows below it, are the rows of the long runs. The two runs kept whatever
// their length (from row 0 or 1, and to the top row) are added to them, and each run kept starts
// at a kept row without a kept row below it.
int removeShortRunsAndCount(RowSet& lineRows, int enough, int* rowsRead) {
    const int height = lineRows.rows();
    const std::span<std::uint64_t> words = lineRows.words();
    const std::size_t count = words.size();
    int bottomFrom = lineRows.nextMember(0);
    const int bottomEnd = bottomFrom < kLowestRemovedRun ? lineRows.nextNonMember(bottomFrom) : 0;
    if (bottomEnd == 0) bottomFrom = 0;
    const int topFrom =
        height > 0 && lineRows.contains(height - 1) ? runStartBelow(words, height - 1) : height;

    int runs = 0;
    std::uint64_t longBelow = 0;  // the word below's rows that start kShortestRun members
    std::uint64_t keptBelow = 0;  // and its rows kept
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t rows = words[i];
        const std::uint64_t above = i + 1 < count ? words[i + 1] : 0;
        std::uint64_t longStarts = rows;
        for (int k = 1; k < kShortestRun; ++k) longStarts &= (rows >> k) | (above << (64 - k));
        std::uint64_t kept = longStarts;
        for (int k = 1; k < kShortestRun; ++k) kept |= (longStarts << k) | (longBelow >> (64 - k));
        const int base = static_cast<int>(i) * 64;
        if (base < bottomEnd) kept |= RowSet::wordBits(bottomFrom, bottomEnd, i);
        if (base + 64 > topFrom) kept |= RowSet::wordBits(topFrom, height, i);
        const std::uint64_t starts = kept & ~((kept << 1) | (keptBelow >> 63));
        // A word holds few runs, and without the processor's own bit count (not assumed of a
        // Debian machine) clearing them one by one is quicker than the library's count.
        int here = 0;
        for (std::uint64_t left = starts; left != 0; left &= left - 1) ++here;
        if (here > 0 && runs + here > enough) {
            // Stops at the run that makes more than enough; the rows above it stay as they were.
            std::uint64_t last = starts;
            const int passed = std::max(enough - runs, 0);
            for (int skip = 0; skip < passed; ++skip) last &= last - 1;
            const int bit = std::countr_zero(last);
            const std::uint64_t below = bit == 0 ? 0 : ~std::uint64_t{0} >> (64 - bit);
            words[i] = (kept & below) | (rows & ~below);
            // The runs so far, and so the count, depend on no row above the one that ends the
            // last.
            if (rowsRead) *rowsRead = lineRows.nextNonMember(base + bit);
            return runs + passed + 1;
        }
        runs += here;
        words[i] = kept;
        longBelow = longStarts;
        keptBelow = kept;
    }
    if (rowsRead) *rowsRead = height;
    return runs;
}

TrimEnds trimAndFlag(const PassRowFlags& flags, const RowSet& lightened, RowSet& whitened,
                     RowSet& lineRows) {
    const int height = lightened.rows();
    const std::span<const std::uint64_t> light = lightened.words();
    const std::span<const std::uint64_t> trims = flags.trims.words();
    const std::size_t count = light.size();
    // A row that may be trimmed: one the rules trim, or a lightened one where a blank row trims.
    const std::uint64_t blankTrims = flags.blankTrims ? ~std::uint64_t{0} : 0;
    auto trimmable = [&](std::size_t i) {
        return (trims[i] & ~light[i]) | (light[i] & blankTrims);
    };

    // The bottom trim ends at the first row that may not be trimmed; the top trim at the
    // highest such row above row 0 (it never reaches row 0).
    TrimEnds ends{height, 0};
    for (std::size_t i = 0; i < count; ++i)
        if (const std::uint64_t gaps = ~trimmable(i); gaps != 0) {
            ends.bottomEnd = std::min(height, static_cast<int>(i) * 64 + std::countr_zero(gaps));
            break;
        }
    for (std::size_t i = count; i-- > 0;) {
        const std::uint64_t gaps = ~trimmable(i) & RowSet::wordBits(1, height, i);
        if (gaps != 0) {
            ends.topStart = static_cast<int>(i) * 64 + 63 - std::countl_zero(gaps);
            break;
        }
    }

    // The whitened rows and the line rows, a word at a time.
    const std::span<std::uint64_t> white = whitened.words();
    const std::span<std::uint64_t> line = lineRows.words();
    const std::span<const std::uint64_t> flagged = flags.lineRows.words();
    const std::uint64_t blankIsLine = flags.blankIsLine ? ~std::uint64_t{0} : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int base = static_cast<int>(i) * 64;
        std::uint64_t w = light[i];
        if (base < ends.bottomEnd) w |= RowSet::wordBits(0, ends.bottomEnd, i);
        if (base + 64 > ends.topStart + 1) w |= RowSet::wordBits(ends.topStart + 1, height, i);
        white[i] = w;
        line[i] = (flagged[i] & ~w) | (w & blankIsLine);
    }
    return ends;
}

int runPass(int pass, const PassRowFlags& flags, PassWork& work) {
    RowSet& lightened = work.whitened;
    lightenFoundLines(work, pass, lightened);
    // The edge trims whiten the unbroken stacks of dark rows at the band's bottom and top, so
    // that a line touching an edge is never counted.
    RowSet& lineRows = work.lineRows[static_cast<std::size_t>(pass)];
    trimAndFlag(flags, lightened, lightened, lineRows);
    const int lines = removeShortRunsAndCount(lineRows);
    work.lines[static_cast<std::size_t>(pass)] = lines;
    return lines;
}

PassLines countLines(const BandCounts& band, int bdLine, PassWork& work) {
    work.reset(band.height);
    PassRowFlags flags;
    for (int pass = 0; pass < kPassCount; ++pass) {
        const PassRules rules(kPasses[static_cast<std::size_t>(pass)], band.width, bdLine);
        flagRows(rules, passRows(band, pass), band.height, flags);
        runPass(pass, flags, work);
    }
    return work.lines;
}

}  // namespace lathmark
