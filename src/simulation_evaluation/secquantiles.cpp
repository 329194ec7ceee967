#include "simulation_evaluation/secquantiles.h"

#include "mccommon/mcmv.h"

#include <boost/math/distributions/binomial.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>

namespace MCMCSP_800 {

using MCCommon_800::MCMV;

namespace {
//! Smallest capacity of a level: lower levels compact tiny buffers often for no gain.
constexpr std::size_t kMinCapacity = 8;
//! Capacity ratio between neighbouring levels.
constexpr double kShrink = 2.0 / 3.0;
//! A first level this long is on its way to the whole exact range (GrowFirstLevel).
constexpr std::size_t kGrowToExact = std::size_t{1} << 14;

//! splitmix64 (Steele, Lea and Flood, "Fast splittable pseudorandom number generators",
//! OOPSLA 2014): a full-period 64-bit mix, enough for fair offset bits.
std::uint64_t SplitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

//! An unsigned key in the order of the finite doubles (−0 just before +0): the sign bit set
//! on positive values, every bit flipped on negative ones.
std::uint64_t OrderKey(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u ^ (static_cast<std::uint64_t>(static_cast<std::int64_t>(u) >> 63) | (1ull << 63));
}

double FromOrderKey(std::uint64_t key) {
    const std::uint64_t u = (key >> 63) != 0 ? key ^ (1ull << 63) : ~key;
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// Keys are read and written in the level's own storage through memcpy, which compilers turn
// into plain moves, so the sort needs one scratch buffer of keys rather than two.
std::uint64_t LoadKey(const double* at) {
    std::uint64_t k;
    std::memcpy(&k, at, sizeof k);
    return k;
}

void StoreKey(double* at, std::uint64_t k) {
    std::memcpy(at, &k, sizeof k);
}

//! Sorts finite `values` ascending by their order keys: a least-significant-digit radix sort,
//! three passes of 11 bits. A full level is tens of thousands of random values, where a
//! comparison sort spends most of its time in mispredicted branches; the passes have none.
//! All keys lie between the least and the greatest, so the bits above the highest one where
//! those two differ are the same in every key: the passes sort by the 33 bits below it, and
//! keys that agree in all of those (values within about 2^−33 of the range of one another, or
//! equal) are put in order by a comparison sort of their run, which is rarely needed and
//! never long unless the values are equal, when the run is found sorted at once.
void RadixSort(std::vector<double>& values, std::vector<std::uint64_t>& keys,
               std::vector<std::uint32_t>& counts) {
    constexpr unsigned kBits = 11;
    constexpr std::size_t kPasses = 3;
    constexpr std::size_t kDigits = std::size_t{1} << kBits;
    constexpr std::uint64_t kMask = kDigits - 1;
    const std::size_t n = values.size();
    if (n < 2) {
        return;
    }
    keys.resize(n);
    std::uint64_t least = ~std::uint64_t{0};
    std::uint64_t greatest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = OrderKey(values[i]);
        keys[i] = k;
        least = k < least ? k : least;
        greatest = k > greatest ? k : greatest;
    }
    if (least == greatest) {
        return; // all equal
    }
    const unsigned top = 63u - static_cast<unsigned>(__builtin_clzll(least ^ greatest));
    const unsigned low = top >= kPasses * kBits ? top + 1 - kPasses * kBits : 0u;
    counts.assign(kPasses * kDigits, 0u);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = keys[i] >> low;
        for (std::size_t p = 0; p < kPasses; ++p) {
            ++counts[p * kDigits + ((k >> (p * kBits)) & kMask)];
        }
    }
    bool inKeys = true; // where the keys are: `keys`, or the storage of `values`
    for (std::size_t p = 0; p < kPasses; ++p) {
        std::uint32_t* c = counts.data() + p * kDigits;
        const unsigned shift = low + static_cast<unsigned>(p) * kBits;
        if (shift > top || c[(keys[0] >> shift) & kMask] == n) {
            continue; // every key has this digit (`keys` holds all of them, in some order)
        }
        std::uint32_t start = 0;
        for (std::size_t d = 0; d < kDigits; ++d) {
            const std::uint32_t count = c[d];
            c[d] = start;
            start += count;
        }
        if (inKeys) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t k = keys[i];
                StoreKey(values.data() + c[(k >> shift) & kMask]++, k);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t k = LoadKey(values.data() + i);
                keys[c[(k >> shift) & kMask]++] = k;
            }
        }
        inKeys = !inKeys;
    }
    if (!inKeys) {
        for (std::size_t i = 0; i < n; ++i) {
            keys[i] = LoadKey(values.data() + i);
        }
    }
    if (low > 0) {
        for (std::size_t i = 1; i < n;) {
            if ((keys[i] >> low) != (keys[i - 1] >> low)) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < n && (keys[end] >> low) == (keys[i] >> low)) {
                ++end;
            }
            const auto first = keys.begin() + static_cast<std::ptrdiff_t>(i - 1);
            const auto last = keys.begin() + static_cast<std::ptrdiff_t>(end);
            if (!std::is_sorted(first, last)) {
                std::sort(first, last);
            }
            i = end;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = FromOrderKey(keys[i]);
    }
}
} // namespace

SECQuantileSummary::SECQuantileSummary(std::uint64_t seed)
    : fvLevels(1), fvCapacity(1, kTopCapacity), fState(seed) {}

SECQuantileSummary::SECQuantileSummary(const SECQuantileSummary& other) {
    CopyState(other);
}

SECQuantileSummary& SECQuantileSummary::operator=(const SECQuantileSummary& other) {
    if (this != &other) {
        CopyState(other);
    }
    return *this;
}

// The scratch of the sort (a megabyte of keys once the first level was sorted) is not state: a
// copy starts without it, and with the sorted view only when there is one to copy.
void SECQuantileSummary::CopyState(const SECQuantileSummary& other) {
    fvLevels = other.fvLevels;
    fvCapacity = other.fvCapacity;
    fCount = other.fCount;
    fKept = other.fKept;
    fLimit = other.fLimit;
    fState = other.fState;
    fBits = other.fBits;
    fNBits = other.fNBits;
    fbSorted = other.fbSorted;
    if (fbSorted) {
        fvViewValues = other.fvViewValues;
        fvViewCum = other.fvViewCum;
    } else {
        fvViewValues.clear();
        fvViewCum.clear();
    }
}

std::size_t SECQuantileSummary::Capacity(std::size_t h) const {
    return fvCapacity[h];
}

void SECQuantileSummary::UpdateLimit() {
    if (IsExact()) {
        fvCapacity.assign(1, kTopCapacity);
        fLimit = kExactValues;
        return;
    }
    const std::size_t levels = fvLevels.size();
    fvCapacity.resize(levels);
    fLimit = 0;
    for (std::size_t h = 0; h < levels; ++h) {
        const double depth = static_cast<double>(levels - 1 - h);
        const double cap = std::ceil(static_cast<double>(kTopCapacity) * std::pow(kShrink, depth));
        fvCapacity[h] = std::max(kMinCapacity, static_cast<std::size_t>(cap));
        fLimit += fvCapacity[h];
    }
}

unsigned SECQuantileSummary::NextBit() {
    if (fNBits == 0) {
        fBits = SplitMix(fState);
        fNBits = 64;
    }
    const auto bit = static_cast<unsigned>(fBits & 1u);
    fBits >>= 1;
    --fNBits;
    return bit;
}

// A first level that grows by doubling on its way to kExactValues touches about twice the pages
// it ends with, and copies itself a dozen times; every fresh page costs a fault of several
// microseconds. Past kGrowToExact values an exact summary is most likely a run's own, so it
// takes the whole exact range, and the largest merge after it, at once. A block's summary
// (a few thousand values) never gets that far.
void SECQuantileSummary::GrowFirstLevel(std::size_t need) {
    std::vector<double>& first = fvLevels[0];
    std::size_t capacity = std::max(need, 2 * first.capacity());
    if (IsExact() && need > kGrowToExact) {
        capacity = std::max(capacity, kExactValues + std::max(need - first.size(), kGrowToExact));
    }
    first.reserve(capacity);
}

//! Merges the sorted `count` values at `from` into the sorted `to`, in place from the back (no
//! scratch buffer): equal values keep those of `to` first, as std::merge does. A level that
//! must grow takes the top level's capacity at once rather than doubling its way there.
void MergeInto(std::vector<double>& to, const double* from, std::size_t count) {
    std::size_t i = to.size();
    std::size_t j = count;
    if (to.capacity() < i + j) {
        to.reserve(std::max({i + j, 2 * to.capacity(), SECQuantileSummary::kTopCapacity}));
    }
    to.resize(i + j);
    double* out = to.data();
    while (j > 0) {
        if (i > 0 && out[i - 1] > from[j - 1]) {
            out[i + j - 1] = out[i - 1];
            --i;
        } else {
            out[i + j - 1] = from[j - 1];
            --j;
        }
    }
}

void SECQuantileSummary::Compress() {
    while (fKept >= fLimit) {
        std::size_t h = 0;
        while (h + 1 < fvLevels.size() && fvLevels[h].size() < Capacity(h)) {
            ++h;
        }
        if (h + 1 == fvLevels.size()) {
            fvLevels.emplace_back();
        }
        std::vector<double>& level = fvLevels[h];
        if (h == 0) {
            RadixSort(level, fvSortKeys, fvSortCounts);
        }
        // An odd value out stays at its level; of the sorted pairs one value of each moves up:
        // gathered at the front of the level (the k-th from position 2k or 2k + 1, so never
        // overwritten before it is read), then merged into the sorted level above.
        const std::size_t paired = level.size() & ~std::size_t{1};
        const std::size_t promoted = paired / 2;
        const std::size_t offset = NextBit();
        for (std::size_t k = 0; k < promoted; ++k) {
            level[k] = level[2 * k + offset];
        }
        std::vector<double>& up = fvLevels[h + 1];
        const bool newTop = h + 2 == fvLevels.size() && up.empty();
        MergeInto(up, level.data(), promoted);
        fKept -= promoted;
        level.erase(level.begin(), level.begin() + static_cast<std::ptrdiff_t>(paired));
        if (newTop) {
            UpdateLimit(); // a new top level
        }
    }
}

void SECQuantileSummary::Merge(const SECQuantileSummary& other) {
    if (other.fCount == 0) {
        return;
    }
    if (other.fvLevels.size() > fvLevels.size()) {
        fvLevels.resize(other.fvLevels.size());
    }
    for (std::size_t h = 0; h < other.fvLevels.size(); ++h) {
        std::vector<double>& to = fvLevels[h];
        const std::vector<double>& from = other.fvLevels[h];
        const std::size_t start = to.size();
        if (h == 0 && to.capacity() < start + from.size()) {
            GrowFirstLevel(start + from.size());
        }
        to.insert(to.end(), from.begin(), from.end());
        if (h > 0) {
            std::inplace_merge(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(start),
                               to.end());
        }
    }
    fCount += other.fCount;
    fKept += other.fKept;
    fbSorted = false;
    UpdateLimit();
    Compress();
}

void SECQuantileSummary::SortView() const {
    if (fbSorted) {
        return;
    }
    // The first level sorted apart; the levels above are sorted already. One pass merges them
    // into the view, the lower level (the smaller weight) first among equal values.
    fvScratch.assign(fvLevels[0].begin(), fvLevels[0].end());
    RadixSort(fvScratch, fvSortKeys, fvSortCounts);
    const std::size_t nLevels = fvLevels.size();
    std::vector<const double*> at(nLevels);
    std::vector<const double*> end(nLevels);
    std::size_t total = 0;
    for (std::size_t h = 0; h < nLevels; ++h) {
        const std::vector<double>& level = h == 0 ? fvScratch : fvLevels[h];
        at[h] = level.data();
        end[h] = level.data() + level.size();
        total += level.size();
    }
    fvViewValues.resize(total);
    fvViewCum.resize(total);
    double cum = 0.0;
    for (std::size_t i = 0; i < total; ++i) {
        std::size_t next = nLevels;
        for (std::size_t h = 0; h < nLevels; ++h) {
            if (at[h] != end[h] && (next == nLevels || *at[h] < *at[next])) {
                next = h;
            }
        }
        cum += std::ldexp(1.0, static_cast<int>(next));
        fvViewValues[i] = *at[next]++;
        fvViewCum[i] = cum;
    }
    fbSorted = true;
}

double SECQuantileSummary::OrderStatistic(std::int64_t rank) const {
    if (fCount == 0 || rank < 1 || rank > fCount) {
        return MCMV::Missing();
    }
    SortView();
    const auto it = std::lower_bound(fvViewCum.begin(), fvViewCum.end(), static_cast<double>(rank));
    const std::size_t i = it == fvViewCum.end() ? fvViewCum.size() - 1
                                                : static_cast<std::size_t>(it - fvViewCum.begin());
    return fvViewValues[i];
}

double SECQuantileSummary::Quantile(double q) const {
    if (fCount == 0 || !(q > 0.0) || q > 1.0) {
        return MCMV::Missing();
    }
    // ⌈q·n⌉, with a product that lands a rounding step above a whole number taken as it.
    const double n = static_cast<double>(fCount);
    auto rank = static_cast<std::int64_t>(std::ceil(q * n * (1.0 - 1e-15)));
    rank = std::min<std::int64_t>(std::max<std::int64_t>(rank, 1), fCount);
    return OrderStatistic(rank);
}

void SECQuantileSummary::QuantileInterval(double q, double level, double& lower,
                                          double& upper) const {
    lower = MCMV::Missing();
    upper = MCMV::Missing();
    if (fCount == 0 || !(q > 0.0 && q < 1.0) || !(level > 0.0 && level < 1.0)) {
        return;
    }
    const double tail = (1.0 - level) / 2.0;
    const boost::math::binomial_distribution<double> b(static_cast<double>(fCount), q);
    // l: the largest rank with P(B ≤ l − 1) ≤ tail. P(B ≤ k) grows with k: bisect on k = l − 1.
    if (boost::math::cdf(b, 0.0) <= tail) {
        std::int64_t lo = 0;          // P(B ≤ lo) ≤ tail
        std::int64_t hi = fCount - 1; // search bound
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo + 1) / 2;
            if (boost::math::cdf(b, static_cast<double>(mid)) <= tail) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        lower = OrderStatistic(lo + 1);
    }
    // u: the smallest rank with P(B ≥ u) = P(B > u − 1) ≤ tail; it falls as u grows.
    const auto above = [&b](std::int64_t u) {
        return boost::math::cdf(boost::math::complement(b, static_cast<double>(u - 1)));
    };
    if (above(fCount) <= tail) {
        std::int64_t lo = 1;
        std::int64_t hi = fCount; // P(B ≥ hi) ≤ tail
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (above(mid) <= tail) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        upper = OrderStatistic(hi);
    }
}

// ---- Compact binary form ---------------------------------------------------------------------

void SECQuantileSummary::Save(MCMath_800::MCByteWriter& out) const {
    out(fCount);
    out(fState);
    out(fBits);
    out(fNBits);
    out(static_cast<std::uint64_t>(fvLevels.size()));
    for (const std::vector<double>& level : fvLevels) {
        out(level);
    }
}

bool SECQuantileSummary::Load(MCMath_800::MCByteReader& in) {
    std::uint64_t nLevels = 0;
    in(fCount);
    in(fState);
    in(fBits);
    in(fNBits);
    in(nLevels);
    // A sketch has a few dozen levels at most (each doubles the weight of its values).
    if (!in.IsOK() || nLevels < 1 || nLevels > 64 || fNBits < 0 || fNBits > 64) {
        in.Fail();
        return false;
    }
    fvLevels.assign(static_cast<std::size_t>(nLevels), {});
    fKept = 0;
    std::int64_t weighed = 0;
    for (std::size_t h = 0; h < fvLevels.size() && in.IsOK(); ++h) {
        in(fvLevels[h]);
        fKept += fvLevels[h].size();
        weighed += static_cast<std::int64_t>(fvLevels[h].size()) << std::min<std::size_t>(h, 62);
        if (h > 0 && !std::is_sorted(fvLevels[h].begin(), fvLevels[h].end())) {
            in.Fail(); // the merges of the levels above the first need them sorted
        }
    }
    if (in.IsOK() && fvLevels.size() == 1 && weighed != fCount) {
        in.Fail(); // an exact summary keeps every value
    }
    UpdateLimit();
    fvViewValues.clear();
    fvViewCum.clear();
    fbSorted = false;
    return in.IsOK();
}

} // namespace MCMCSP_800
