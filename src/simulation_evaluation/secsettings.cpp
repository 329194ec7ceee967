/*
 * Writes a diagnostic listing of one SECSettings object, one labelled line per setting, to a
 * caller's stream. Three local helpers format the kinds of setting that the shared Display helpers
 * do not cover: enumerated words, bit sets of flags, and whether a host pointer is set. Display
 * calls them together with DisplayB, DisplayI, DisplayD, DisplayS and the vector helpers, grouping
 * the settings by topic from the plan file down to the warning count.
 */
#include "simulation_evaluation/secsettings.h"

#include "mccommon/display.h"

#include <cstdint>
#include <string>

namespace MCMCSP_800 {

namespace {

using namespace MCDisplay_800;

//! "label = word": how an enumerated setting is listed.
void DisplayWord(const std::string& label, const std::string& word) {
    // The label and the word are joined into one string, so each setting produces exactly one
    // output line.
    DisplayText(label + " = " + word);
}

//! One "label = word" line per known flag (1 and 2) of a bit set, and one "label =
//! unrecognized" line when the set holds other bits or none at all.
template <typename Flag>
void DisplayFlagSet(const std::string& label, std::int32_t bits, const std::string& (*word)(Flag)) {
    // Only bits 1 and 2 have display words, so every other bit counts as unrecognized.
    constexpr std::int32_t kKnownBits = 1 | 2;
    // With bit starting at 1 and doubling while bit <= 2, the loop tests only bits 1 and 2, in
    // that order, so a set holding both lists bit 1 first.
    for (std::int32_t bit = 1; bit <= 2; bit <<= 1) {
        if ((bits & bit) != 0) {
            // Each set bit is cast back to the flag type, so the word function only ever receives
            // a single-bit value.
            DisplayWord(label, word(static_cast<Flag>(bit)));
        }
    }
    // Examples: bits 3 gives two word lines and nothing else; bits 0 gives one "unrecognized"
    // line; bits 5 gives the word for 1 followed by "unrecognized", because bit 4 lies outside the
    // known bits.
    if ((bits & ~kKnownBits) != 0 || (bits & kKnownBits) == 0) {
        DisplayWord(label, "unrecognized");
    }
}

//! "<name> is defined" or "<name> is undefined".
void DisplayPointer(const std::string& name, const void* p) {
    // Only null versus non-null is reported, never the address, so the listing reads the same from
    // run to run.
    DisplayText(name + (p ? " is defined" : " is undefined"));
}

} // namespace

// One display line per setting, in the order of the settings: kept whole.
void SECSettings::Display(std::ostream& os) const {
    // redirect is declared before frame, so frame is destroyed first, while redirect still exists.
    ScopedOutStream redirect(os);
    DisplayFrame frame("Start of display SECSettings object", "End of display SECSettings object");

    DisplayS("Plan file:", fPlanFile);
    DisplayB("Reproducible:", fbReproducible);
    DisplayI("Random seed:", fSeed);
    // A count below 1 is reported in words rather than as a number, following the header's rule
    // that such a count means not defined.
    if (fNSensIters < 1) {
        DisplayText("Number of Sensitivity Iterations not defined");
    } else {
        DisplayI("Number of Sensitivity Iterations:", fNSensIters);
    }
    DisplayB("Use target category probabilities:", fbUseTargCatProbs);

    DisplayWord("Distribution display", GetDistDisplayDisplayWord(fDistributionDisplay));
    // CDF order, PDF view, categorical group and box-plot group are bit sets, so each may produce
    // several lines or an "unrecognized" line.
    DisplayFlagSet("CDF order", fCDFOrder, &GetDistOrderDisplayWord);
    DisplayB("Continuous mean reference line:", fbContinuousMean);
    DisplayB("Continuous median reference line:", fbContinuousMedian);
    DisplayDV("Continuous percentile reference lines:", fvContinuousPCT);
    DisplayI("Continuous sigmas:", fContinuousSigmas);
    DisplayDV("Continuous custom positions:", fvContinuousCustom);
    DisplayFlagSet("Continuous PDF view", fContinuousPDFView, &GetDistViewDisplayWord);
    DisplayB("Continuous overlay:", fbContinuousOverlay);

    DisplayB("Categorical predicted value:", fbCategoricalPredValue);
    DisplayB("Categorical predicted probability:", fbCategoricalPredProbability);
    DisplayFlagSet("Categorical group", fCategoricalGroup, &GetDistGroupDisplayWord);

    DisplayB("Scatterplot display:", fbScatterplotDisplay);
    DisplayI("Scatterplot row size:", fScatterplotRowsize);
    DisplayB("Boxplot display:", fbBoxplotDisplay);
    DisplayB("Boxplot overlay targets:", fbBoxplotOverlayTargets);
    DisplayFlagSet("Boxplot overlay group", fBoxplotOverlayGroup, &GetBoxplotGroupDisplayWord);

    DisplayB("Tornado display:", fbTornadoDisplay);
    DisplayB("Tornado correlation:", fbTornadoCorrelation);
    DisplayB("Use tornado delta in standard deviations:", fbUseTornadoStddev);
    DisplayD("Tornado delta in standard deviations:", fTornadoDeltaStddev);
    DisplayB("Use tornado delta of the mean:", fbUseTornadoDeltaMean);
    DisplayD("Tornado delta of the mean:", fTornadoDeltaMean);
    DisplayB("Tornado contribution to variance:", fbTornadoVariance);
    DisplayB("Quantile summaries and first-order indices:", fbQuantilesAndIndices);
    DisplayB("Tornado all charts:", fbTornadoAllCharts);
    DisplayWord("Ordinal correlation", GetOrdinalCorrelationsDisplayWord(fOrdCorrelation));

    DisplayB("Descriptive display:", fbDescriptiveDisplay);
    DisplayD("Confidence interval level:", fCiLevel);
    DisplayB("Percentile display:", fbPercentileDisplay);
    DisplayI("Number of tiles:", fNTILES);
    DisplayIV("Percentiles:", fvPTILES);
    DisplayB("Print associations:", fbPrintAssociations);

    DisplayB("Default lower reference line:", fbDefaultLowerRefLine);
    // A position is listed only when its default flag is off. With the flag on, the stored
    // position (lowest or max double by default) is left out of the listing.
    if (!fbDefaultLowerRefLine) {
        DisplayD("Lower reference line:", fLowerRefLine);
    }
    DisplayB("Default upper reference line:", fbDefaultUpperRefline);
    if (!fbDefaultUpperRefline) {
        DisplayD("Upper reference line:", fUpperRefLine);
    }

    DisplayS("Viz style sheet name:", fVizStyleSheetName);
    DisplayS("Viz style sheet location:", fVizStyleSheetLocation);

    // Host objects are borrowed pointers, so the listing reports only whether each one is set.
    DisplayPointer("Progress Listener", fpProgressListener);
    DisplayPointer("Iteration Progress Listener", fpIterProgressListener);
    DisplayPointer("Record Progress Listener", fpRecProgressListener);
    DisplayPointer("Procedure Cancel", fpCancel);
    DisplayI("The maximum number of threads:", fMaxThreadNum);
    DisplayI("The memory cache limit in KB:", fMemCacheKB);
    DisplayPointer("Thread Factory", fpThreadFactory);
    DisplayPointer("Thread Iterator Factory", fpThreadIterFactory);
    // Only the number of collected warnings is listed, not their text.
    DisplayI("Number of warning messages:", static_cast<long long>(fWarnings.GetWarnings().size()));
}

} // namespace MCMCSP_800
